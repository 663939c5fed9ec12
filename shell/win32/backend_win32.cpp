/*
 * Runs the program's native windows on Windows: one thread creates them, pumps their messages and
 * hands what happens to the shell's event sink. Each window lives in a map under a number that is
 * also stored in the window itself, so a message finds its entry by number, and a number no longer
 * in the map falls through to the default handling. Work from elsewhere arrives through a locked
 * queue drained by a hidden task window on the same thread. Initialization has to come first, then
 * windows, then the loop; the destructor takes things down roughly in reverse. Starting an engine
 * or waiting on one pumps messages too, so handlers can run, and windows can go, in the middle of
 * a call.
 */
#include "shell/win32/backend_win32.h"

#include <algorithm>
#include <cmath>

#include "os/os_error.h"
#include "os/standard_error.h"
#include "os/wide_text.h"
#include "shell/base/ui_thread.h"
#include "shell/win32/guard_win32.h"
#include "shell/win32/icon_win32.h"
#include "shell/win32/window_geometry_win32.h"

namespace perch {

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<win32::Win32Backend>(); }

namespace win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"KestroPosWindow";
constexpr wchar_t kHostClass[] = L"KestroPosWebViewHost";
constexpr wchar_t kTaskClass[] = L"KestroPosTasks";
constexpr UINT kRunTasks = WM_APP + 1;

// The window procedure finds its backend through the one backend of the process.
Win32Backend* g_backend = nullptr;

const wchar_t* const kNoRuntime = L"Could not find the webview runtime, make sure it is installed";

// Per-monitor DPI awareness, before any window exists: the second version
// where the system has it, else the first. A process whose manifest already
// chose its awareness is refused the change, which is fine; a system that
// offers neither scales the window itself, which is said on standard error.
void become_dpi_aware() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    // Looked up at run time: a direct import would keep the program from starting on a system
    // whose user32.dll lacks the function.
    HMODULE user = GetModuleHandleW(L"user32.dll");
    const auto set = user != nullptr ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                                           GetProcAddress(user, "SetProcessDpiAwarenessContext")))
                                     : nullptr;
    if (set == nullptr) return;  // older than Windows 10 1703: the system's scaling applies
    DWORD code = 0;
    for (DPI_AWARENESS_CONTEXT context : {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE}) {
        if (set(context)) return;
        // Read at once, before another call can replace it. After both attempts fail, the message
        // below reports the code of the second.
        code = GetLastError();
        if (code == ERROR_ACCESS_DENIED) return;
    }
    os::write_standard_error("[perch] the window is scaled by the system: per-monitor DPI awareness was refused: " +
                             os::win32_error_text(code) + "\n");
}

}  // namespace

namespace {

// Classes belong to the process and nothing here unregisters them, so a second backend finds the
// names taken. That counts as success, and the error code is read only when the registration
// itself returned 0.
bool register_class(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = background;
    window_class.lpszClassName = name;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Call this straight after the call that failed, since a Win32 call in between may overwrite the
// thread's error code.
Error last_error(const std::string& what) { return os::win32_error(GetLastError(), what); }

}  // namespace

// Runs a nested message loop, so window procedures and posted tasks go on while the caller waits.
// The limit is looked at only when the queue is empty, and `done` is asked once more before a
// timeout is reported.
PumpOutcome pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit, QuitRequest on_quit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<int> held_quit;
    const auto finish = [&held_quit](PumpOutcome outcome) {
        // PeekMessageW with PM_REMOVE took WM_QUIT off the queue. Without posting it again, the
        // outer GetMessageW loop would never hear of it and would go on running.
        if (held_quit) PostQuitMessage(*held_quit);  // for the real loop, once the wait is over
        return outcome;
    };
    MSG message;
    while (!done()) {
        // `done` is asked before each message, so nothing more is dispatched once the condition
        // holds; the remaining messages stay for the caller's loop.
        while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                held_quit = static_cast<int>(message.wParam);
                if (on_quit == QuitRequest::ends_the_wait) return finish(PumpOutcome::quit);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) break;
        // The cast drops fractions: with 0.7 ms left the count is 0 and the wait ends as timed
        // out. Leaving at 0 or below also keeps a negative count from becoming a huge DWORD.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return finish(PumpOutcome::timed_out);
        // MWMO_INPUTAVAILABLE makes this return for input that is already queued; without it the
        // wait could sleep on messages an earlier peek had seen but not removed. A condition that
        // changes without a message is noticed at the latest when the time runs out.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return finish(PumpOutcome::done);
}

