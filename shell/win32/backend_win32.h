#pragma once

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/base/ui_thread.h"
#include "shell/platform/backend.h"
#include "shell/recovery/recovery.h"
#include "shell/recovery/recovery_page.h"
#include "shell/win32/com.h"
#include "shell/win32/loader_win32.h"
#include "shell/win32/menu_bar_win32.h"
#include "shell/win32/network_watch_win32.h"
#include "shell/win32/recovery_win32.h"
#include "shell/win32/shutdown_reason_win32.h"
#include "shell/win32/tray_win32.h"
#include "shell/win32/window_close_win32.h"

namespace perch::win32 {

class DropTarget;

struct NativeWindow {
    HWND window = nullptr;
    HWND host = nullptr;  // the web view's own child window
    Com<ICoreWebView2Controller> controller;
    Com<ICoreWebView2> webview;
    Com<ICoreWebView2Environment> environment;
    HICON icon = nullptr;
    DropTarget* drop_target = nullptr;
    WindowMenuBar menu_bar;
    // Size limits in logical pixels, applied at the window's current DPI.
    std::optional<double> min_width, min_height, max_width, max_height;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool always_on_top = false;
    bool use_https = false;
    std::shared_ptr<WindowCloseWin32> close;  // how the window goes when it is asked to close
    // Made with the window; kept through re-creations of its engine.
    std::unique_ptr<WindowRecovery> recovery;
    // What the engine was made from, to make it again after its browser process exits.
    std::optional<WindowSpec> spec;
    std::vector<std::string> scripts;
    std::string start_url;
    std::string current_url;  // the last address a load finished at
};

struct BodyRead;
class HeldRequest;

// Win32 windows with a WebView2 engine. All state lives on the UI (main) thread.
class Win32Backend final : public Backend, private RecoveryWindowOwner {
public:
    // How long the engine may take to create its environment, and then its
    // controller, before the window's creation fails.
    static constexpr std::chrono::milliseconds kEngineStartLimit{60000};
    // How long the end of the program waits for the engine's browser processes to exit.
    static constexpr std::chrono::milliseconds kBrowserExitLimit{3000};
    // How long the end of a Windows session waits for the pages to hear of
    // their windows' close (the close button's grace, and a little more).
    static constexpr std::chrono::milliseconds kSessionEndCloseLimit{1200};

    // How the program asks Windows to start it again after a crash, a hang or
    // an update's restart: RegisterApplicationRestart, unless a test stands in
    // (Wine's own does nothing).
    using RestartRegistration = HRESULT(WINAPI*)(PCWSTR command_line, DWORD flags);
    // How it takes that back when it ends in the ordinary way: UnregisterApplicationRestart.
    using RestartWithdrawal = HRESULT(WINAPI*)();

    explicit Win32Backend(std::chrono::milliseconds engine_start_limit = kEngineStartLimit,
                          RestartRegistration register_restart = &RegisterApplicationRestart,
                          RestartWithdrawal withdraw_restart = &UnregisterApplicationRestart,
                          ShutdownReasonCalls shutdown_reason_calls = {})
        : engine_start_limit_(engine_start_limit),
          register_restart_(register_restart),
          withdraw_restart_(withdraw_restart),
          shutdown_reason_calls_(shutdown_reason_calls) {}
    ~Win32Backend() override;

