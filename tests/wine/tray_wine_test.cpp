// The notification-area icons' own bookkeeping, with a notification area that
// is not running yet (as at logon, before Explorer has started): Wine's
// explorer cannot be made to refuse an icon, so the test answers for it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <vector>

#include "shell/win32/tray_win32.h"

namespace {

// A notification area that refuses every request until it has started.
struct LateNotificationArea {
    static inline bool running = false;
    static inline std::vector<DWORD> asked;  // NIM_ADD, NIM_MODIFY, ... as asked
    static inline std::vector<int> icon_sides;  // the width of each icon given, 0 for none
    static BOOL notify(DWORD message, NOTIFYICONDATAW* data) {
        asked.push_back(message);
        icon_sides.push_back(icon_side(data->hIcon));
        return running ? TRUE : FALSE;
    }
    static int icon_side(HICON icon) {
        ICONINFO info{};
        if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
        BITMAP bitmap{};
        const int side = GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap) != 0
                             ? bitmap.bmWidth
                             : 0;
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
        return side;
    }
    static long count(DWORD message) { return std::count(asked.begin(), asked.end(), message); }
};

struct NoEvents final : perch::BackendEvents {
    perch::BodyPlan plan_request_body(std::string_view, const perch::ProtocolRequest&) override { return {}; }
    void on_protocol_request(std::string_view, perch::ProtocolRequest, perch::ProtocolResponder) override {}
    void on_ipc_message(perch::WindowId, std::string, perch::ChannelMessage, perch::ChannelReply) override {}
    bool on_navigation_requested(perch::WindowId, std::string_view, std::string_view) override { return false; }
    void on_page_load_finished(perch::WindowId, std::string) override {}
    void on_window_destroyed(perch::WindowId) override {}
    void on_external_drag(perch::WindowId, perch::DragEvent) override {}
    void on_webview_closed(perch::WindowId) override {}
    void on_window_event(perch::WindowId, perch::WindowEvent) override {}
    void on_document_committed(perch::WindowId) override {}
    void on_menu_item_activated(perch::WindowId, std::uint32_t) override {}
    void on_tray_event(std::uint32_t, perch::TrayEvent) override {}
    perch::ProductMark product_mark() const override { return {}; }
    perch::RecoveryTimings recovery_timings() const override { return {}; }
};

BOOL CALLBACK find_tray_window(HWND window, LPARAM found) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) != perch::win32::kTrayWindowClass) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

TEST(TrayArea, AnIconRefusedBeforeTheTaskbarStartsIsAddedWhenItDoes) {
    LateNotificationArea::running = false;
    LateNotificationArea::asked.clear();
    NoEvents events;
    perch::win32::TrayArea area(events, &LateNotificationArea::notify);
    perch::TrayView view;
    view.tooltip = "Till";
    const perch::Result<void> shown = area.show(1, view);
    ASSERT_TRUE(shown.ok()) << shown.error().message;
    // Changed while the notification area is still missing: kept as changed.
    view.tooltip = "Till 2";
    ASSERT_TRUE(area.show(1, view).ok());
    EXPECT_EQ(LateNotificationArea::count(NIM_MODIFY), 0) << "an icon never added cannot be modified";

    HWND tray_window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &find_tray_window, reinterpret_cast<LPARAM>(&tray_window));
    ASSERT_NE(tray_window, nullptr);
    LateNotificationArea::running = true;
    LateNotificationArea::asked.clear();
    SendMessageW(tray_window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_EQ(LateNotificationArea::count(NIM_ADD), 1);

    // Now held by the notification area: a change modifies it in place.
    LateNotificationArea::asked.clear();
    view.tooltip = "Till 3";
    ASSERT_TRUE(area.show(1, view).ok());
    EXPECT_EQ(LateNotificationArea::asked, std::vector<DWORD>{NIM_MODIFY});
}

void CALLBACK close_menu(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    EndMenu();
}

// After its menu the icon gives the focus back to the notification area, so
// that our hidden window does not keep the foreground.
TEST(TrayArea, FocusGoesBackToTheNotificationAreaAfterItsMenu) {
    LateNotificationArea::running = true;
    LateNotificationArea::asked.clear();
    NoEvents events;
    perch::win32::TrayArea area(events, &LateNotificationArea::notify);
    perch::TrayView view;
    perch::MenuEntry entry;
    entry.key = 7;
    entry.text = "Open till";
    view.menu = perch::MenuView{{entry}};
    ASSERT_TRUE(area.show(1, view).ok());
    HWND tray_window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &find_tray_window, reinterpret_cast<LPARAM>(&tray_window));
    ASSERT_NE(tray_window, nullptr);
    LateNotificationArea::asked.clear();
    // The menu's own loop runs the timer, which closes it.
    SetTimer(nullptr, 0, 300, &close_menu);
    SendMessageW(tray_window, perch::win32::kTrayIconMessage, MAKEWPARAM(10, 10), MAKELPARAM(WM_CONTEXTMENU, 1));
    EXPECT_EQ(LateNotificationArea::asked, std::vector<DWORD>{NIM_SETFOCUS});
}

// The taskbar shows icons at the small-icon size of its DPI: when that
// changes, every icon is made again at the new size.
TEST(TrayArea, IconsAreMadeAgainForANewDpi) {
    LateNotificationArea::running = true;
    LateNotificationArea::asked.clear();
    NoEvents events;
    perch::win32::TrayArea area(events, &LateNotificationArea::notify);
    perch::TrayView view;
    view.icon = perch::Image::owned({255, 0, 0, 255, 255, 255, 255, 128}, 2, 1);
    ASSERT_TRUE(area.show(1, view).ok());
    HWND tray_window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &find_tray_window, reinterpret_cast<LPARAM>(&tray_window));
    ASSERT_NE(tray_window, nullptr);
    LateNotificationArea::asked.clear();
    LateNotificationArea::icon_sides.clear();
    RECT suggested{0, 0, 0, 0};
    SendMessageW(tray_window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(LateNotificationArea::asked, std::vector<DWORD>{NIM_MODIFY});
    EXPECT_EQ(LateNotificationArea::icon_sides, std::vector<int>{GetSystemMetricsForDpi(SM_CXSMICON, 144)});
}

}  // namespace
