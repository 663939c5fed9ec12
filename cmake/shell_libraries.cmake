# The shell above its ground: one library per folder, each linking only the
# folders below it (tests/layout/check_layers.py holds the includes to the same
# order):
#   shell/base, shell/acl (shell_ground.cmake) → os → shell/assets,
#   shell/recovery, shell/close, bridge → shell/platform → shell/menus, shell/commands →
#   shell/app → the backend (shell/gtk or shell/win32) → shell/builder
# The platform's build names its parts first: PERCH_OS_PLATFORM_SOURCES and
# PERCH_OS_PLATFORM_LIBS, KESTRO_JSON, KESTRO_BROTLI_DECODER, PERCH_BACKEND
# (gtk or win32) and PERCH_BACKEND_LIBS.

# perch_folder_library(NAME FOLDER [LINKS target...]): every source in FOLDER.
function(perch_folder_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${name} STATIC ${sources} ${ARGN})
  kestro_warnings(${name})
endfunction()

add_library(perch_os STATIC ${PERCH_OS_SOURCES} ${PERCH_OS_PLATFORM_SOURCES})
target_link_libraries(perch_os PUBLIC perch_base ${PERCH_OS_PLATFORM_LIBS})
kestro_warnings(perch_os)

perch_folder_library(perch_assets shell/assets)
target_link_libraries(perch_assets PUBLIC perch_os ${KESTRO_BROTLI_DECODER})

perch_folder_library(perch_recovery shell/recovery)
target_link_libraries(perch_recovery PUBLIC perch_os)

perch_folder_library(perch_close shell/close)
target_link_libraries(perch_close PUBLIC perch_base)

perch_folder_library(perch_bridge bridge ${GENERATED_DIR}/bridge_script_sources.cpp)
target_link_libraries(perch_bridge PUBLIC perch_acl perch_os ${KESTRO_JSON})

# The interface every backend implements (headers only).
add_library(perch_platform INTERFACE)
target_link_libraries(perch_platform INTERFACE perch_recovery perch_close perch_bridge)
if(PERCH_BACKEND STREQUAL "win32")
  # WebView2 hands a request's body over as a stream, which the backend reads
  # in parts as the shell core plans it from the request's head. WebKitGTK
  # hands bodies over whole, so the GTK build has no such plan to make.
  target_compile_definitions(perch_platform INTERFACE PERCH_BODIES_IN_PARTS)
endif()

perch_folder_library(perch_menus shell/menus)
target_link_libraries(perch_menus PUBLIC perch_platform ${KESTRO_JSON})

perch_folder_library(perch_commands shell/commands)
target_link_libraries(perch_commands PUBLIC perch_menus perch_bridge perch_assets)

perch_folder_library(perch_app shell/app)
target_link_libraries(perch_app PUBLIC perch_commands)

perch_folder_library(perch_${PERCH_BACKEND} shell/${PERCH_BACKEND})
target_link_libraries(perch_${PERCH_BACKEND} PUBLIC perch_app ${PERCH_BACKEND_LIBS})

# The builder picks the platform backend, so it sits above it.
perch_folder_library(perch_builder shell/builder)
target_link_libraries(perch_builder PUBLIC perch_${PERCH_BACKEND})
