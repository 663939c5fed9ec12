# Source lists shared by the Linux and the Windows build; each build adds the
# files of its own platform.

set(PERCH_ACL_SOURCES shell/acl/access_table.cpp shell/acl/glob.cpp shell/acl/permissions.cpp)

# The portable shell core: bridge, built-in commands, packaged files, the app.
set(PERCH_CORE_SOURCES
  bridge/base64.cpp
  bridge/bridge_scripts.cpp
  bridge/caller_origin.cpp
  bridge/invoke_key.cpp
  bridge/ipc_call.cpp
  bridge/json_text.cpp
  bridge/packed_bytes.cpp
  bridge/receiver.cpp
  bridge/z85.cpp
  shell/commands/app_commands.cpp
  shell/commands/builtin_commands.cpp
  shell/commands/event_commands.cpp
  shell/commands/image_arguments.cpp
  shell/commands/image_commands.cpp
  shell/commands/menu_arguments.cpp
  shell/commands/menu_commands.cpp
  shell/commands/path_area.cpp
  shell/commands/path_commands.cpp
  shell/commands/path_lexical.cpp
  shell/commands/tray_commands.cpp
  shell/commands/webview_commands.cpp
  shell/commands/window_commands.cpp
  shell/core/app.cpp
  shell/core/background_worker.cpp
  shell/core/icon_check.cpp
  shell/core/origins.cpp
  shell/core/protocol.cpp
  shell/core/rate_limited_lines.cpp
  shell/core/recovery.cpp
  shell/core/recovery_page.cpp
  shell/core/semver.cpp
  shell/core/url.cpp
  shell/core/webview_environment.cpp
  shell/menus/accelerator.cpp
  shell/menus/menu_host.cpp
  shell/menus/menu_item.cpp
  shell/menus/tray_event_payload.cpp
  shell/assets/asset_server.cpp
  shell/assets/brotli_form.cpp
  shell/assets/brotli_stream.cpp
  shell/assets/content_security_policy.cpp
  shell/assets/embedded_assets.cpp
  os/utf16.cpp
  os/windows_command_line.cpp)

set(PERCH_CORE_LINUX_SOURCES
  os/file_read_posix.cpp
  os/folder_posix.cpp
  os/image_decoder_gdk.cpp
  os/path_style_posix.cpp
  os/random_linux.cpp
  os/standard_error_posix.cpp
  os/thread_posix.cpp
  os/url_parse_uriparser.cpp
  os/user_folders_posix.cpp)

set(PERCH_CORE_WIN32_SOURCES
  os/file_read_win32.cpp
  os/folder_win32.cpp
  os/image_decoder_wic.cpp
  os/path_style_win32.cpp
  os/random_win32.cpp
  os/standard_error_win32.cpp
  os/thread_win32.cpp
  os/url_parse_win32.cpp
  os/user_folders_win32.cpp)

# The program's compiled-in configuration (plus the generated access table and icon).
set(KESTRO_CONFIG_SOURCES config/content_security_policy.cpp config/main_window.cpp config/startup_context.cpp)

# The program: start-up routine, setup hook, command router, self-uninstall.
set(KESTRO_PROGRAM_SOURCES
  src/lib/command_router.cpp
  src/lib/fatal_report.cpp
  src/lib/setup_hook.cpp
  src/lib/startup.cpp
  src/lib/uninstall.cpp)
