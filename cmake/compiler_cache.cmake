# Compiles go through ccache when the machine has it, so that a second build of
# the same sources (another preset, another checkout at the same depth, a run
# after `git clean`) takes its objects from the cache. Paths under the
# checkout's parent are hashed relative to the build folder, and the build
# folder itself is left out of the hash, so sibling checkouts share entries.
# Depend mode keys a result on the headers the compiler's own dependency file
# lists (every compile here writes one), so a compile that misses runs the
# compiler once instead of running its preprocessor first.
option(KESTRO_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(KESTRO_COMPILER_CACHE)
  find_program(KESTRO_CCACHE ccache)
  if(KESTRO_CCACHE)
    get_filename_component(KESTRO_CACHE_BASE "${PROJECT_SOURCE_DIR}/.." ABSOLUTE)
    set(KESTRO_CACHE_LAUNCHER env CCACHE_BASEDIR=${KESTRO_CACHE_BASE} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 ${KESTRO_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${KESTRO_CACHE_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRO_CACHE_LAUNCHER})
  endif()
endif()
