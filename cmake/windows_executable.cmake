# The Windows executable: GUI subsystem, wide-character entry, and its
# resources. The icon file is made by a small program of the build machine
# from the same pixels as the default window icon.
set_target_properties(quenvar-2-native-dev PROPERTIES WIN32_EXECUTABLE TRUE)
target_link_options(quenvar-2-native-dev PRIVATE -municode)

find_program(HOST_CXX NAMES c++ g++ REQUIRED)
set(icon_tool ${PROJECT_BINARY_DIR}/host/make_icon)
add_custom_command(
  OUTPUT ${icon_tool}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/host
  COMMAND ${HOST_CXX} -std=c++23 -O1 -Wall -Wextra -Wpedantic -Werror -I${PROJECT_SOURCE_DIR}/src
          ${PROJECT_SOURCE_DIR}/windows/make_icon.cpp ${PROJECT_SOURCE_DIR}/src/window_icon.cpp -o ${icon_tool}
  DEPENDS ${PROJECT_SOURCE_DIR}/windows/make_icon.cpp ${PROJECT_SOURCE_DIR}/src/window_icon.cpp
          ${PROJECT_SOURCE_DIR}/src/window_icon.h
  COMMENT "Building the icon generator for the build machine"
  VERBATIM)

set(icon_dir ${PROJECT_BINARY_DIR}/icons)
set(icon_file ${icon_dir}/icon.ico)
add_custom_command(
  OUTPUT ${icon_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
  COMMAND ${icon_tool} ${icon_file}
  DEPENDS ${icon_tool}
  COMMENT "Writing icons/icon.ico"
  VERBATIM)

set(resource_script ${PROJECT_SOURCE_DIR}/windows/quenvar.rc)
set_source_files_properties(${resource_script} PROPERTIES
  INCLUDE_DIRECTORIES "${icon_dir};${PROJECT_SOURCE_DIR}/windows"
  OBJECT_DEPENDS "${icon_file};${PROJECT_SOURCE_DIR}/windows/quenvar.manifest")
target_sources(quenvar-2-native-dev PRIVATE ${resource_script})
