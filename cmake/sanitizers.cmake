# QUENVAR_SANITIZE=address builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, QUENVAR_SANITIZE=thread with ThreadSanitizer.
# Included before any target exists, so the library, the executable, the
# tests and their helper programs are all instrumented: a fault in a child
# process that a test starts is caught too.
set(QUENVAR_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (with undefined) or thread")
set_property(CACHE QUENVAR_SANITIZE PROPERTY STRINGS "" address thread)

if(QUENVAR_SANITIZE STREQUAL "")
  return()
elseif(QUENVAR_SANITIZE STREQUAL "address")
  # No recovery: the first report ends the process, so it cannot be missed.
  # The library's own precondition checks catch what ASan cannot: an index
  # past size() but within capacity.
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
elseif(QUENVAR_SANITIZE STREQUAL "thread")
  set(sanitizer_flags -fsanitize=thread)
else()
  message(FATAL_ERROR "QUENVAR_SANITIZE must be empty, address or thread, not '${QUENVAR_SANITIZE}'")
endif()
# The instrumentation misleads GCC 12's flow analysis (false maybe-
# uninitialized warnings inside std::regex); the plain build keeps the warning.
add_compile_options(${sanitizer_flags} -fno-omit-frame-pointer -Wno-maybe-uninitialized)
add_link_options(${sanitizer_flags})

# Each process that reports writes <logs>/<tool>.<pid>: scripts/test fails the
# run on any such file, also when the test that started the process passed.
# GCC's UBSan runtime ignores log_path beside ASan; its reports stay on
# standard error, where scripts/test looks for them in the tests' output.
set(QUENVAR_SANITIZER_LOGS ${PROJECT_BINARY_DIR}/sanitizer-logs)
file(MAKE_DIRECTORY ${QUENVAR_SANITIZER_LOGS})
set(common_options "halt_on_error=1:exitcode=66")
find_program(LLVM_SYMBOLIZER NAMES llvm-symbolizer-19 llvm-symbolizer)
if(LLVM_SYMBOLIZER)
  string(APPEND common_options ":external_symbolizer_path=${LLVM_SYMBOLIZER}")
endif()
set(asan_options "${common_options}:detect_leaks=1:check_initialization_order=1:strict_init_order=1")
string(APPEND asan_options ":log_path=${QUENVAR_SANITIZER_LOGS}/asan")
set(ubsan_options "${common_options}:print_stacktrace=1")
# The keeper is made by _Fork, which TSan does not see (tsan.supp says what
# follows). At the keeper's _exit TSan would also take the parent's other
# threads for leaked ones; a joinable std::thread ends the process anyway, so
# thread-leak reports are off.
set(tsan_options "${common_options}:second_deadlock_stack=1:report_thread_leaks=0")
string(APPEND tsan_options ":suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp:log_path=${QUENVAR_SANITIZER_LOGS}/tsan")

configure_file(${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.cpp.in ${PROJECT_BINARY_DIR}/sanitizer_options.cpp @ONLY)
add_library(sanitizer_options OBJECT ${PROJECT_BINARY_DIR}/sanitizer_options.cpp)
# Linked into every target defined after this point.
link_libraries(sanitizer_options)
