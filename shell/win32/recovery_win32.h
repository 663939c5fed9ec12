#pragma once

// One window's recovery on WebView2: the portable driver (shell/recovery) and
// the host that carries out its actions on this window's engine and frame.

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/platform/backend.h"
#include "shell/recovery/navigation_classifier.h"
#include "shell/recovery/recovery_driver.h"
#include "shell/win32/frame_notice_win32.h"

namespace perch::win32 {

struct NativeWindow;

// The command ids of the notice's buttons (BN_CLICKED to the frame).
inline constexpr UINT kNoticeWait = 0xE101;
inline constexpr UINT kNoticeReload = 0xE102;
inline constexpr UINT kNoticeTryAgain = 0xE103;
inline constexpr UINT kNoticeKeepWaiting = 0xE104;
inline constexpr UINT kNoticeStop = 0xE105;

// How long the wait for a hung page's renderer to end goes on: a renderer
// ended is reported at once, so one not reported by then is taken as not
// ended (the engine is made again).
inline constexpr std::chrono::milliseconds kRendererEndLimit{5000};

// What a window's recovery asks of the backend around it.
class RecoveryWindowOwner {
public:
    // The notice came or went: the web view takes the rest of the frame.
    virtual void lay_out_frame(NativeWindow& native) = 0;
    // Runs `task` from the message loop, outside the engine's event or the timer underway.
    virtual void run_soon(std::function<void()> task) = 0;
    // Makes the window's engine again in the same window (making one pumps messages).
    virtual void remake_engine(WindowId id) = 0;

protected:
    ~RecoveryWindowOwner() = default;
};

// The shell's page, while it stands in for an address: served once, to the
// reload the shell asked for, through a filter that takes that address only.
// (Outside WindowRecovery: clang cannot construct a nested class with member
// initializers in an optional member of the class that encloses it.)
struct ShellPageStandIn {
    std::wstring filter;
    std::string html;
    bool filter_added = false;
    bool served = false;
};

// Keeps one window's till usable on WebView2. It only turns the engine's
// events into the classifier's records and the driver's inputs, and carries
// out the driver's actions on the window: every decision is the driver's.
// Made with the window, after it has its place among the backend's windows,
// and gone with it; kept through re-creations of its engine.
class WindowRecovery final : private RecoveryHost {
public:
    WindowRecovery(RecoveryWindowOwner& owner, BackendEvents& events, WindowId id, NativeWindow& native,
                   const std::string& start_address);
    WindowRecovery(const WindowRecovery&) = delete;
    WindowRecovery& operator=(const WindowRecovery&) = delete;

    FrameNotice& notice() { return notice_; }

    // The engine's events (recovery_events_win32.cpp).
    void navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    // Answers a document request with the shell's page, when it is the one the
    // page waits for; false for any other request.
    bool answer_with_shell_page(const std::string& url, ICoreWebView2WebResourceRequestedEventArgs* args);
    // A store document's request, sent with HTTP `method` (none: the engine did not tell).
    void document_requested(const std::string& url, const std::optional<std::string>& method);
    void content_loading(ICoreWebView2ContentLoadingEventArgs* args);
    void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // The environment's browser process exited (its BrowserProcessExited event).
    void browser_process_exited();

    // The frame's events.
    // True when `timer` is one of recovery's, which it then handles.
    bool take_timer(UINT_PTR timer);
    void notice_command(UINT command);
    // The window is shown, hidden, minimised or restored.
    void visibility_changed(bool visible);
    // The system says whether the internet can be reached.
    void network_changed(bool available);

    // Its engine is made again: the old one's navigations, history and renderer go with it.
    void engine_replaced();
    void engine_started();
    void engine_start_failed();

private:
    // RecoveryHost
    void show_shell_page(const RecoveryPage& shown) override;
    void load_with_get(const std::string& address) override;
    void reload() override;
    void stop_loading() override;
    void end_hung_page() override;
    std::string current_address() const override;
    void start_timer(RecoveryTimer timer, std::chrono::milliseconds delay) override;
    void cancel_timer(RecoveryTimer timer) override;
    void show_notice(Notice notice) override;
    void restart_engine() override;

    // Takes the filter of the shell's page off the engine, if it is on, and forgets the page.
    void drop_page();
    void remove_page_filter();
    // Asks a hung page for an answer; its coming back means the page responds again.
    void probe_responsiveness();
    // Both events of a browser process's exit have come: the driver hears of it once.
    void browser_exit_complete();
    // True when `action` must wait for the end of the hung page's renderer (kept until then).
    bool waits_for_renderer(std::function<void()> action);
    // The renderer's exit came: what waited for it goes ahead.
    void renderer_ended();
    // The renderer could not be ended, or its end did not come within
    // kRendererEndLimit: the engine is made again (`reason` says why).
    void renderer_not_ended(const std::string& reason);

    RecoveryWindowOwner& owner_;
    BackendEvents& events_;
    WindowId id_;
    NativeWindow& native_;
    FrameNotice notice_;
    RecoveryDriver driver_;
    NavigationClassifier classifier_;
    std::optional<ShellPageStandIn> page_;

    bool visible_ = true;
    bool probing_ = false;  // a script is out to learn whether the hung page answers again
    // The hung page's renderer is being ended: what the driver asks next waits
    // for the engine's report of its exit (a load started before would be
    // taken into the dying renderer).
    bool ending_renderer_ = false;
    unsigned renderer_waits_ = 0;  // the number of that wait, so a late answer to an earlier one is known
    std::function<void()> after_renderer_end_;
    // The browser process exited: its failure event came, and its exit event.
    bool browser_failed_ = false;
    bool browser_exited_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // gone with this object; for later answers
};

}  // namespace perch::win32
