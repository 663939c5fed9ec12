#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "shell/win32/native_menu_win32.h"

namespace perch::win32 {

// Opens `menu` at `at` (physical screen pixels) for `owner` and waits for the
// user's choice: the key of the chosen entry, nothing when the menu was
// dismissed. Modal: runs a message loop of its own, so never from inside a
// web engine callback.
std::optional<std::uint32_t> track_popup_menu(HWND owner, const NativeMenu& menu, const ShortIds& ids, POINT at);

// The side of a menu entry's icon, in pixels, at `dpi`.
std::uint32_t menu_icon_size(UINT dpi);

}  // namespace perch::win32
