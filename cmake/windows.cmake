# The Windows build (mingw-w64 cross compile). Test programs run under Wine.

# Debian's nlohmann-json is header-only but lives in /usr/include, which must
# not be on a cross compiler's path; stage just its folder.
set(STAGED_INCLUDE ${PROJECT_BINARY_DIR}/staged-include)
file(MAKE_DIRECTORY ${STAGED_INCLUDE})
if(NOT EXISTS ${STAGED_INCLUDE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${STAGED_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json_staged INTERFACE)
target_include_directories(nlohmann_json_staged SYSTEM INTERFACE ${STAGED_INCLUDE})

# Everything is linked statically: the program needs no DLL of the toolchain.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

set(KESTRO_JSON nlohmann_json_staged)
include(cmake/shell_ground.cmake)

# The build-time generators run on the building machine: taken from a host
# build named by KESTRO_HOST_TOOLS_DIR, or else built here, from the same
# sources, with the host's compiler.
set(KESTRO_HOST_TOOLS_DIR "" CACHE PATH "Folder of a host build's generator tools (empty: build them here)")
set(HOST_TOOLS pack_assets resolve_access_table icon_to_rgba icon_containers)
if(KESTRO_HOST_TOOLS_DIR)
  set(HOST_TOOLS_BIN ${KESTRO_HOST_TOOLS_DIR})
  foreach(tool ${HOST_TOOLS})
    if(NOT EXISTS ${HOST_TOOLS_BIN}/${tool})
      message(FATAL_ERROR "${HOST_TOOLS_BIN}/${tool} is missing: build that host build first, or leave KESTRO_HOST_TOOLS_DIR empty")
    endif()
  endforeach()
else()
  include(ExternalProject)
  set(HOST_TOOLS_BIN ${PROJECT_BINARY_DIR}/host-tools)
  set(HOST_TOOL_FILES ${HOST_TOOLS})
  list(TRANSFORM HOST_TOOL_FILES PREPEND ${HOST_TOOLS_BIN}/)
  ExternalProject_Add(kestro_host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${HOST_TOOLS_BIN}
    CMAKE_ARGS -DKESTRO_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release -DKESTRO_WERROR=${KESTRO_WERROR}
    # Compiled for the building machine, whatever the toolchain file says.
    CMAKE_CACHE_ARGS -DCMAKE_TOOLCHAIN_FILE:FILEPATH= -DCMAKE_CROSSCOMPILING_EMULATOR:STRING=
                     "-DCMAKE_CXX_FLAGS_RELEASE:STRING=-O2 -DNDEBUG" 
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${HOST_TOOLS_BIN} --target ${HOST_TOOLS}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${HOST_TOOL_FILES}
    INSTALL_COMMAND "")
endif()
foreach(tool ${HOST_TOOLS})
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${HOST_TOOLS_BIN}/${tool})
endforeach()

include(cmake/brotli_decoder.cmake)
include(cmake/webview2_sdk.cmake)
include(cmake/generated_sources.cmake)

# The shell on Win32 + WebView2.
set(PERCH_OS_PLATFORM_SOURCES ${PERCH_OS_WIN32_SOURCES})
set(PERCH_OS_PLATFORM_LIBS advapi32 bcrypt ole32 oleaut32 urlmon windowscodecs shell32 uuid)
set(KESTRO_BROTLI_DECODER brotlidec_without_dictionary)
set(PERCH_BACKEND win32)
set(PERCH_BACKEND_LIBS webview2_sdk comctl32 shcore shlwapi gdi32 user32)
include(cmake/shell_libraries.cmake)

# The program: compiled-in configuration, its command and the start-up routine.
include(cmake/program_libraries.cmake)

# The executable's resources: the icon group is built from the committed PNGs,
# so its 32 px image is the very file the default window icon is decoded from.
set(RESOURCE_ICON ${GENERATED_DIR}/kestro-pos-icon.ico)
set(ICON_IMAGES 32x32 16x16 24x24 48x48 64x64 256x256)
list(TRANSFORM ICON_IMAGES PREPEND ${PROJECT_SOURCE_DIR}/icons/)
list(TRANSFORM ICON_IMAGES APPEND .png)
add_custom_command(OUTPUT ${RESOURCE_ICON}
  COMMAND icon_containers ico ${RESOURCE_ICON} ${ICON_IMAGES}
  DEPENDS ${ICON_IMAGES}
  COMMENT "Packing the icon images for the executable")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS icons/kestro-pos.rc)
file(READ icons/kestro-pos.rc RC_TEXT)
string(REPLACE "\"icon.ico\"" "\"kestro-pos-icon.ico\"" RC_TEXT "${RC_TEXT}")
string(REPLACE "\"kestro-pos.manifest\"" "\"${PROJECT_SOURCE_DIR}/icons/kestro-pos.manifest\"" RC_TEXT "${RC_TEXT}")
file(WRITE ${GENERATED_DIR}/kestro-pos.rc "${RC_TEXT}")
set_source_files_properties(${GENERATED_DIR}/kestro-pos.rc PROPERTIES OBJECT_DEPENDS
  "${RESOURCE_ICON};${PROJECT_SOURCE_DIR}/icons/kestro-pos.manifest")

# kestro_pos_executable(NAME [STORE_ORIGIN origin]): the GUI program, with its
# resources and the WebView2 loader beside it.
function(kestro_pos_executable name)
  cmake_parse_arguments(ARG "" "STORE_ORIGIN;RECOVERY_SPEEDUP" "" ${ARGN})
  add_executable(${name} WIN32 src/main.cpp src/terminate_report_win32.cpp config/store_address.cpp
                         ${GENERATED_DIR}/kestro-pos.rc)
  target_link_libraries(${name} PRIVATE kestro_startup kestro_out_files)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  # The main thread keeps Windows' usual 1 MiB stack (the toolchain's default is 2 MiB);
  # the context is built on a thread of its own with 8 MiB.
  target_link_options(${name} PRIVATE -Wl,--stack,1048576)
  if(ARG_STORE_ORIGIN)
    target_compile_definitions(${name} PRIVATE KESTRO_STORE_ORIGIN="${ARG_STORE_ORIGIN}")
  endif()
  if(ARG_RECOVERY_SPEEDUP)
    target_compile_definitions(${name} PRIVATE KESTRO_RECOVERY_SPEEDUP=${ARG_RECOVERY_SPEEDUP})
  endif()
  kestro_warnings(${name})
endfunction()
kestro_pos_executable(kestro-pos)
# The shipped program: the UI-thread checks compiled to nothing (cmake/ui_thread_checks.cmake).
target_link_libraries(kestro-pos PRIVATE perch_ui_thread_unchecked)
configure_file(${WEBVIEW2_LOADER_DLL} ${PROJECT_BINARY_DIR}/WebView2Loader.dll COPYONLY)

if(KESTRO_BUILD_TESTS)
  enable_testing()
  # GoogleTest built for Windows from Debian's googletest source package.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests/wine)
endif()

if(KESTRO_RELEASE)
  include(cmake/package_windows.cmake)
endif()
