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
# No run-time type information: nothing asks a type its name or casts down with
# a check (thrown types still get theirs, so catching by a base type works).
# No specialised copies of functions for their callers: without link-time
# optimisation (Windows) each translation unit would keep its own.
add_compile_options(${KESTRO_SIZE_OPTIONS} $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti> -fno-ipa-sra -fno-ipa-cp)
add_link_options(${KESTRO_SIZE_OPTIONS} -Wl,--gc-sections -Wl,-O1 -s)
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Link-time optimisation: the code is generated at link time, which is why
  # the link gets the code generation options too. Debian's mingw-w64 GCC 12
  # stops with an internal error in it (binds_to_current_def_p), so the Windows
  # build goes without.
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  # Relative relocations packed into a bitmap (DT_RELR, glibc 2.36 and later)
  # instead of one 24-byte record each.
  add_link_options(-Wl,--as-needed -Wl,-z,pack-relative-relocs)
endif()
