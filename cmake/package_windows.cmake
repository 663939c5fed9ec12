# The Windows shipping build: the size goal of kestro-pos.exe, its signature,
# the installer (makensis), the MSI package (wixl) and the portable zip, and
# their round trips under Wine.
set(KESTRO_SIZE_GOAL_WINDOWS 800000 CACHE STRING "Largest size in bytes of the shipping kestro-pos.exe")
set(WINDOWS_PACKAGING ${PROJECT_SOURCE_DIR}/packaging/windows)

# Signing: the certificate is named by the environment (see packaging/windows/sign-file);
# without one the packages are built unsigned.
if(DEFINED ENV{KESTRO_SIGN_PKCS12} OR DEFINED ENV{KESTRO_SIGN_PKCS11_MODULE})
  set(KESTRO_SIGN --sign)
  message(STATUS "Windows packages: signed with the certificate named by KESTRO_SIGN_PKCS12 or KESTRO_SIGN_PKCS11_MODULE")
else()
  set(KESTRO_SIGN "")
  message(STATUS "Windows packages: unsigned (no code-signing certificate: set KESTRO_SIGN_PKCS12 or KESTRO_SIGN_PKCS11_MODULE)")
endif()

target_link_options(kestro-pos PRIVATE -Wl,-Map=${PROJECT_BINARY_DIR}/kestro-pos.map)
# The size goal holds for the program as linked, before its signature is added.
add_custom_command(TARGET kestro-pos POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:kestro-pos> -DLIMIT=${KESTRO_SIZE_GOAL_WINDOWS}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_size.cmake
  VERBATIM)
if(KESTRO_SIGN)
  add_custom_command(TARGET kestro-pos POST_BUILD COMMAND ${WINDOWS_PACKAGING}/sign-file $<TARGET_FILE:kestro-pos> VERBATIM)
endif()

