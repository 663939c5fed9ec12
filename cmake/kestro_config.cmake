# The program's compiled-in configuration with its generated access table and
# default window icon, and its packaged files; the same on every platform.
add_library(kestro_config STATIC
  ${KESTRO_CONFIG_SOURCES}
  ${GENERATED_DIR}/access_table.cpp
  ${GENERATED_DIR}/default_window_icon.cpp
  ${GENERATED_DIR}/product_icon_png.cpp)
target_link_libraries(kestro_config PUBLIC perch_app)
kestro_warnings(kestro_config)
kestro_packaged_files(kestro_out_files ${PROJECT_SOURCE_DIR}/out)
