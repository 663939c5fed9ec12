#pragma once

#include <windows.h>

#include "shell/base/window_spec.h"
#include "shell/platform/backend.h"

namespace perch::win32 {

struct NativeWindow;

// Sizes the new window from its spec in logical pixels at its monitor's DPI,
// and centres it on that monitor (or puts it at the position the WindowSpec gives).
void place_window(HWND window, const WindowSpec& spec);
// The window's minimum and maximum sizes, in logical pixels, at its DPI.
void apply_size_limits(const NativeWindow& native, MINMAXINFO& limits);
PhysicalSize client_size(HWND window);
// Whether the window has no caption and covers its monitor.
bool is_fullscreen(HWND window);
// Resizes the frame of a window in its normal state so that its client area
// is `client` again (after its menu bar came, went or changed).
void keep_client_size(HWND window, PhysicalSize client);
// The user's app theme (Settings → Personalisation → Colours).
Theme system_theme();

}  // namespace perch::win32