find_program(MAKENSIS makensis REQUIRED)
find_program(WIXL wixl REQUIRED)
find_program(OSSLSIGNCODE osslsigncode REQUIRED)
set(PACKAGE_INPUTS ${PROJECT_BINARY_DIR}/kestro-pos.exe ${PROJECT_BINARY_DIR}/WebView2Loader.dll
                   ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(KESTRO_SETUP ${PROJECT_BINARY_DIR}/kestro-pos_${PROJECT_VERSION}_x64-setup.exe)
add_custom_command(OUTPUT ${KESTRO_SETUP}
  COMMAND ${WINDOWS_PACKAGING}/build-installer ${KESTRO_SIGN} ${PROJECT_VERSION} ${PACKAGE_INPUTS} ${KESTRO_SETUP}
  DEPENDS kestro-pos ${WINDOWS_PACKAGING}/build-installer ${WINDOWS_PACKAGING}/kestro-pos.nsi ${PACKAGE_INPUTS}
  COMMENT "Building kestro-pos_${PROJECT_VERSION}_x64-setup.exe"
  VERBATIM)
set(KESTRO_MSI ${PROJECT_BINARY_DIR}/kestro-pos_${PROJECT_VERSION}_x64.msi)
add_custom_command(OUTPUT ${KESTRO_MSI}
  COMMAND ${WINDOWS_PACKAGING}/build-msi ${KESTRO_SIGN} ${PROJECT_VERSION} ${PACKAGE_INPUTS} ${KESTRO_MSI}
  DEPENDS kestro-pos ${WINDOWS_PACKAGING}/build-msi ${WINDOWS_PACKAGING}/kestro-pos.wxs ${PACKAGE_INPUTS}
  COMMENT "Building kestro-pos_${PROJECT_VERSION}_x64.msi"
  VERBATIM)
set(KESTRO_PORTABLE ${PROJECT_BINARY_DIR}/kestro-pos_${PROJECT_VERSION}_x64-portable.zip)
add_custom_command(OUTPUT ${KESTRO_PORTABLE}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${KESTRO_PORTABLE}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${KESTRO_PORTABLE} --format=zip kestro-pos.exe WebView2Loader.dll
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS kestro-pos ${PROJECT_BINARY_DIR}/WebView2Loader.dll
  COMMENT "Building kestro-pos_${PROJECT_VERSION}_x64-portable.zip"
  VERBATIM)
add_custom_target(windows_packages ALL DEPENDS ${KESTRO_SETUP} ${KESTRO_MSI} ${KESTRO_PORTABLE})

# For the MSI upgrade round trip: the same product rebuilt as the next version.
math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
set(KESTRO_NEXT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
set(KESTRO_NEXT_MSI ${PROJECT_BINARY_DIR}/msi-upgrade-test/kestro-pos_${KESTRO_NEXT_VERSION}_x64.msi)
add_custom_command(OUTPUT ${KESTRO_NEXT_MSI}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/msi-upgrade-test
  COMMAND ${WINDOWS_PACKAGING}/build-msi ${KESTRO_NEXT_VERSION} ${PACKAGE_INPUTS} ${KESTRO_NEXT_MSI}
  DEPENDS kestro-pos ${WINDOWS_PACKAGING}/build-msi ${WINDOWS_PACKAGING}/kestro-pos.wxs ${PACKAGE_INPUTS}
  COMMENT "Building kestro-pos_${KESTRO_NEXT_VERSION}_x64.msi for the upgrade round trip"
  VERBATIM)
add_custom_target(next_version_msi DEPENDS ${KESTRO_NEXT_MSI})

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
  set(CMAKE_POLICY_DEFAULT_CMP0069 NEW)  # googletest's own cmake_minimum_required predates it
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
target_link_libraries(installer_wine_tests PRIVATE kestro_uninstall gtest gtest_main version shell32 ole32 uuid)
target_include_directories(installer_wine_tests PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(installer_wine_tests kestro_window_stand_in windows_packages)
kestro_warnings(installer_wine_tests)
add_test(NAME installer_round_trip
         COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/wine-run-on-display $<TARGET_FILE:installer_wine_tests>)
set_tests_properties(installer_round_trip PROPERTIES LABELS package TIMEOUT 900
  ENVIRONMENT "KESTRO_WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix-installer")

# The MSI round trips: install, entry, uninstall_app, upgrade, refused downgrade.
string(UUID KESTRO_PRODUCT_CODE NAMESPACE 025FA77F-C2AB-4C97-B013-3FEC8492CDF7 NAME ${PROJECT_VERSION} TYPE SHA1 UPPER)
string(UUID KESTRO_NEXT_PRODUCT_CODE NAMESPACE 025FA77F-C2AB-4C97-B013-3FEC8492CDF7 NAME ${KESTRO_NEXT_VERSION}
       TYPE SHA1 UPPER)
windows_path(MSI_PATH ${KESTRO_MSI})
windows_path(NEXT_MSI_PATH ${KESTRO_NEXT_MSI})
windows_path(LOADER_PATH ${PROJECT_BINARY_DIR}/WebView2Loader.dll)
windows_path(ICON_PATH ${PROJECT_SOURCE_DIR}/icons/icon.ico)
add_executable(msi_wine_tests tests/package/msi_wine_test.cpp)
target_compile_definitions(msi_wine_tests PRIVATE KESTRO_MSI=L"${MSI_PATH}" KESTRO_NEXT_MSI=L"${NEXT_MSI_PATH}"
  KESTRO_PRODUCT_CODE=L"{${KESTRO_PRODUCT_CODE}}" KESTRO_NEXT_PRODUCT_CODE=L"{${KESTRO_NEXT_PRODUCT_CODE}}"
  KESTRO_NEXT_VERSION=L"${KESTRO_NEXT_VERSION}" KESTRO_POS_EXE=L"${EXE_PATH}" KESTRO_LOADER_DLL=L"${LOADER_PATH}"
  KESTRO_ICON=L"${ICON_PATH}")
target_link_libraries(msi_wine_tests PRIVATE kestro_uninstall gtest gtest_main msi shell32 ole32 uuid)
target_include_directories(msi_wine_tests PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(msi_wine_tests windows_packages next_version_msi)
kestro_warnings(msi_wine_tests)
add_test(NAME msi_round_trip COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/wine-run-on-display $<TARGET_FILE:msi_wine_tests>)
set_tests_properties(msi_round_trip PROPERTIES LABELS package TIMEOUT 900
  ENVIRONMENT "KESTRO_WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix-msi")

# Every package signed with a throw-away authority's certificate and checked.
add_test(NAME signatures COMMAND ${PROJECT_SOURCE_DIR}/tests/package/signatures_test ${PROJECT_BINARY_DIR}
                                 ${PROJECT_VERSION})
set_tests_properties(signatures PROPERTIES LABELS package TIMEOUT 600)

# The shipping kestro-pos.exe, built the way it ships, run from a folder where
# the stand-in engine is its WebView2Loader.dll: start, window, close, exit code.
# (A build with the Wine suites runs that check among them: real_program_wine_test.)
set(RELEASE_CHECK_TARGETS)
if(NOT KESTRO_BUILD_TESTS)
  set(RELEASE_ENGINE_DIR ${PROJECT_BINARY_DIR}/release-engine)
  include(cmake/standin_engine.cmake)
  kestro_standin_engine(release_webview2_standin ${RELEASE_ENGINE_DIR})
  kestro_program_beside_standin(release_program_wine_test release_webview2_standin ${RELEASE_ENGINE_DIR})
  set_tests_properties(release_program_wine_test PROPERTIES LABELS package TIMEOUT 180
    ENVIRONMENT "KESTRO_WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix-display")
  set(RELEASE_CHECK_TARGETS release_webview2_standin release_program_wine_test)
endif()

# The test programs and the stand-in engine are compiled without link-time
# optimisation: only the product is built the way it ships.
set_target_properties(gtest gtest_main kestro_window_stand_in installer_wine_tests msi_wine_tests
                      ${RELEASE_CHECK_TARGETS} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
