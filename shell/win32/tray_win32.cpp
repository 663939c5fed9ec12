// Notification-area icons: Shell_NotifyIconW with a hidden window of ours
// receiving their messages, icons from RGBA, tooltips, menus and clicks.
#include "shell/win32/tray_win32.h"

#include <windowsx.h>

#include <cstring>
#include <vector>

#include "os/os_error.h"
#include "os/standard_error.h"
#include "os/wide_text.h"
#include "shell/base/ui_thread.h"
#include "shell/win32/backend_win32.h"
#include "shell/win32/guard_win32.h"
#include "shell/win32/icon_win32.h"
#include "shell/win32/popup_win32.h"

namespace perch::win32 {

std::wstring tooltip_text(std::string_view text, std::size_t capacity) {
    std::wstring tip = os::wide(text);
    if (capacity == 0) return {};
    if (tip.size() < capacity) return tip;
    tip.resize(capacity - 1);
    if (!tip.empty() && tip.back() >= 0xD800 && tip.back() <= 0xDBFF) tip.pop_back();  // its low half was cut off
    return tip;
}

namespace {

// How often the pointer is looked for while it is over an icon: the
// notification area tells when it moves there, not when it leaves.
constexpr UINT kHoverCheckMs = 100;

// The click an icon message reports, if it is one.
std::optional<TrayEvent> tray_event(UINT message, POINT at) {
    using Kind = TrayEvent::Kind;
    using Button = TrayEvent::Button;
    using State = TrayEvent::ButtonState;
    struct Known {
        UINT message;
        Kind kind;
        Button button;
        State state;
    };
    static constexpr Known kKnown[] = {
        {WM_LBUTTONDOWN, Kind::click, Button::left, State::down},
        {WM_LBUTTONUP, Kind::click, Button::left, State::up},
        {WM_RBUTTONDOWN, Kind::click, Button::right, State::down},
        {WM_RBUTTONUP, Kind::click, Button::right, State::up},
        {WM_MBUTTONDOWN, Kind::click, Button::middle, State::down},
        {WM_MBUTTONUP, Kind::click, Button::middle, State::up},
        {WM_LBUTTONDBLCLK, Kind::double_click, Button::left, State::up},
        {WM_RBUTTONDBLCLK, Kind::double_click, Button::right, State::up},
        {WM_MBUTTONDBLCLK, Kind::double_click, Button::middle, State::up},
    };
    for (const Known& known : kKnown) {
        if (known.message == message) return TrayEvent{known.kind, known.button, known.state, at.x, at.y};
    }
    return std::nullopt;
}

Error refused(const char* what) {
    const DWORD code = GetLastError();
    std::string text = std::string("the notification area refused the tray icon (Shell_NotifyIconW ") + what + " failed";
    if (code != 0) text += ": " + os::win32_error_text(code);
    return Error{ErrorKind::refused, text + "); the desktop may have no taskbar with a notification area running",
                 static_cast<long>(code)};
}

}  // namespace

bool TrayArea::add(NOTIFYICONDATAW& data) {
    if (!notify_(NIM_ADD, &data)) return false;
    NOTIFYICONDATAW version = data;
    version.uVersion = NOTIFYICON_VERSION_4;
    notify_(NIM_SETVERSION, &version);  // refused: the messages come in the older form, also understood
    return true;
}

TrayArea::~TrayArea() {
    for (auto& [tray, icon] : icons_) {
        notify_(NIM_DELETE, &icon.data);
        if (icon.icon != nullptr) DestroyIcon(icon.icon);
    }
    icons_.clear();
    if (window_ != nullptr) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

Result<void> TrayArea::create_window() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &TrayArea::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kTrayWindowClass;
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return os::win32_error(GetLastError(), "cannot register the tray window class");
    }
    // A top-level window, never shown: message-only windows miss the taskbar's broadcast.
    window_ = CreateWindowExW(0, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) return os::win32_error(GetLastError(), "cannot create the tray window");
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    // An elevated process hears the taskbar's broadcast only when it lets it through.
    if (taskbar_created_ != 0) ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
    dpi_ = GetDpiForSystem();
    return {};
}

