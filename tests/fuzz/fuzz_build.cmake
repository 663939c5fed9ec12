# The libFuzzer target for the whole path of a page's call (tests/fuzz), built
# with clang as a project of its own; tests/CMakeLists.txt runs it briefly from
# the seed corpus. Sets FUZZER, the built program, RECOVERY_FUZZER, the
# recovery driver's random sequences, SANITIZED_UNIT_TESTS, the unit suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and
# THREAD_SANITIZED_TESTS, its threaded cases under ThreadSanitizer.
#
# Included from the top-level directory, where the sources it compiles are
# generated: it is the longest single step of the build, and ninja starts the
# steps that are ready in the order of its build file, which lists the
# top-level directory before the test programs. From here it starts as soon as
# those sources exist, not after every test program's files.
find_program(CLANGXX NAMES clang++-14 clang++)
if(NOT CLANGXX)
  message(FATAL_ERROR "clang++ is needed for the fuzz target (scripts/bootstrap installs clang-14)")
endif()
include(ExternalProject)
set(FUZZ_BUILD ${PROJECT_BINARY_DIR}/tests/fuzz/build)
set(FUZZER ${FUZZ_BUILD}/ipc_request_fuzzer)
set(RECOVERY_FUZZER ${FUZZ_BUILD}/recovery_sequence_fuzzer)
set(SANITIZED_UNIT_TESTS ${FUZZ_BUILD}/unit_tests_sanitized)
set(THREAD_SANITIZED_TESTS ${FUZZ_BUILD}/threaded_tests_sanitized)
# The generated sources it compiles, named once: the project is handed the list
# and waits for them.
set(FUZZ_GENERATED_SOURCES access_table.cpp default_window_icon.cpp product_icon_png.cpp
                           bridge_script_sources.cpp kestro_out_files.cpp)
list(TRANSFORM FUZZ_GENERATED_SOURCES PREPEND ${GENERATED_DIR}/)
add_custom_target(ipc_request_fuzzer_sources DEPENDS ${FUZZ_GENERATED_SOURCES})
string(REPLACE ";" "|" FUZZ_GENERATED_SOURCES_ARGUMENT "${FUZZ_GENERATED_SOURCES}")
ExternalProject_Add(ipc_request_fuzzer
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz
  BINARY_DIR ${FUZZ_BUILD}
  LIST_SEPARATOR |
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=Release -DKESTRO_SOURCE_DIR=${PROJECT_SOURCE_DIR}
             -DKESTRO_GENERATED_SOURCES=${FUZZ_GENERATED_SOURCES_ARGUMENT}
  # Checked on every build (a no-op when nothing changed).
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${FUZZ_BUILD}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS ipc_request_fuzzer_sources)
