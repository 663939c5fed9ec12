/*
 * Places and sizes windows and answers questions about their geometry, monitors, cursor and theme.
 * Sizes asked for by the program are logical pixels: they are scaled by the window's DPI, then
 * widened from client area to outer frame before they reach Win32. What is read back is in
 * physical pixels, with the scale factor beside it where a caller may need to convert. The
 * backend's queries run on the UI thread, look the window up by id and return nothing for an
 * unknown one.
 */
#include <windows.h>
#include <shellscalingapi.h>

#include <cmath>
#include <string>

#include "os/wide_text.h"
#include "shell/base/ui_thread.h"
#include "shell/win32/backend_win32.h"
#include "shell/win32/window_geometry_win32.h"

namespace perch::win32 {
namespace {

// 96 DPI is scale 1, so 144 DPI gives 1.5.
double scale_of(HWND window) { return GetDpiForWindow(window) / 96.0; }

int physical(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

// The outer size of a window whose client area is `client`, at `dpi`, its menu bar (on one line) included.
SIZE frame_size(HWND window, SIZE client, UINT dpi) {
    RECT rect{0, 0, client.cx, client.cy};
    // The adjustment moves left and top below zero as the borders and caption are added, so the
    // outer size is the difference of the sides and not right and bottom alone.
    AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), GetMenu(window) != nullptr,
                             static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

Monitor describe(HMONITOR handle) {
    MONITORINFOEXW info{};
    // The size tells GetMonitorInfoW that this is the extended structure; without it the device
    // name would not be filled in.
    info.cbSize = sizeof(info);
    GetMonitorInfoW(handle, &info);
    // 96 is the starting value, so the monitor reports scale 1 unless the call supplies a DPI.
    UINT dpi_x = 96;
    UINT dpi_y = 96;
    GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
    const RECT& area = info.rcMonitor;
    const RECT& work = info.rcWork;
    return Monitor{os::narrow(info.szDevice),
                   {area.left, area.top},
                   {area.right - area.left, area.bottom - area.top},
                   {work.left, work.top},
                   {work.right - work.left, work.bottom - work.top},
                   dpi_x / 96.0,
                   (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
}

}  // namespace

void place_window(HWND window, const WindowSpec& spec) {
    const UINT dpi = GetDpiForWindow(window);
    const double scale = dpi / 96.0;
    const SIZE frame = frame_size(window, {physical(spec.width, scale), physical(spec.height, scale)}, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0;
    int y = 0;
    // A position counts when both coordinates are given; with just one of them the window is
    // centred or left in place, as if neither were set.
    if (spec.x && spec.y) {
        x = physical(*spec.x, scale);
        y = physical(*spec.y, scale);
    } else if (spec.center) {
        // Centres within the work area, which leaves out the taskbar: a frame 820 wide in a work
        // area from 0 to 1920 starts at 550. A frame larger than the work area gets a negative
        // offset and overhangs both sides equally.
        x = work.left + (work.right - work.left - frame.cx) / 2;
        y = work.top + (work.bottom - work.top - frame.cy) / 2;
    } else {
        flags |= SWP_NOMOVE;  // where the system put it
    }
    SetWindowPos(window, nullptr, x, y, frame.cx, frame.cy, flags);
}

namespace {

// Sets the sides of `track` that a limit is given for: the frame around a
// client area of that many logical pixels.
void limit_track_size(HWND window, std::optional<double> width, std::optional<double> height, UINT dpi,
                      POINT& track) {
    // With no limit given, the track size keeps the values it came with.
    if (!width && !height) return;
    const double scale = dpi / 96.0;
    // A missing side counts as 0 just to complete the calculation; its result is dropped below, so
    // a width limit alone leaves the height unrestricted by this call.
    const SIZE frame =
        frame_size(window, {physical(width.value_or(0), scale), physical(height.value_or(0), scale)}, dpi);
    if (width) track.x = frame.cx;
    if (height) track.y = frame.cy;
}

}  // namespace

void apply_size_limits(const NativeWindow& native, MINMAXINFO& limits) {
    const UINT dpi = GetDpiForWindow(native.window);
    limit_track_size(native.window, native.min_width, native.min_height, dpi, limits.ptMinTrackSize);
    limit_track_size(native.window, native.max_width, native.max_height, dpi, limits.ptMaxTrackSize);
}

PhysicalSize client_size(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

bool is_fullscreen(HWND window) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    RECT frame{};
    GetWindowRect(window, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    // Both tests are needed: a captionless window may be smaller than its monitor, and a captioned
    // one may cover it. WS_CAPTION consists of two style bits, and both must be clear.
    return (style & WS_CAPTION) == 0 && EqualRect(&frame, &monitor.rcMonitor);
}

void keep_client_size(HWND window, PhysicalSize client) {
    if (IsZoomed(window) || IsIconic(window) || is_fullscreen(window)) return;  // the frame is not the window's to change
    PhysicalSize now = client_size(window);
    // Stops here when nothing changed, which spares the window a needless resize.
    if (now.width == client.width && now.height == client.height) return;
    const SIZE frame = frame_size(window, {client.width, client.height}, GetDpiForWindow(window));
    constexpr UINT kResizeOnly = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    SetWindowPos(window, nullptr, 0, 0, frame.cx, frame.cy, kResizeOnly);
    // A bar too wide for the window wraps onto more lines than the frame size allowed for.
    now = client_size(window);
    // Corrects the height by what the extra menu lines took: if 600 was wanted and the client area
    // came out at 580, the frame grows by 20.
    if (now.height != client.height) SetWindowPos(window, nullptr, 0, 0, frame.cx, frame.cy + client.height - now.height, kResizeOnly);
}

Theme system_theme() {
    // Starts as light, so a missing or unreadable setting gives the light theme; dark needs a
    // successful read of 0.
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0 ? Theme::dark : Theme::light;
}

std::optional<WindowState> Win32Backend::window_state_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end()) return std::nullopt;
    const NativeWindow& native = found->second;
    HWND window = native.window;
    WindowState state;
    state.scale_factor = scale_of(window);
    POINT origin{0, 0};
    // Turns the client area's top left corner into screen coordinates, the same system the outer
    // position uses.
    ClientToScreen(window, &origin);
    state.inner_position = {origin.x, origin.y};
    state.inner_size = client_size(window);
    RECT frame{};
    GetWindowRect(window, &frame);
    state.outer_position = {frame.left, frame.top};
    state.outer_size = {frame.right - frame.left, frame.bottom - frame.top};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    state.fullscreen = is_fullscreen(window);
    state.minimized = IsIconic(window) != FALSE;
    state.maximized = IsZoomed(window) != FALSE;
    state.focused = GetForegroundWindow() == window;
    state.decorated = (style & WS_CAPTION) != 0;
    state.resizable = (style & WS_THICKFRAME) != 0;
    state.maximizable = (style & WS_MAXIMIZEBOX) != 0;
    state.minimizable = (style & WS_MINIMIZEBOX) != 0;
    // Taken from the window's entry, unlike its neighbours, which are read from the live style
    // bits.
    state.closable = native.closable;
    state.visible = IsWindowVisible(window) != FALSE;
    state.enabled = IsWindowEnabled(window) != FALSE;
    state.always_on_top = (extended & WS_EX_TOPMOST) != 0;
    state.theme = system_theme();
    return state;
}

std::vector<Monitor> Win32Backend::monitors_on_ui_thread() {
    PERCH_ASSERT_UI_THREAD();
    std::vector<Monitor> monitors;
    // The callback captures nothing, so that it can be passed as a plain function pointer; the
    // list travels through the LPARAM. The enumeration finishes before the call returns, so
    // pointing at a local is valid.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR handle, HDC, LPRECT, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<Monitor>*>(list)->push_back(describe(handle));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

std::optional<Monitor> Win32Backend::window_monitor_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end()) return std::nullopt;
    // Falling back to the nearest monitor gives an answer even for a window that lies outside
    // every screen.
    return describe(MonitorFromWindow(found->second.window, MONITOR_DEFAULTTONEAREST));
}

std::optional<PhysicalPosition> Win32Backend::cursor_position_on_ui_thread() {
    PERCH_ASSERT_UI_THREAD();
    POINT point{};
    if (!GetCursorPos(&point)) return std::nullopt;
    return PhysicalPosition{point.x, point.y};
}

void Win32Backend::toggle_maximize_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end()) return;
    HWND window = found->second.window;
    // Restoring is allowed whatever the style says; maximising needs the maximise box, so a window
    // created without one stays as it is.
    if (IsZoomed(window)) {
        ShowWindow(window, SW_RESTORE);
    } else if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_MAXIMIZEBOX) != 0) {
        ShowWindow(window, SW_MAXIMIZE);
    }
}

std::optional<WebviewBounds> Win32Backend::webview_bounds_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    // A window whose controller is not set gives nothing rather than an empty rectangle. The
    // bounds are relative to the client area of the controller's parent window, not to the screen.
    if (found == windows_.end() || !found->second.controller) return std::nullopt;
    RECT bounds{};
    found->second.controller->get_Bounds(&bounds);
    return WebviewBounds{{bounds.left, bounds.top}, {bounds.right - bounds.left, bounds.bottom - bounds.top}};
}

}  // namespace perch::win32
