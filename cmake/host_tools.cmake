# Build-time generators, compiled for the machine that builds.
include(cmake/brotli_decoder.cmake)
add_executable(pack_assets tools/pack_assets.cpp shell/assets/brotli_form.cpp)
target_include_directories(pack_assets PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(pack_assets PRIVATE PkgConfig::BROTLIENC brotlidec_without_dictionary)
kestro_warnings(pack_assets)

add_executable(resolve_access_table tools/resolve_access_table.cpp)
target_link_libraries(resolve_access_table PRIVATE perch_acl)
kestro_warnings(resolve_access_table)

add_executable(icon_to_rgba tools/icon_to_rgba.cpp)
target_link_libraries(icon_to_rgba PRIVATE PNG::PNG)
kestro_warnings(icon_to_rgba)

add_executable(render_icon tools/render_icon.cpp)
target_link_libraries(render_icon PRIVATE ZLIB::ZLIB)
kestro_warnings(render_icon)

add_executable(icon_containers tools/icon_containers.cpp)
kestro_warnings(icon_containers)
