# The program on top of the shell, the same on every platform: its compiled-in
# configuration, its own command (router and self-uninstall), its setup hook
# and fatal reports, then the start-up routine, the only part that builds the
# shell with its backend.
include(cmake/kestro_config.cmake)

add_library(kestro_uninstall STATIC ${KESTRO_UNINSTALL_SOURCES})
target_link_libraries(kestro_uninstall PUBLIC perch_bridge)
kestro_warnings(kestro_uninstall)

add_library(kestro_program STATIC ${KESTRO_PROGRAM_SOURCES})
target_link_libraries(kestro_program PUBLIC kestro_uninstall kestro_config perch_app)
kestro_warnings(kestro_program)

add_library(kestro_startup STATIC ${KESTRO_STARTUP_SOURCES})
target_link_libraries(kestro_startup PUBLIC kestro_program perch_builder)
kestro_warnings(kestro_startup)
