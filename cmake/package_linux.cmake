# The Linux shipping build: the size goal of the program, its Debian package and
# the package's checks (lintian; the packaged program shows its window).
set(KESTRO_SIZE_GOAL_LINUX 524288 CACHE STRING "Largest size in bytes of the shipping Linux program")
target_link_options(kestro-pos PRIVATE -Wl,-Map=${PROJECT_BINARY_DIR}/kestro-pos.map)
# The whole program generated as one unit at link time: GCC otherwise splits it
# into parts that it optimises apart, 1.7 KB more (the link takes 20 s either way).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_link_options(kestro-pos PRIVATE -flto-partition=one)
endif()
add_custom_command(TARGET kestro-pos POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:kestro-pos> -DLIMIT=${KESTRO_SIZE_GOAL_LINUX}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_size.cmake
  VERBATIM)

set(KESTRO_DEB ${PROJECT_BINARY_DIR}/kestro-pos_${PROJECT_VERSION}_amd64.deb)
file(GLOB DEB_ICONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/icons/*.png)
file(GLOB DEB_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/linux/*)
add_custom_command(OUTPUT ${KESTRO_DEB}
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/linux/build-deb $<TARGET_FILE:kestro-pos> ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/deb ${PROJECT_VERSION} ${KESTRO_DEB}
  DEPENDS kestro-pos ${DEB_ICONS} ${DEB_FILES}
  COMMENT "Building kestro-pos_${PROJECT_VERSION}_amd64.deb"
  VERBATIM)
add_custom_target(deb_package ALL DEPENDS ${KESTRO_DEB})

enable_testing()
add_test(NAME deb_package COMMAND ${PROJECT_SOURCE_DIR}/tests/package/deb_test ${KESTRO_DEB})
set_tests_properties(deb_package PROPERTIES LABELS package TIMEOUT 300 COST 8)
add_test(NAME size_report COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/bench/size_report.py
                                  $<TARGET_FILE:kestro-pos> ${PROJECT_BINARY_DIR}/kestro-pos.map)
set_tests_properties(size_report PROPERTIES LABELS package TIMEOUT 60)