Result<void> TrayArea::show(std::uint32_t tray, const TrayView& view) {
    PERCH_ASSERT_UI_THREAD();
    if (window_ == nullptr) PERCH_TRY(create_window());
    // Everything new is made first: a failure leaves the icon as it was.
    HICON handle = nullptr;
    if (view.icon) {
        PERCH_TRY(validate_icon(*view.icon));
        const auto size = static_cast<std::uint32_t>(GetSystemMetricsForDpi(SM_CXSMICON, dpi_));
        handle = PERCH_TRY(icon_from_rgba(fit_to_square(*view.icon, size)));
    }
    std::shared_ptr<Menu> menu;
    if (view.menu) {
        menu = std::make_shared<Menu>();
        Result<NativeMenu> built = build_native_menu(*view.menu, MenuForm::popup, menu->ids, menu_icon_size(dpi_));
        if (!built) {
            if (handle != nullptr) DestroyIcon(handle);
            return built.error();
        }
        menu->menu = std::move(built).value();
    }

    const auto existing = icons_.find(tray);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = icon_ids_.id_for(tray);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_STATE;
    data.uCallbackMessage = kTrayIconMessage;
    data.hIcon = handle;
    const std::wstring tip = tooltip_text(view.tooltip.value_or(""), std::size(data.szTip));
    std::memcpy(data.szTip, tip.c_str(), (tip.size() + 1) * sizeof(wchar_t));
    data.dwState = view.visible ? 0 : NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
    // An icon the notification area lost (Explorer restarted before we heard of it) is added again.
    const bool was_added = existing != icons_.end() && existing->second.added;
    const bool shown = (was_added && notify_(NIM_MODIFY, &data)) || add(data);
    if (!shown && was_added) {
        const Error error = refused("NIM_MODIFY and NIM_ADD");
        if (handle != nullptr) DestroyIcon(handle);
        return error;
    }
    if (!shown) {
        // No notification area yet (Explorer not started, as at logon): the
        // icon is kept and added when the taskbar says it has started.
        os::write_standard_error("[perch] " + refused("NIM_ADD").message + "; the icon is added once the taskbar starts\n");
    }
    Icon& icon = icons_[tray];
    icon.view = view;
    icon.added = shown;
    if (icon.icon != nullptr) DestroyIcon(icon.icon);  // the notification area keeps a copy of what it shows
    icon.data = data;
    icon.icon = handle;
    icon.menu = std::move(menu);
    icon.menu_on_left_click = view.menu_on_left_click;
    return {};
}

void TrayArea::remove(std::uint32_t tray) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = icons_.find(tray);
    if (found == icons_.end()) return;
    KillTimer(window_, found->second.data.uID);
    notify_(NIM_DELETE, &found->second.data);
    if (found->second.icon != nullptr) DestroyIcon(found->second.icon);
    icons_.erase(found);
    icon_ids_.forget(tray);
}

void TrayArea::add_all_again() {
    for (auto& [tray, icon] : icons_) icon.added = add(icon.data);
}

void TrayArea::dpi_changed(UINT dpi) {
    if (dpi == 0 || dpi == dpi_) return;
    dpi_ = dpi;
    std::vector<std::uint32_t> trays;
    for (const auto& [tray, icon] : icons_) trays.push_back(tray);
    for (const std::uint32_t tray : trays) {
        const TrayView view = icons_.at(tray).view;
        if (const Result<void> shown = show(tray, view); !shown) {
            os::write_standard_error("[perch] a tray icon keeps its old size after a DPI change: " + shown.error().message +
                                     "\n");
        }
    }
}

