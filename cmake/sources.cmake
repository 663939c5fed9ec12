# The shell's operating-system services: the portable files, then each
# platform's (the platform is in the file name).
set(PERCH_OS_SOURCES os/file_read_error.cpp os/rate_limited_lines.cpp os/utf16.cpp os/windows_command_line.cpp)
set(PERCH_OS_LINUX_SOURCES
  os/command_interpreter_posix.cpp
  os/file_read_posix.cpp
  os/folder_posix.cpp
  os/image_decoder_gdk.cpp
  os/os_error_glib.cpp
  os/os_error_posix.cpp
  os/path_style_posix.cpp
  os/random_linux.cpp
  os/registry_linux.cpp
  os/standard_error_posix.cpp
  os/thread_posix.cpp
  os/url_parse_uriparser.cpp
  os/user_folders_posix.cpp)
set(PERCH_OS_WIN32_SOURCES
  os/command_interpreter_win32.cpp
  os/file_read_win32.cpp
  os/folder_win32.cpp
  os/image_decoder_wic.cpp
  os/os_error_win32.cpp
  os/path_style_win32.cpp
  os/random_win32.cpp
  os/registry_win32.cpp
  os/standard_error_win32.cpp
  os/thread_win32.cpp
  os/url_parse_win32.cpp
  os/user_folders_win32.cpp)

# The program's compiled-in configuration (plus the generated access table and icon).
set(KESTRO_CONFIG_SOURCES config/content_security_policy.cpp config/main_window.cpp config/startup_context.cpp)

# The program: its own command (router and self-uninstall), its setup hook and
# fatal reports, then the start-up routine, which builds the shell.
set(KESTRO_UNINSTALL_SOURCES src/lib/command_router.cpp src/lib/uninstall.cpp)
set(KESTRO_PROGRAM_SOURCES src/lib/fatal_report.cpp src/lib/setup_hook.cpp)
set(KESTRO_STARTUP_SOURCES src/lib/startup.cpp)
