# Third-party code of the Windows build, compiled here from what Debian's
# packages install: scripts/setup --windows fetches Brotli's source package,
# nlohmann-json3-dev gives its headers and googletest its sources.
enable_language(C)
enable_language(RC)

set(QUENVAR_WINDOWS_DEPS ${PROJECT_SOURCE_DIR}/.cache/windows CACHE PATH
    "Where scripts/setup --windows put the Brotli source package")
set(brotli_source ${QUENVAR_WINDOWS_DEPS}/brotli/c)
if(NOT EXISTS ${brotli_source}/dec/decode.c)
  message(FATAL_ERROR "No Brotli source in ${QUENVAR_WINDOWS_DEPS}; run scripts/setup --windows")
endif()
file(GLOB brotli_decoder_sources ${brotli_source}/common/*.c ${brotli_source}/dec/*.c)
add_library(brotlidec STATIC ${brotli_decoder_sources})
target_include_directories(brotlidec SYSTEM PUBLIC ${brotli_source}/include)
# Not our code: built as its authors build it, without our warning set.
set_property(TARGET brotlidec PROPERTY COMPILE_OPTIONS -w)

# The package's headers without the rest of the build machine's /usr/include.
set(nlohmann_include ${PROJECT_BINARY_DIR}/nlohmann-include)
file(MAKE_DIRECTORY ${nlohmann_include})
file(CREATE_LINK /usr/include/nlohmann ${nlohmann_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${nlohmann_include})

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

set(platform_folder win32)
set(desktop_folder win32)
set(layer_libraries brotlidec nlohmann_json::nlohmann_json ws2_32 shell32 ole32 uuid)
