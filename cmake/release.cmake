# Shipping builds (the linux-release and windows-release presets): optimised
# for size, unused sections dropped at link time, symbols stripped, code
# generated at link time across the whole program.
option(KESTRO_RELEASE "Build the shipping binaries and their packages" OFF)
if(NOT KESTRO_RELEASE)
  return()
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang's -Oz gives up speed for size where -Os would not.
  set(KESTRO_SIZE_OPTIONS -Oz -ffunction-sections -fdata-sections)
else()
  set(KESTRO_SIZE_OPTIONS -Os -ffunction-sections -fdata-sections)
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Unwind tables only where exceptions need them. (On x86-64 Windows the
  # exception tables are the SEH unwind data, which exceptions need.)
  # Calls into shared libraries through their GOT entries, which the loader
  # fills at start and which are read-only from then on, instead of through a
  # PLT stub each (3 KB).
  list(APPEND KESTRO_SIZE_OPTIONS -fno-asynchronous-unwind-tables -fno-plt)
endif()
# No run-time type information: nothing asks a type its name or casts down with
# a check (thrown types still get theirs, so catching by a base type works).
add_compile_options(${KESTRO_SIZE_OPTIONS} $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # No specialised copies of functions for their callers.
  add_compile_options(-fno-ipa-sra -fno-ipa-cp)
endif()
add_link_options(${KESTRO_SIZE_OPTIONS} -Wl,--gc-sections -Wl,-O1 -s)
# Link-time optimisation: the code is generated at link time, which is why the
# link gets the code generation options too. (Debian's mingw-w64 GCC 12 stops
# with an internal error in it, binds_to_current_def_p, so the Windows build
# uses clang and lld.)
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # The whole program as one module (CMake asks clang for ThinLTO, which keeps
  # the modules apart: 59 KB more on Windows), and identical functions folded
  # into one by lld.
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILE_OPTIONS_IPO -flto=full)
    set(CMAKE_${lang}_LINK_OPTIONS_IPO -flto=full)
  endforeach()
  add_link_options(-Wl,--icf=all)
elseif(KESTRO_BUILD_TESTS)
  # With the test programs in the same build, the libraries' objects carry
  # machine code beside GCC's intermediate form: the program is still generated
  # at link time, while the test programs link the machine code as it is
  # (tests/CMakeLists.txt), instead of each generating the product again.
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILE_OPTIONS_IPO -flto=auto -ffat-lto-objects)
  endforeach()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Relative relocations packed into a bitmap (DT_RELR, glibc 2.36 and later)
  # instead of one 24-byte record each.
  add_link_options(-Wl,--as-needed -Wl,-z,pack-relative-relocs)
endif()
