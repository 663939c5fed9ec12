# Shipping builds (the linux-release and windows-release presets): optimised
# for size, unused sections dropped at link time, symbols stripped.
option(KESTRO_RELEASE "Build the shipping binaries and their packages" OFF)
if(NOT KESTRO_RELEASE)
  return()
endif()

set(KESTRO_SIZE_OPTIONS -Os -ffunction-sections -fdata-sections)
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Unwind tables only where exceptions need them. (On x86-64 Windows the
  # exception tables are the SEH unwind data; without them mingw-w64 GCC falls
  # back to setjmp/longjmp exceptions, which its runtime does not have.)
  list(APPEND KESTRO_SIZE_OPTIONS -fno-asynchronous-unwind-tables)
endif()
add_compile_options(${KESTRO_SIZE_OPTIONS})
add_link_options(${KESTRO_SIZE_OPTIONS} -Wl,--gc-sections -Wl,-O1 -s)
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Link-time optimisation: the code is generated at link time, which is why
  # the link gets the code generation options too. Debian's mingw-w64 GCC 12
  # stops with an internal error in it (binds_to_current_def_p), so the Windows
  # build goes without.
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  add_link_options(-Wl,--as-needed)
endif()
