#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/platform/backend.h"
#include "shell/win32/native_menu_win32.h"

namespace perch::win32 {

// The message the notification area sends our window about its icons.
inline constexpr UINT kTrayIconMessage = WM_APP + 3;
inline constexpr wchar_t kTrayWindowClass[] = L"KestroPosTray";

// The tooltip as the notification area takes it: at most `capacity` - 1
// UTF-16 units (the buffer keeps one for its end), never half a surrogate pair.
std::wstring tooltip_text(std::string_view text, std::size_t capacity);

// The notification-area icons of the process, behind a hidden window of ours
// that receives their clicks (NOTIFYICON_VERSION_4 messages) and the
// taskbar's "TaskbarCreated" after Explorer restarts. UI thread only.
class TrayArea {
public:
    // What the notification area is asked through: Shell_NotifyIconW, unless a
    // test stands in for a notification area that is not there yet.
    using NotifyIcon = BOOL (*)(DWORD message, NOTIFYICONDATAW* data);
    static BOOL notify_shell(DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data); }

    explicit TrayArea(BackendEvents& events, NotifyIcon notify = &notify_shell) : events_(events), notify_(notify) {}
    ~TrayArea();
    TrayArea(const TrayArea&) = delete;
    TrayArea& operator=(const TrayArea&) = delete;

    // Adds the icon `tray` or changes it to `view`; on failure the icon stays as it was.
    // A notification area that refuses a new icon (none is running yet, as at
    // logon) gets it once the taskbar says it has started.
    Result<void> show(std::uint32_t tray, const TrayView& view);
    void remove(std::uint32_t tray);

private:
    // A tray menu stays alive while it is open, whatever replaces it meanwhile.
    struct Menu {
        ShortIds ids;
        NativeMenu menu;
    };
    struct Icon {
        TrayView view;           // as last shown, to make it again for a new DPI
        NOTIFYICONDATAW data{};  // as last given to the notification area, to add it again
        HICON icon = nullptr;
        std::shared_ptr<Menu> menu;
        bool menu_on_left_click = true;
        std::optional<POINT> hovered_at;  // where the pointer last moved over it, while it is there
        bool added = false;  // the notification area holds it
    };

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    Result<void> create_window();
    void on_icon_message(UINT event, UINT icon_id, POINT at);
    void open_menu(std::uint32_t tray, POINT at);
    // The pointer over an icon: Enter the first time, Move each time, Leave once a check finds it gone.
    void pointer_moved(std::uint32_t tray, Icon& icon, POINT at);
    void check_pointer(UINT icon_id);
    void add_all_again();
    // The taskbar's DPI is now `dpi`: every icon and its menu are made again at its sizes.
    void dpi_changed(UINT dpi);
    bool add(NOTIFYICONDATAW& data);

    BackendEvents& events_;
    NotifyIcon notify_;
    HWND window_ = nullptr;
    UINT taskbar_created_ = 0;
    UINT dpi_ = 0;  // the DPI icons and menus are made for
    ShortIds icon_ids_;  // the icons' ids in the notification area's messages
    std::map<std::uint32_t, Icon> icons_;
};

}  // namespace perch::win32
