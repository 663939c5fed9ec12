# The libFuzzer target for the whole path of a page's call (tests/fuzz), built
# with clang as a project of its own; tests/CMakeLists.txt runs it briefly from
# the seed corpus. Sets FUZZER, the built program.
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
add_custom_target(ipc_request_fuzzer_sources
  DEPENDS ${GENERATED_DIR}/access_table.cpp ${GENERATED_DIR}/default_window_icon.cpp
          ${GENERATED_DIR}/product_icon_png.cpp ${GENERATED_DIR}/bridge_script_sources.cpp
          ${GENERATED_DIR}/kestro_out_files.cpp)
ExternalProject_Add(ipc_request_fuzzer
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz
  BINARY_DIR ${FUZZ_BUILD}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=Release -DKESTRO_SOURCE_DIR=${PROJECT_SOURCE_DIR}
             -DKESTRO_GENERATED_DIR=${GENERATED_DIR}
  # Checked on every build (a no-op when nothing changed).
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${FUZZ_BUILD}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS ipc_request_fuzzer_sources)