    Result<void> initialize(BackendEvents& events, std::span<const std::string_view> protocols,
                            const ProfileLocation& profile) override;
    ProtocolUrlForm url_form() const override { return ProtocolUrlForm::localhost_host; }
    // WebView2's web messages have no reply: replies are evaluated as scripts.
    bool channel_replies() const override { return false; }
    // The engine runs cut, copy and paste only from the page's own user
    // gestures, never from a script the host runs (and we keep DevTools off).
    bool runs_edit_command(EditCommand command) const override {
        return command != EditCommand::cut && command != EditCommand::copy && command != EditCommand::paste;
    }
    Result<WindowId> create_window_on_ui_thread(const WindowSpec& spec, const Image* icon,
                                               const std::string& start_url,
                                               const std::vector<std::string>& scripts) override;
    void evaluate_script_on_ui_thread(WindowId window, const std::string& script) override;
    std::string window_title_on_ui_thread(WindowId window) override;
    std::optional<WindowState> window_state_on_ui_thread(WindowId window) override;
    std::vector<Monitor> monitors_on_ui_thread() override;
    std::optional<Monitor> window_monitor_on_ui_thread(WindowId window) override;
    std::optional<PhysicalPosition> cursor_position_on_ui_thread() override;
    void toggle_maximize_on_ui_thread(WindowId window) override;
    std::optional<WebviewBounds> webview_bounds_on_ui_thread(WindowId window) override;
    void post_to_ui_thread(std::function<void()> task) override;
    Result<void> set_window_icon_on_ui_thread(WindowId window, const Image& icon) override;
    void run_edit_command_on_ui_thread(WindowId window, EditCommand command) override;
    void minimize_on_ui_thread(WindowId window) override;
    void request_close_on_ui_thread(WindowId window) override;
    Result<void> set_window_menu_on_ui_thread(WindowId window, const MenuView* menu) override;
    Result<void> popup_menu_on_ui_thread(WindowId window, const MenuView& menu, std::optional<Position> at) override;
    Result<void> show_tray_on_ui_thread(std::uint32_t tray, const TrayView& view) override;
    void remove_tray_on_ui_thread(std::uint32_t tray) override;
    int run_event_loop(std::function<void()> at_start) override;
    void quit_on_ui_thread(int exit_code) override;
    bool session_ending() const override {
        PERCH_ASSERT_UI_THREAD();
        return session_ended_;
    }

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(WindowId id, NativeWindow& native, UINT message, WPARAM wparam, LPARAM lparam);
    void run_posted_tasks();
    // A key for a button of a window's notice: Tab moves between its choices.
    bool notice_takes_key(MSG& message);
    // session_end_win32.cpp: Windows ends the session (sign-out, shutdown,
    // restart) or Restart Manager asks the program to end for an installer.
    // Closes every window as its close button does, waits a bounded time for
    // the engine to store what the pages left, removes the notification-area
    // icons and returns; told again (another top-level window), it returns
    // only once that same end is over.
    void end_session();
    // The first window told: the shutdown screen's reason, the icons gone, every window asked to close.
    void begin_session_end();
    // The program is up: Windows may start it again after a crash, a hang or an update.
    void register_for_restart();
    // The program ends in the ordinary way: Windows is not to start it again.
    void withdraw_restart_registration();
    void resize_webview(NativeWindow& native);
    // Tells the engine its window moved, so its pop-ups open in the right place.
    void notify_moved(NativeWindow& native);
    void focus_webview(NativeWindow& native);

    // webview_win32.cpp: the engine inside one window.
    Result<void> create_webview(WindowId id, NativeWindow& native, const WindowSpec& spec,
                                const std::string& start_url, const std::vector<std::string>& scripts);
    Result<void> apply_settings(ICoreWebView2* webview, const WindowSpec& spec);
    Result<void> take_external_drops(WindowId id, NativeWindow& native);
    void cover_engine_windows(NativeWindow& native);
    Result<void> serve_protocols(WindowId id, NativeWindow& native);
    Result<void> watch_engine(WindowId id, NativeWindow& native);
    // New documents (what the last one held is released) and the keys of the window's menu.
    Result<void> watch_page(WindowId id, NativeWindow& native);

    // menu_bar_win32.cpp: the window's menu bar.
    // Builds `view` (none: no bar) with icons for `dpi` and shows it, or keeps it
    // waiting while a menu of the window is open.
    Result<void> build_menu_bar(NativeWindow& native, const MenuView* view, UINT dpi);
    Result<void> install_menu_bar(NativeWindow& native, std::optional<NativeMenu> menu);
    // The window now has `dpi`: its bar's icons are made again at that size.
    void menu_bar_dpi_changed(NativeWindow& native, UINT dpi);
    // Takes the bar off the window and destroys it, before the window goes.
    void detach_menu_bar(NativeWindow& native);
    void menu_loop_changed(WindowId id, NativeWindow& native, bool entered);
    void on_menu_command(WindowId id, NativeWindow& native, UINT command);
    // A key the page did not take: an accelerator of the bar chooses its entry.
    void on_accelerator_key(WindowId id, NativeWindow& native, ICoreWebView2AcceleratorKeyPressedEventArgs* args);

