# Everything comes from Debian packages (scripts/bootstrap installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(URIPARSER REQUIRED IMPORTED_TARGET liburiparser)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
# Xlib itself: the shell takes over what happens when the X connection fails.
pkg_check_modules(XLIB REQUIRED IMPORTED_TARGET x11)
# Notification-area icons: StatusNotifierItems with their menus over D-Bus
# (its headers: the library is opened at run time, when the first icon is made).
pkg_check_modules(APPINDICATOR REQUIRED ayatana-appindicator3-0.1)

# gmodule's pkg-config entry asks for -Wl,--export-dynamic so that plug-ins can
# look symbols up in the main program. Nothing looks symbols up in ours, and
# exporting every one of them costs tens of kilobytes and keeps the linker from
# dropping or inlining them, so the flag is left out.
foreach(target IN ITEMS PkgConfig::WEBKITGTK)
  get_target_property(options ${target} INTERFACE_LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options "-Wl,--export-dynamic")
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_OPTIONS "${options}")
  endif()
endforeach()
