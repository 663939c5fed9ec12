# Sources generated at build time by the host tools (pack_assets,
# resolve_access_table, icon_to_rgba): targets of the Linux build, imported
# from it by the Windows build.
set(GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${GENERATED_DIR})

# kestro_packaged_files(TARGET DIR): an object library with DIR's index.html and
# .placeholder packed as the program's EmbeddedAssets.
function(kestro_packaged_files target dir)
  set(out ${GENERATED_DIR}/${target}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND pack_assets ${out} config/packaged_files.h kestro::packaged_files
            /index.html=${dir}/index.html /.placeholder=${dir}/.placeholder
    DEPENDS pack_assets ${dir}/index.html ${dir}/.placeholder
    COMMENT "Packing ${dir} into Brotli streams")
  add_library(${target} OBJECT ${out})
  target_link_libraries(${target} PRIVATE perch_assets)
endfunction()

file(GLOB PERMISSION_MANIFESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/capabilities/manifests/*.json)
set(MAIN_CAPABILITY ${PROJECT_SOURCE_DIR}/capabilities/main-window.json)
add_custom_command(
  OUTPUT ${GENERATED_DIR}/access_table.cpp
  COMMAND resolve_access_table ${GENERATED_DIR}/access_table.cpp capabilities/access_table.h kestro::access_table
          ${MAIN_CAPABILITY} ${PERMISSION_MANIFESTS}
  DEPENDS resolve_access_table ${MAIN_CAPABILITY} ${PERMISSION_MANIFESTS}
  COMMENT "Resolving the capability into the access table")

add_custom_command(
  OUTPUT ${GENERATED_DIR}/default_window_icon.cpp
  COMMAND icon_to_rgba ${GENERATED_DIR}/default_window_icon.cpp config/default_window_icon.h
          kestro::default_window_icon ${PROJECT_SOURCE_DIR}/icons/32x32.png
  DEPENDS icon_to_rgba ${PROJECT_SOURCE_DIR}/icons/32x32.png
  COMMENT "Decoding the 32 px icon into the default window icon")

add_custom_command(
  OUTPUT ${GENERATED_DIR}/bridge_script_sources.cpp
  COMMAND ${CMAKE_COMMAND} -DOUT=${GENERATED_DIR}/bridge_script_sources.cpp -DHEADER=bridge/bridge_scripts.h
          -DNAMESPACE=perch
          -DINPUTS=kInitScript=${PROJECT_SOURCE_DIR}/bridge/scripts/init.js,kTransportScript=${PROJECT_SOURCE_DIR}/bridge/scripts/transport.js,kMetadataScript=${PROJECT_SOURCE_DIR}/bridge/scripts/metadata.js,kCoreScript=${PROJECT_SOURCE_DIR}/bridge/scripts/core.js
          -DSCRIPT=ON -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake ${PROJECT_SOURCE_DIR}/bridge/scripts/init.js
          ${PROJECT_SOURCE_DIR}/bridge/scripts/transport.js ${PROJECT_SOURCE_DIR}/bridge/scripts/metadata.js
          ${PROJECT_SOURCE_DIR}/bridge/scripts/core.js
  COMMENT "Embedding the bridge scripts"
  VERBATIM)

add_custom_command(
  OUTPUT ${GENERATED_DIR}/product_icon_png.cpp
  COMMAND ${CMAKE_COMMAND} -DOUT=${GENERATED_DIR}/product_icon_png.cpp -DHEADER=config/product_icon.h
          -DNAMESPACE=kestro -DFUNCTION=product_icon_png -DINPUT=${PROJECT_SOURCE_DIR}/icons/64x64.png
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake ${PROJECT_SOURCE_DIR}/icons/64x64.png
  COMMENT "Embedding the 64 px product icon"
  VERBATIM)