LRESULT CALLBACK TrayArea::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (auto* area = reinterpret_cast<TrayArea*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return guarded("a tray icon message", [&] { return area->handle(message, wparam, lparam); }, LRESULT{0});
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT TrayArea::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTrayIconMessage) {
        // NOTIFYICON_VERSION_4: the event and our icon id in lParam, the
        // position on the screen in wParam. The older form carries the id in
        // wParam and the event alone in lParam (our ids are never 0).
        if (HIWORD(lparam) != 0) {
            on_icon_message(LOWORD(lparam), HIWORD(lparam), {GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
        } else {
            const DWORD position = GetMessagePos();
            on_icon_message(static_cast<UINT>(lparam), static_cast<UINT>(wparam), {GET_X_LPARAM(position), GET_Y_LPARAM(position)});
        }
        return 0;
    }
    if (message == WM_TIMER) {
        check_pointer(static_cast<UINT>(wparam));
        return 0;
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        add_all_again();
        return 0;
    }
    // A window of a process aware of each monitor's DPI is told of a new DPI
    // with WM_DPICHANGED; a change of the system's scale comes as a setting change.
    if (message == WM_DPICHANGED) {
        dpi_changed(HIWORD(wparam));
        return 0;
    }
    if (message == WM_SETTINGCHANGE) dpi_changed(GetDpiForWindow(window_));
    return DefWindowProcW(window_, message, wparam, lparam);
}

void TrayArea::on_icon_message(UINT event, UINT icon_id, POINT at) {
    const std::optional<std::uint32_t> tray = icon_ids_.key_of(icon_id);
    if (!tray || !icons_.contains(*tray)) return;
    if (const std::optional<TrayEvent> click = tray_event(event, at)) {
        events_.on_tray_event(*tray, *click);
        return;
    }
    if (event == WM_MOUSEMOVE) return pointer_moved(*tray, icons_.at(*tray), at);
    const bool left_select = event == NIN_SELECT || event == NIN_KEYSELECT;
    if (event == WM_CONTEXTMENU || (left_select && icons_.at(*tray).menu_on_left_click)) open_menu(*tray, at);
}

void TrayArea::pointer_moved(std::uint32_t tray, Icon& icon, POINT at) {
    const bool entered = !icon.hovered_at;
    icon.hovered_at = at;
    if (entered) {
        SetTimer(window_, icon.data.uID, kHoverCheckMs, nullptr);
        events_.on_tray_event(tray, {TrayEvent::Kind::enter, TrayEvent::Button::left, TrayEvent::ButtonState::up, at.x, at.y});
    }
    events_.on_tray_event(tray, {TrayEvent::Kind::move, TrayEvent::Button::left, TrayEvent::ButtonState::up, at.x, at.y});
}

void TrayArea::check_pointer(UINT icon_id) {
    const std::optional<std::uint32_t> tray = icon_ids_.key_of(icon_id);
    const auto found = tray ? icons_.find(*tray) : icons_.end();
    if (found == icons_.end() || !found->second.hovered_at) {
        KillTimer(window_, icon_id);
        return;
    }
    Icon& icon = found->second;
    // Where the icon is; a notification area that does not say is taken to
    // hold it in a small-icon square around where the pointer last moved.
    NOTIFYICONIDENTIFIER identifier{};
    identifier.cbSize = sizeof(identifier);
    identifier.hWnd = window_;
    identifier.uID = icon_id;
    RECT area{};
    if (FAILED(Shell_NotifyIconGetRect(&identifier, &area))) {
        const int side = GetSystemMetricsForDpi(SM_CXSMICON, dpi_);
        area = {icon.hovered_at->x - side, icon.hovered_at->y - side, icon.hovered_at->x + side, icon.hovered_at->y + side};
    }
    POINT pointer{};
    if (GetCursorPos(&pointer) && PtInRect(&area, pointer)) return;
    KillTimer(window_, icon_id);
    icon.hovered_at.reset();
    events_.on_tray_event(*tray, {TrayEvent::Kind::leave, TrayEvent::Button::left, TrayEvent::ButtonState::up, pointer.x, pointer.y});
}

void TrayArea::open_menu(std::uint32_t tray, POINT at) {
    const std::shared_ptr<Menu> menu = icons_.at(tray).menu;
    if (!menu) return;
    const std::optional<std::uint32_t> key = track_popup_menu(window_, menu->menu, menu->ids, at);
    // The menu done, focus goes back to the notification area rather than
    // staying with our hidden window (documented with NIM_SETFOCUS).
    if (const auto found = icons_.find(tray); found != icons_.end()) notify_(NIM_SETFOCUS, &found->second.data);
    if (key) events_.on_menu_item_activated(0, *key);
}

Result<void> Win32Backend::show_tray_on_ui_thread(std::uint32_t tray, const TrayView& view) {
    PERCH_ASSERT_UI_THREAD();
    // The icons went first at the end of the session; none comes back while the windows close.
    if (session_ended_) return Error{ErrorKind::refused, "Windows is ending the session: no icon is added"};
    if (!trays_) trays_ = std::make_unique<TrayArea>(*events_);
    return trays_->show(tray, view);
}

void Win32Backend::remove_tray_on_ui_thread(std::uint32_t tray) {
    PERCH_ASSERT_UI_THREAD();
    if (trays_) trays_->remove(tray);
}

}  // namespace perch::win32
