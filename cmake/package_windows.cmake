# The Windows shipping build: the size goal of kestro-pos.exe, the installer
# (makensis) and the portable zip, and the installer's round trip under Wine.
set(KESTRO_SIZE_GOAL_WINDOWS 1100000 CACHE STRING "Largest size in bytes of the shipping kestro-pos.exe")
target_link_options(kestro-pos PRIVATE -Wl,-Map=${PROJECT_BINARY_DIR}/kestro-pos.map)
add_custom_command(TARGET kestro-pos POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:kestro-pos> -DLIMIT=${KESTRO_SIZE_GOAL_WINDOWS}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_size.cmake
  VERBATIM)

find_program(MAKENSIS makensis REQUIRED)
set(KESTRO_SETUP ${PROJECT_BINARY_DIR}/kestro-pos_${PROJECT_VERSION}_x64-setup.exe)
set(NSIS_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/windows/kestro-pos.nsi)
add_custom_command(OUTPUT ${KESTRO_SETUP}
  COMMAND ${MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION} -DEXE=$<TARGET_FILE:kestro-pos>
          -DLOADER=${PROJECT_BINARY_DIR}/WebView2Loader.dll -DICON=${PROJECT_SOURCE_DIR}/icons/icon.ico
          -DOUTFILE=${KESTRO_SETUP} ${NSIS_SCRIPT}
  DEPENDS kestro-pos ${NSIS_SCRIPT} ${PROJECT_SOURCE_DIR}/icons/icon.ico ${PROJECT_BINARY_DIR}/WebView2Loader.dll
  COMMENT "Building kestro-pos_${PROJECT_VERSION}_x64-setup.exe"
  VERBATIM)
set(KESTRO_PORTABLE ${PROJECT_BINARY_DIR}/kestro-pos_${PROJECT_VERSION}_x64-portable.zip)
add_custom_command(OUTPUT ${KESTRO_PORTABLE}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${KESTRO_PORTABLE}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${KESTRO_PORTABLE} --format=zip kestro-pos.exe WebView2Loader.dll
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS kestro-pos ${PROJECT_BINARY_DIR}/WebView2Loader.dll
  COMMENT "Building kestro-pos_${PROJECT_VERSION}_x64-portable.zip"
  VERBATIM)
add_custom_target(windows_packages ALL DEPENDS ${KESTRO_SETUP} ${KESTRO_PORTABLE})

enable_testing()
add_test(NAME portable_zip COMMAND ${CMAKE_COMMAND} -DZIP=${KESTRO_PORTABLE} -DEXE=$<TARGET_FILE:kestro-pos>
                                   -DLOADER=${PROJECT_BINARY_DIR}/WebView2Loader.dll
                                   -P ${PROJECT_SOURCE_DIR}/tests/package/check_portable_zip.cmake)
set_tests_properties(portable_zip PROPERTIES LABELS package TIMEOUT 60)
add_test(NAME size_report COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/bench/size_report.py
                                  $<TARGET_FILE:kestro-pos> ${PROJECT_BINARY_DIR}/kestro-pos.map)
set_tests_properties(size_report PROPERTIES LABELS package TIMEOUT 60)

# The installer round trip: GoogleTest for Windows, a stand-in window of the
# program's class (the real one needs the WebView2 runtime for its window).
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
if(NOT TARGET gtest)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
add_executable(kestro_window_stand_in WIN32 tests/package/window_stand_in.cpp)
target_link_options(kestro_window_stand_in PRIVATE -municode)
kestro_warnings(kestro_window_stand_in)
function(windows_path out path)
  string(REPLACE "/" "\\\\" path "Z:${path}")
  set(${out} ${path} PARENT_SCOPE)
endfunction()
windows_path(SETUP_PATH ${KESTRO_SETUP})
windows_path(EXE_PATH ${PROJECT_BINARY_DIR}/kestro-pos.exe)
windows_path(STAND_IN_PATH ${PROJECT_BINARY_DIR}/kestro_window_stand_in.exe)
set_target_properties(kestro_window_stand_in PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_executable(installer_wine_tests tests/package/installer_wine_test.cpp)
target_compile_definitions(installer_wine_tests PRIVATE KESTRO_SETUP=L"${SETUP_PATH}" KESTRO_POS_EXE=L"${EXE_PATH}"
                           KESTRO_WINDOW_STAND_IN=L"${STAND_IN_PATH}")
target_link_libraries(installer_wine_tests PRIVATE kestro_uninstall gtest gtest_main version shell32 ole32)
target_include_directories(installer_wine_tests PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(installer_wine_tests kestro_window_stand_in windows_packages)
kestro_warnings(installer_wine_tests)
add_test(NAME installer_round_trip
         COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/wine-run-on-display $<TARGET_FILE:installer_wine_tests>)
set_tests_properties(installer_round_trip PROPERTIES LABELS package TIMEOUT 900
  ENVIRONMENT "KESTRO_WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix-installer")
