# The unit suite's sources, relative to tests/: built by the main build and, with
# the sanitizers, by the fuzz project (tests/fuzz/CMakeLists.txt).
set(KESTRO_UNIT_TEST_SOURCES
  unit/access_table_test.cpp
  unit/app_test.cpp
  unit/background_worker_test.cpp
  unit/bridge_test.cpp
  unit/caller_origin_test.cpp
  unit/builtin_commands_test.cpp
  unit/config_test.cpp
  unit/content_security_policy_test.cpp
  unit/embedded_assets_test.cpp
  unit/hostile_input_test.cpp
  unit/image_decoder_test.cpp
  unit/menu_commands_test.cpp
  unit/os_text_test.cpp
  unit/path_commands_test.cpp
  unit/folder_test.cpp
  unit/path_lexical_test.cpp
  unit/recovery_page_test.cpp
  unit/recovery_driver_test.cpp
  unit/recovery_test.cpp
  unit/recovery_sequences_test.cpp
  support/recovery_sequences.cpp
  unit/uninstall_test.cpp
  unit/close_sequence_test.cpp
  unit/navigation_classifier_test.cpp
  unit/url_semver_test.cpp
  unit/error_test.cpp
  # Last: a file in the middle would move the others into other unity batches.
  unit/body_gate_test.cpp)
