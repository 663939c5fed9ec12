# The ground of the shell, which the build-time generators stand on too: its
# value types (shell/base) and the access decision (shell/acl). KESTRO_JSON
# names the JSON library's target.
file(GLOB PERCH_BASE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/shell/base/*.cpp)
# Each program links the UI-thread checks in the form it needs (ui_thread_checks.cmake).
list(FILTER PERCH_BASE_SOURCES EXCLUDE REGEX "/shell/base/ui_thread\\.cpp$")
add_library(perch_base STATIC ${PERCH_BASE_SOURCES})
target_include_directories(perch_base PUBLIC ${PROJECT_SOURCE_DIR})
kestro_warnings(perch_base)
include(${CMAKE_CURRENT_LIST_DIR}/ui_thread_checks.cmake)

file(GLOB PERCH_ACL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/shell/acl/*.cpp)
add_library(perch_acl STATIC ${PERCH_ACL_SOURCES})
target_link_libraries(perch_acl PUBLIC perch_base ${KESTRO_JSON})
kestro_warnings(perch_acl)
