# kestro_standin_engine(TARGET FOLDER): the stand-in WebView2 engine of the Wine
# tests (tests/wine/engine/standin), built as a WebView2Loader.dll into FOLDER,
# a folder of its own with the programs that load it (never beside the
# shipped executable).
function(kestro_standin_engine target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/wine/engine/standin/*.cpp)
  add_library(${target} SHARED ${sources} ${PROJECT_SOURCE_DIR}/tests/wine/engine/standin/standin.def)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME WebView2Loader PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${folder})
  target_compile_definitions(${target} PRIVATE CINTERFACE)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE webview2_sdk nlohmann_json_staged shlwapi ole32 user32 uuid)
  kestro_warnings(${target})
endfunction()
