# Shipping builds (the linux-release and windows-release presets): optimised
# for size, unused sections dropped at link time, symbols stripped.
option(KESTRO_RELEASE "Build the shipping binaries and their packages" OFF)
if(NOT KESTRO_RELEASE)
  return()
endif()

# With link-time optimisation the code is generated at link time, so the link
# gets the code generation options too.
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
set(KESTRO_SIZE_OPTIONS -Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables)
add_compile_options(${KESTRO_SIZE_OPTIONS})
add_link_options(${KESTRO_SIZE_OPTIONS} -Wl,--gc-sections -Wl,-O1 -s)
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  add_link_options(-Wl,--as-needed)
endif()