Win32Backend::~Win32Backend() {
    trays_.reset();
    for (auto& [id, native] : windows_) {
        // With the number cleared, the WM_DESTROY sent by DestroyWindow goes to the default
        // procedure. Otherwise handle() would erase the entry from the map this loop is walking,
        // and report the window to the event sink.
        SetWindowLongPtrW(native.window, GWLP_USERDATA, 0);
        detach_menu_bar(native);
        close_webview(id, native);
        DestroyWindow(native.window);
        if (native.icon != nullptr) DestroyIcon(native.icon);
    }
    // The COM pointers in the windows and browser processes are released here, while the loader's
    // module is still loaded and COM still runs. Moving this below FreeLibrary or OleUninitialize
    // would release them too late.
    windows_.clear();
    browser_processes_.clear();
    // Tasks never run hold engine objects: they go while the engine and COM are still there.
    {
        const std::lock_guard lock(tasks_mutex_);
        tasks_.clear();
    }
    // Its callback captures this backend, so it goes before the rest of the object does.
    network_watch_.reset();
    if (task_window_ != nullptr) DestroyWindow(task_window_);
    if (loader_) FreeLibrary(loader_->module);
    // Only a successful OleInitialize may be balanced, hence the flag; the destructor also runs
    // after an initialize that failed early.
    if (com_initialized_) OleUninitialize();
    if (g_backend == this) g_backend = nullptr;
}

