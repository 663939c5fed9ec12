// The main window's geometry through the real Win32 window manager code:
// its client area is the WindowSpec's size in logical pixels, it is centred on
// its monitor's work area, and the WindowSpec's minimum size limits resizing.
#include <gtest/gtest.h>

#include <windows.h>

#include "config/kestro_config.h"
#include "shell/win32/backend_win32.h"
#include "shell/win32/window_geometry_win32.h"

namespace {

// Each test gets its own overlapped window, never shown here, and its own copy of the main
// window's spec, so a test may move the window or edit the spec without affecting the next one.
// The tests call the placement or size limit code directly instead of going through a message
// loop. They then compare what the window manager reports with pixel values worked out from the
// spec and the window's DPI.
class WindowGeometry : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"KestroGeometryTest";
        // This runs before every test, so within one process later registrations fail because the
        // class already exists. The result is ignored, as the first registration still serves
        // CreateWindowExW.
        RegisterClassExW(&window_class);
        spec_ = kestro::main_window_spec().value();
        window_ = CreateWindowExW(0, L"KestroGeometryTest", L"geometry", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override { DestroyWindow(window_); }

    perch::WindowSpec spec_;
    HWND window_ = nullptr;
};

TEST_F(WindowGeometry, TheClientAreaIsTheSpecsSizeCentredOnTheMonitor) {
    perch::win32::place_window(window_, spec_);
    // 96 DPI is a scale of 1. The expected sizes are truncated, not rounded: 801 logical pixels at
    // 120 DPI give 1001.25 and so 1001.
    const double scale = GetDpiForWindow(window_) / 96.0;
    const perch::PhysicalSize client = perch::win32::client_size(window_);
    EXPECT_EQ(client.width, static_cast<int>(spec_.width * scale));
    EXPECT_EQ(client.height, static_cast<int>(spec_.height * scale));

    RECT frame{};
    GetWindowRect(window_, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // Opposite margins may differ by one pixel because an odd remainder cannot be halved: 917
    // spare pixels split into 458 and 459.
    EXPECT_LE(std::abs((frame.left - work.left) - (work.right - frame.right)), 1);
    EXPECT_LE(std::abs((frame.top - work.top) - (work.bottom - frame.bottom)), 1);
}

TEST_F(WindowGeometry, AWindowNotToBeCentredStaysWhereTheSystemPutItWithTheSpecsSize) {
    SetWindowPos(window_, nullptr, 17, 23, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    spec_.center = false;
    perch::win32::place_window(window_, spec_);
    RECT frame{};
    GetWindowRect(window_, &frame);
    EXPECT_EQ(frame.left, 17);
    EXPECT_EQ(frame.top, 23);
    const double scale = GetDpiForWindow(window_) / 96.0;
    EXPECT_EQ(perch::win32::client_size(window_).width, static_cast<int>(spec_.width * scale));
}

TEST_F(WindowGeometry, TheMinimumSizeIsTheSpecsClientSizeWithTheFrame) {
    perch::win32::NativeWindow native;
    native.window = window_;
    native.min_width = spec_.minWidth;
    native.min_height = spec_.minHeight;
    // Zeroed so that the last check can tell an untouched maximum from a written one.
    MINMAXINFO limits{};
    perch::win32::apply_size_limits(native, limits);

    const double scale = GetDpiForWindow(window_) / 96.0;
    // Both minimums must be set in the spec, since they are dereferenced here. The rectangle
    // starts as the client area and grows outwards into the frame, so its left and top turn
    // negative and only the differences give the size.
    RECT frame{0, 0, static_cast<LONG>(*spec_.minWidth * scale), static_cast<LONG>(*spec_.minHeight * scale)};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(limits.ptMinTrackSize.x, frame.right - frame.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, frame.bottom - frame.top);
    EXPECT_EQ(limits.ptMaxTrackSize.x, 0);  // no maximum configured: left alone
}

}  // namespace