    // recovery_owner_win32.cpp: the backend's part in its windows' recovery (RecoveryWindowOwner).
    void lay_out_frame(NativeWindow& native) override { resize_webview(native); }
    void run_soon(std::function<void()> task) override { post_to_ui_thread(std::move(task)); }
    // Makes the window's engine again, in the same window, after its browser process exited.
    void remake_engine(WindowId id) override;
    Result<void> create_host(NativeWindow& native);
    // The environment's browser process exited (its BrowserProcessExited event): each window's recovery hears of it.
    void on_browser_process_exited(ICoreWebView2Environment* environment);
    // The system says whether the internet can be reached.
    void on_network_changed(bool available);
    // Whether `url` is one of the shell's own protocols, which the shell always answers.
    bool is_own_protocol(const std::string& url) const;
    void on_resource_requested(WindowId id, NativeWindow& native, ICoreWebView2WebResourceRequestedEventArgs* args);
    // Reads one part of the body whose turn it is, and posts the next turn while bodies are left.
    void read_next_body_part();
    // Cancels a navigation the shell core refuses (a page of another origin going to the shell's own);
    // true when it goes ahead.
    bool decide_navigation(WindowId id, ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args);
    void close_webview(WindowId id, NativeWindow& native);

    // Keeps the environment until its browser process has exited (the engine
    // lets go of the profile folder only then), when the runtime tells.
    void watch_browser_process(const Com<ICoreWebView2Environment>& environment);
    // At exit: closes every engine and waits, at most `limit`, for their browser processes.
    void wait_for_browser_processes(std::chrono::milliseconds limit = kBrowserExitLimit);

    struct BrowserProcess {
        Com<ICoreWebView2Environment> environment;
        std::shared_ptr<bool> exited;
    };

    std::chrono::milliseconds engine_start_limit_;
    RestartRegistration register_restart_;
    RestartWithdrawal withdraw_restart_;
    ShutdownReasonCalls shutdown_reason_calls_;
    bool registered_for_restart_ = false;
    bool session_ended_ = false;
    // When the end of the session stops waiting for the windows to close, and for the browser processes.
    std::chrono::steady_clock::time_point windows_closed_by_;
    std::optional<std::chrono::steady_clock::time_point> stored_by_;
    std::vector<BrowserProcess> browser_processes_;
    BackendEvents* events_ = nullptr;
    std::vector<std::string> protocols_;
    std::string identifier_;
    std::optional<WebView2Loader> loader_;
    std::unique_ptr<NetworkWatch> network_watch_;
    std::unique_ptr<TrayArea> trays_;  // made with the first tray icon
    bool runtime_available_ = false;
    bool com_initialized_ = false;
    // Hidden and top-level: it runs posted tasks, and Windows tells it of the
    // session's end even while no window of the program is open.
    HWND task_window_ = nullptr;
    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    std::map<WindowId, NativeWindow> windows_;
    // Calls' bodies being read, in turn, one part per task (webview_win32.cpp).
    std::deque<std::shared_ptr<BodyRead>> body_reads_;
    bool body_turn_posted_ = false;
    // The engine's requests of the shell's own protocols not answered yet (webview_win32.cpp).
    std::vector<std::pair<WindowId, std::weak_ptr<HeldRequest>>> held_requests_;
    WindowId next_id_ = 1;
    int exit_code_ = 0;
};

enum class PumpOutcome { done, quit, timed_out };
// What a request to quit the loop does to a wait: ends it, or waits with it
// (the loop still ends once the wait is over).
enum class QuitRequest { ends_the_wait, waits };

// Pumps window messages until `done` holds, the loop is asked to quit (unless
// `on_quit` says the wait goes on), or `limit` has passed.
PumpOutcome pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       QuitRequest on_quit = QuitRequest::ends_the_wait);

}  // namespace perch::win32