// Must run on the thread that will own the windows and run the loop. It returns at the first
// failure and leaves what was already set up to the destructor, which checks each part before
// undoing it.
Result<void> Win32Backend::initialize(BackendEvents& events, std::span<const std::string_view> protocols,
                                      const ProfileLocation& profile) {
    events_ = &events;
    g_backend = this;
    protocols_.assign(protocols.begin(), protocols.end());
    identifier_ = profile.identifier;
    become_dpi_aware();
    // The engine and its callbacks live in a single-threaded apartment on this
    // thread; OLE on top of it, because the drop target needs it.
    const HRESULT com = OleInitialize(nullptr);
    if (FAILED(com)) return os::hresult_error(com, "COM could not start");
    com_initialized_ = true;
    // Windows takes a system colour as a class brush when it is given as the index plus one, so
    // that no colour is mistaken for a null brush.
    if (!register_class(kWindowClass, &Win32Backend::window_procedure, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)) ||
        !register_class(kHostClass, &DefWindowProcW, nullptr) ||
        !register_class(kTaskClass, &Win32Backend::task_procedure, nullptr)) {
        return last_error("cannot register the window classes");
    }
    // Without WS_VISIBLE it never shows. It is an ordinary top-level window and not a message-only
    // one, because message-only windows receive no broadcasts and would miss the end of the
    // session.
    task_window_ = CreateWindowExW(0, kTaskClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (task_window_ == nullptr) return last_error("cannot create the task window");
    // Messages sent during the creation came before this and found a null pointer, which
    // task_procedure checks for.
    SetWindowLongPtrW(task_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    network_watch_ = std::make_unique<NetworkWatch>([this](bool available) { on_network_changed(available); });

    // The runtime check: the loader beside the program, asked for the installed version.
    loader_ = load_webview2_loader();
    // A missing runtime does not fail the initialization. It is remembered here, and each attempt
    // to create a window then shows the dialog and returns not_found.
    runtime_available_ = loader_ && installed_runtime_version(*loader_).has_value();
    return {};
}

// Builds the window hidden, puts it in the map, starts the engine and only then shows it. The
// order matters, because messages can arrive from the first CreateWindowExW on and the engine's
// start pumps more of them.
Result<WindowId> Win32Backend::create_window_on_ui_thread(const WindowSpec& spec, const Image* icon,
                                                         const std::string& start_url,
                                                         const std::vector<std::string>& scripts) {
    PERCH_ASSERT_UI_THREAD();
    // Whatever asks while the windows close (a handler of their close request):
    // a window opened now would hold the end for its engine's start.
    if (session_ended_) return Error{ErrorKind::refused, "Windows is ending the session: no window opens"};
    if (!runtime_available_) {
        show_missing_runtime_dialog();
        return Error{ErrorKind::not_found, os::narrow(kNoRuntime)};
    }
    // Numbers start at 1, so 0 in the window's user data can mean that it has no entry. An attempt
    // that fails later still uses up its number.
    const WindowId id = next_id_++;
    NativeWindow native;
    native.min_width = spec.minWidth;
    native.min_height = spec.minHeight;
    native.max_width = spec.maxWidth;
    native.max_height = spec.maxHeight;
    native.maximizable = spec.maximizable;
    native.minimizable = spec.minimizable;
    native.closable = spec.closable;
    native.always_on_top = spec.alwaysOnTop;
    native.use_https = spec.useHttpsScheme;

    DWORD style = spec.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_CLIPCHILDREN;
    // A decorated window that is not resizable loses both its sizing border and its maximize box,
    // even when the spec says maximizable. For an undecorated one these lines change nothing, as
    // WS_POPUP carries none of the bits.
    if (!spec.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (!spec.maximizable || !spec.resizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    if (!spec.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    DWORD extended = 0;
    if (spec.alwaysOnTop) extended |= WS_EX_TOPMOST;
    if (spec.skipTaskbar) extended |= WS_EX_TOOLWINDOW;

    native.window = CreateWindowExW(extended, kWindowClass, os::wide(spec.title).c_str(), style | WS_CLIPCHILDREN,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    if (native.window == nullptr) return last_error("cannot create the window");
    // Greys the close entry of the system menu, and the title bar's button with it. A WM_CLOSE
    // that comes by another way is dropped in handle().
    if (!spec.closable) EnableMenuItem(GetSystemMenu(native.window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    place_window(native.window, spec);
    if (icon != nullptr) {
        Result<HICON> created = icon_from_rgba(*icon);
        if (!created) {
            DestroyWindow(native.window);
            return created.error();
        }
        // WM_SETICON does not take ownership: the handle serves as both the big and the small icon
        // and stays this entry's to destroy.
        native.icon = created.value();
        SendMessageW(native.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(native.icon));
        SendMessageW(native.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(native.icon));
    }
    // The error was built inside create_host, so the DestroyWindow below cannot disturb its code.
    if (auto host = create_host(native); !host) {
        DestroyWindow(native.window);
        return host.error();
    }
    native.spec = spec;
    native.scripts = scripts;
    native.start_url = start_url;
    // The move into the map comes before recovery and close are made, because both are given a
    // reference to the entry. A std::map keeps that reference valid while other windows come and
    // go.
    auto [entry, inserted] = windows_.emplace(id, std::move(native));
    entry->second.recovery = std::make_unique<WindowRecovery>(static_cast<RecoveryWindowOwner&>(*this), *events_, id,
                                                              entry->second, start_url);
    entry->second.close = std::make_shared<WindowCloseWin32>(*this, *events_, id, entry->second);
    // From here on messages reach handle(), which uses `recovery` and `close` without checking for
    // null, so both must be set before this line.
    SetWindowLongPtrW(entry->second.window, GWLP_USERDATA, static_cast<LONG_PTR>(id));
    // The host was created 0 by 0, and size messages up to now went to the default procedure, so
    // it gets its first real size here.
    resize_webview(entry->second);

    // Creating the engine pumps messages: the window may be closed meanwhile,
    // so it is looked up again afterwards, never reached through `entry`.
    entry->second.close->sequence().engine_starting();
    const Result<void> created = create_webview(id, entry->second, spec, start_url, scripts);
    const auto found = windows_.find(id);
    if (!created) {
        if (found != windows_.end()) {
            // The handle is copied out because the entry is erased before the window is destroyed.
            // The number is cleared first, so the event sink is not told of the end of a window
            // its caller never received.
            HWND window = found->second.window;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            detach_menu_bar(found->second);
            close_webview(id, found->second);
            if (found->second.icon != nullptr) DestroyIcon(found->second.icon);
            windows_.erase(found);
            DestroyWindow(window);
        }
        return created.error();
    }
    NativeWindow& ready = found->second;
    // A close asked for while the engine started is asked for again, now that the page can hear it.
    ready.close->sequence().engine_start_ended();
    if (spec.visible) {
        ShowWindow(ready.window, spec.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        if (spec.focus) SetForegroundWindow(ready.window);
    }
    // Said outright, because a window the spec leaves hidden gets no show message that would tell
    // its recovery.
    ready.recovery->visibility_changed(IsWindowVisible(ready.window) && !IsIconic(ready.window));
    register_for_restart();
    return id;
}

Result<void> Win32Backend::create_host(NativeWindow& native) {
    native.host = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                  native.window, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (native.host == nullptr) return last_error("cannot create the web view's host window");
    return {};
}

// In a client area of 800 by 600 with a notice 40 high, the host sits at y = 40 and measures 800
// by 560. The engine's bounds are 0, 0, 800, 560, since they are relative to the host and not to
// the frame.
void Win32Backend::resize_webview(NativeWindow& native) {
    RECT client{};
    GetClientRect(native.window, &client);
    const int width = client.right - client.left;
    // A notice of the frame takes a strip at the top; the web view goes below it.
    const int notice = native.recovery ? native.recovery->notice().height() : 0;
    if (native.recovery) native.recovery->notice().layout(width);
    if (native.host == nullptr) return;  // the page closed its web view
    // A frame shorter than its notice would give a negative height; it becomes 0.
    const int height = std::max(0, static_cast<int>(client.bottom - client.top) - notice);
    MoveWindow(native.host, 0, notice, width, height, TRUE);
    if (native.controller) {
        RECT bounds{0, 0, width, height};
        native.controller->put_Bounds(bounds);
    }
}

void Win32Backend::notify_moved(NativeWindow& native) {
    if (native.controller) native.controller->NotifyParentWindowPositionChanged();
}

void Win32Backend::focus_webview(NativeWindow& native) {
    if (native.controller) native.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

std::string Win32Backend::window_title_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end()) return {};
    // One more character for the terminator: a title of 4 letters gets a buffer of 5.
    // GetWindowTextW returns the count it copied without the terminator, and the resize cuts the
    // string to that, so an empty title comes out empty.
    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(found->second.window)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(found->second.window, title.data(), static_cast<int>(title.size()))));
    return os::narrow(title);
}

Result<void> Win32Backend::set_window_icon_on_ui_thread(WindowId id, const Image& icon) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end()) return Error{ErrorKind::not_found, "no such window"};
    const HICON created = PERCH_TRY(icon_from_rgba(icon));
    SendMessageW(found->second.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(created));
    SendMessageW(found->second.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(created));
    // The old icon goes only after the window has the new one; the other way round, the window
    // would hold a destroyed handle for a moment.
    if (found->second.icon != nullptr) DestroyIcon(found->second.icon);
    found->second.icon = created;
    return {};
}

// The lock makes this callable from other threads. The task is queued before the message is
// posted, so the message cannot arrive ahead of its task.
void Win32Backend::post_to_ui_thread(std::function<void()> task) {
    {
        const std::lock_guard lock(tasks_mutex_);
        tasks_.push_back(std::move(task));
    }
    PostMessageW(task_window_, kRunTasks, 0, 0);
}

// Takes the whole queue at once, so three quick posts may all run on the first message while the
// other two find nothing.
void Win32Backend::run_posted_tasks() {
    std::deque<std::function<void()>> tasks;
    {
        const std::lock_guard lock(tasks_mutex_);
        // Swapped out so that the tasks run without the lock: a task may post another one without
        // blocking on the mutex, and that one waits for its own message.
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) {
        guarded("a task on the UI thread", [&] {
            task();
            return 0;
        }, 0);
    }
}

LRESULT CALLBACK Win32Backend::task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case kRunTasks:
            if (backend != nullptr) backend->run_posted_tasks();
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;  // the program never holds up the end of a session
        case WM_ENDSESSION:
            // FALSE means the end of the session was called off after the query. When it is TRUE,
            // Windows may end the process as soon as this returns, so the work is done here and
            // not posted.
            if (backend != nullptr && wparam != FALSE) {
                run_guarded("the end of the session", [backend] { backend->end_session(); });
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

int Win32Backend::run_event_loop(std::function<void()> at_start) {
    // Queued, not called, so it runs from inside the loop, where a request to quit is picked up
    // like a later one.
    post_to_ui_thread(std::move(at_start));
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (notice_takes_key(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (!session_ended_) withdraw_restart_registration();
    wait_for_browser_processes();
    return exit_code_;
}

// Asked before TranslateMessage, so a key the notice takes produces no character message and never
// reaches the page. The first window whose notice takes the key ends the search.
bool Win32Backend::notice_takes_key(MSG& message) {
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST) return false;
    for (auto& [id, native] : windows_) {
        if (native.recovery && native.recovery->notice().take_key(message)) return true;
    }
    return false;
}

void Win32Backend::quit_on_ui_thread(int exit_code) {
    PERCH_ASSERT_UI_THREAD();
    // Kept in the member because that is what the loop returns; the code inside WM_QUIT is not
    // read there.
    exit_code_ = exit_code;
    PostQuitMessage(exit_code);
}

LRESULT CALLBACK Win32Backend::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto id = static_cast<WindowId>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (g_backend != nullptr && id != 0) {
        const auto found = g_backend->windows_.find(id);
        if (found != g_backend->windows_.end()) {
            return guarded("a window message", [&] { return g_backend->handle(id, found->second, message, wparam, lparam); },
                           LRESULT{0});
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Returning means the message is dealt with, while a break passes it on to the default procedure.
// Some cases can erase the map entry behind `native`, and those must return without touching it
// again.
LRESULT Win32Backend::handle(WindowId id, NativeWindow& native, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            resize_webview(native);
            native.recovery->visibility_changed(wparam != SIZE_MINIMIZED && IsWindowVisible(native.window));
            // A minimized window reports a size of 0 by 0, which is not passed on as a resize.
            if (wparam != SIZE_MINIMIZED) {
                events_->on_window_event(id, {WindowEvent::Kind::resized, {}, {LOWORD(lparam), HIWORD(lparam)}});
            }
            return 0;
        case WM_MOVE: {
            notify_moved(native);
            RECT frame{};
            // The message's own coordinates are those of the client area; the event carries the
            // position of the outer frame.
            GetWindowRect(native.window, &frame);
            events_->on_window_event(id, {WindowEvent::Kind::moved, {frame.left, frame.top}, {}});
            return 0;
        }
        case WM_MOVING:
            notify_moved(native);
            break;
        case WM_ACTIVATE:
            events_->on_window_event(
                id, {LOWORD(wparam) == WA_INACTIVE ? WindowEvent::Kind::blurred : WindowEvent::Kind::focused, {}, {}});
            // The page keeps the keyboard: the default handling would give it to the frame.
            if (LOWORD(wparam) != WA_INACTIVE && native.controller && !IsIconic(native.window)) {
                focus_webview(native);
                return 0;
            }
            break;
        case WM_SETFOCUS:
            if (native.controller) {
                focus_webview(native);
                return 0;
            }
            break;
        case WM_SHOWWINDOW:
            // This message comes before the change takes effect, so `wparam` is used:
            // IsWindowVisible would still give the old state.
            native.recovery->visibility_changed(wparam != FALSE && !IsIconic(native.window));
            break;
        case DM_GETDEFID:
            // Enter in the frame's notice (IsDialogMessage asks the frame as it
            // would a dialog) chooses the choice with the keyboard, never IDOK,
            // which would come as the menu command 1.
            if (native.recovery->notice().shown()) {
                return MAKELRESULT(native.recovery->notice().focused_command(), DC_HASDEFID);
            }
            break;
        case WM_GETMINMAXINFO:
            apply_size_limits(native, *reinterpret_cast<MINMAXINFO*>(lparam));
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // Windows suggests a rectangle scaled for the new DPI, and the window takes it first,
            // so that the client size read below for the event is the new one.
            SetWindowPos(native.window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            resize_webview(native);
            menu_bar_dpi_changed(native, HIWORD(wparam));
            notify_moved(native);
            WindowEvent event{WindowEvent::Kind::scale_changed, {}, client_size(native.window)};
            // 96 DPI is a scale of 1, so 144 gives 1.5.
            event.scale_factor = HIWORD(wparam) / 96.0;
            events_->on_window_event(id, event);
            return 0;
        }
        case WM_SETTINGCHANGE:
            // The message covers many settings and may come without a name; this name marks a
            // change of the system's colours, light and dark mode included.
            if (lparam != 0 && lstrcmpW(reinterpret_cast<LPCWSTR>(lparam), L"ImmersiveColorSet") == 0) {
                WindowEvent event{WindowEvent::Kind::theme_changed, {}, {}};
                event.theme = system_theme();
                events_->on_window_event(id, event);
            }
            break;
        case WM_TIMER:
            if (native.recovery->take_timer(wparam)) return 0;
            if (wparam == WindowCloseWin32::kGraceTimer) {
                // A window timer repeats until it is killed, and it must be killed while the
                // window surely still exists.
                KillTimer(native.window, wparam);
                native.close->sequence().grace_ended();  // `native` may be gone from here on
                return 0;
            }
            break;
        case WM_QUERYENDSESSION:
            return TRUE;  // the program never holds up the end of a session
        case WM_ENDSESSION:
            // The window is gone once this returns: `native` is not used after it.
            if (wparam != FALSE) end_session();
            return 0;
        case WM_CLOSE:
            // A window that may not close swallows the message too: the default procedure would
            // destroy it.
            if (native.closable) native.close->sequence().request();  // `native` may be gone from here on
            return 0;
        case WM_COMMAND:
            // BN_CLICKED is 0 as well, so the high word alone cannot tell a menu from a button.
            // The control's handle in `lparam` does: it is null for a menu.
            if (HIWORD(wparam) == 0 && lparam == 0) {  // a menu's, not a control's
                on_menu_command(id, native, LOWORD(wparam));
                return 0;
            }
            if (HIWORD(wparam) == BN_CLICKED && lparam != 0) {  // a button of the frame's notice
                native.recovery->notice_command(LOWORD(wparam));
                return 0;
            }
            break;
        case WM_ENTERMENULOOP:
        case WM_EXITMENULOOP:
            menu_loop_changed(id, native, message == WM_ENTERMENULOOP);
            break;
        case WM_DESTROY: {
            native.recovery->notice().hide();
            close_webview(id, native);
            if (native.icon != nullptr) DestroyIcon(native.icon);
            // What Windows still sends to this handle, WM_NCDESTROY among it, now goes to the
            // default procedure instead of looking for the entry.
            SetWindowLongPtrW(native.window, GWLP_USERDATA, 0);
            detach_menu_bar(native);
            windows_.erase(id);  // `native` is gone from here on
            // Told last, when the map no longer holds the window, so a listener that asks about it
            // finds it gone.
            events_->on_window_destroyed(id);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(native.window, message, wparam, lparam);
}

}  // namespace win32
}  // namespace perch
