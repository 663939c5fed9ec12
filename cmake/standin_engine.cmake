# kestro_standin_engine(TARGET FOLDER): the stand-in WebView2 engine of the Wine
# tests (tests/wine/engine/standin), built as a WebView2Loader.dll into FOLDER,
# a folder of its own with the programs that load it (never beside the
# shipped executable).
function(kestro_standin_engine target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/wine/engine/standin/*.cpp)
  add_library(${target} SHARED ${sources} ${PROJECT_SOURCE_DIR}/tests/wine/engine/standin/standin.def)
  # A few files to a unit, as the test programs are, but grouped by hand: the
  # files that implement an interface each name it Self and share method names.
  set_target_properties(${target} PROPERTIES OUTPUT_NAME WebView2Loader PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${folder}
                                             UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(group IN ITEMS "controller;control;filters;report" "environment;resource_request"
                         "settings;events;loader" "webview;drop;runtime")
    list(GET group 0 unit)
    list(TRANSFORM group PREPEND ${PROJECT_SOURCE_DIR}/tests/wine/engine/standin/)
    list(TRANSFORM group APPEND .cpp)
    set_source_files_properties(${group} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${unit})
  endforeach()
  target_compile_definitions(${target} PRIVATE CINTERFACE)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE webview2_sdk nlohmann_json_staged shlwapi ole32 user32 uuid)
  kestro_warnings(${target})
endfunction()

# kestro_program_beside_standin(TEST STANDIN FOLDER): an unmodified copy of
# kestro-pos.exe in FOLDER, beside the stand-in engine STANDIN built there, and
# the test TEST that starts it, checks its window, closes it and reads the
# stand-in's report. The caller sets the test's properties.
function(kestro_program_beside_standin test standin folder)
  add_custom_command(OUTPUT ${folder}/kestro-pos.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kestro-pos> ${folder}/kestro-pos.exe
    DEPENDS kestro-pos
    COMMENT "Copying kestro-pos.exe beside the stand-in engine")
  add_custom_target(${test}_program ALL DEPENDS ${folder}/kestro-pos.exe)
  add_executable(${test} ${PROJECT_SOURCE_DIR}/tests/wine/engine/real_program_wine_test.cpp)
  set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})
  string(REPLACE "/" "\\\\" folder_windows "Z:${folder}")
  target_compile_definitions(${test} PRIVATE ENGINE_TEST_DIR=L"${folder_windows}")
  target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${test} PRIVATE nlohmann_json_staged gtest gtest_main)
  add_dependencies(${test} ${standin} ${test}_program)
  kestro_warnings(${test})
  add_test(NAME ${test} COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/wine-run-on-display $<TARGET_FILE:${test}>)
endfunction()
