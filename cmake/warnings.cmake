# Warnings on our own code; third-party headers come in as system includes.
# The test command and CI build with warnings as errors (the presets turn it
# on); elsewhere, say with a newer compiler that warns about more, it is an
# option.
option(KESTRO_WERROR "Treat warnings on our own code as errors" OFF)
function(kestro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wimplicit-fallthrough $<$<BOOL:${KESTRO_WERROR}>:-Werror>)
endfunction()
