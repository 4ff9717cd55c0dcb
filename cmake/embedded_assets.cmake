# The placeholder page is compressed with Brotli by the build and compiled in.
find_program(BROTLI_EXE brotli REQUIRED)

set(embedded_page ${PROJECT_SOURCE_DIR}/frontend/index.html)
set(embedded_dir ${PROJECT_BINARY_DIR}/embedded)
set(embedded_page_br ${embedded_dir}/index.html.br)
set(embedded_page_cpp ${embedded_dir}/embedded_page.cpp)

add_custom_command(
  OUTPUT ${embedded_page_cpp}
  BYPRODUCTS ${embedded_page_br}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${embedded_dir}
  COMMAND ${BROTLI_EXE} --best --force --no-copy-stat -o ${embedded_page_br} ${embedded_page}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${embedded_page_br} -DOUTPUT=${embedded_page_cpp}
          -P ${PROJECT_SOURCE_DIR}/cmake/write_embedded_page.cmake
  DEPENDS ${embedded_page} ${PROJECT_SOURCE_DIR}/cmake/write_embedded_page.cmake
  COMMENT "Compressing frontend/index.html"
  VERBATIM)

target_sources(quenvar PRIVATE ${embedded_page_cpp})
