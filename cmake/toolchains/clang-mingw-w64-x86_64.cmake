# Cross-compiles for Windows x86-64 with Debian's clang 19 and lld 19 against
# mingw-w64's headers and GCC's C++ runtime (posix threads), so that the
# shipping build gets link-time optimisation (mingw-w64 GCC 12 fails at it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KESTRO_WINDOWS_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${KESTRO_WINDOWS_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${KESTRO_WINDOWS_TARGET})
set(CMAKE_RC_COMPILER ${KESTRO_WINDOWS_TARGET}-windres)
# Archives of link-time-optimisation objects need LLVM's archiver.
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld")
# GCC's posix-thread driver adds winpthreads by itself; clang's does not.
set(CMAKE_C_STANDARD_LIBRARIES "-lpthread" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread" CACHE STRING "")
set(CMAKE_FIND_ROOT_PATH /usr/${KESTRO_WINDOWS_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs run under Wine, in the build folder's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tests/wine/wine-run)
