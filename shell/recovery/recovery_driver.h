#pragma once

// The one sequence that keeps a window's till working: it takes the engine's
// events, classified by the backend, and answers with what the backend should
// do (show the shell's page, load with GET, reload, a notice, timers). Every
// decision lives here; a backend moves events in and carries actions out.
//
// These promises hold on every path:
//   * a request that carried data (a form sent) is never sent again, never
//     turned into a GET of its address and never stopped, unless the cashier
//     chooses;
//   * a page is never ended unless the cashier chooses "Reload" on the notice
//     that it stopped responding;
//   * nothing retries while the shell's page is on its way, and retries that
//     come at once (network back, a process that ended) are bounded;
//   * once the store answers again, the till ends on the store's page or on a
//     page or notice that waits for the cashier.
//
// All methods run on the UI thread. The host may call back into the driver
// from inside an action (an engine that reports a failure synchronously).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shell/base/ui_thread.h"
#include "shell/recovery/recovery.h"
#include "shell/recovery/recovery_page.h"

namespace perch {

// The timers of one window's recovery; at most one of each is pending.
enum class RecoveryTimer {
    retry,            // the next automatic retry of the store
    load_deadline,    // a top-level load of the store that has had no answer yet
    unresponsive,     // the wait before asking about a page that stopped responding
    engine_restart,   // the next attempt to make the engine again (WebView2)
};

// How a top-level navigation was sent.
enum class RequestMethod {
    get,        // GET or HEAD
    with_body,  // a request that carried data: POST, PUT, …
};

// How a request goes on after a redirect answered with HTTP `status`: 301,
// 302 and 303 go on with GET (as browsers send a form on); 307 and 308 send
// the same method and body to the new address. A status the host could not
// learn (0) is taken to keep the body: a request that may still carry data is
// never sent again by the shell.
RequestMethod method_after_redirect(RequestMethod method, int status);

// Whether an HTTP status says the store's server could not serve the request
// (500–599: the server, or a proxy in front of it, is down or overloaded).
bool is_server_failure(int status);

// The native notices the shell draws in the window's frame, over the page.
enum class Notice {
    none,
    unresponsive,   // "The page isn't responding" — Wait, Reload
    engine_failed,  // the web engine ended again and again, or could not be made again — Try again
    slow_store,     // a request that carried data has had no answer for a while — Keep waiting, Stop
};

enum class NoticeChoice { wait, reload, try_again, keep_waiting, stop };

// What a backend does for the driver, on the UI thread.
class RecoveryHost {
public:
    virtual ~RecoveryHost() = default;
    // Shows the shell's page in place of the current or failed document,
    // attributed to `page.address` (its origin's rights, none), leaving no
    // history entry of its own. The host reports its commit with
    // `shell_page_committed`, and no navigation events for it.
    virtual void show_shell_page(const RecoveryPage& page) = 0;
    // Starts a top-level GET of `address`, as the shell (not the page), in
    // place of the current history entry.
    virtual void load_with_get(const std::string& address) = 0;
    // Loads the current entry again; only asked when it was reached with GET.
    virtual void reload() = 0;
    // Stops the top-level load underway; the engine then reports its failure.
    virtual void stop_loading() = 0;
    // Ends the web process of a page that stopped responding (the cashier chose
    // "Reload"); the end this causes is not reported to the driver.
    virtual void end_hung_page() = 0;
    // The address the page shows now (it may have moved within its document).
    virtual std::string current_address() const = 0;
    virtual void start_timer(RecoveryTimer timer, std::chrono::milliseconds delay) = 0;
    virtual void cancel_timer(RecoveryTimer timer) = 0;
    virtual void show_notice(Notice notice) = 0;
    // Makes the web engine again after its browser process exited (WebView2);
    // the host answers with `engine_started` or `engine_start_failed`.
    virtual void restart_engine() = 0;
};

class RecoveryDriver {
public:
    RecoveryDriver(RecoveryHost& host, const Clock& clock, ProductMark product, std::string start_address,
                   RecoveryTimings timings = {});
    RecoveryDriver(const RecoveryDriver&) = delete;
    RecoveryDriver& operator=(const RecoveryDriver&) = delete;

    // A top-level navigation of the engine starts (not the shell's page).
    void navigation_started(std::string_view url, RequestMethod method);
    // The top-level navigation was redirected to `url` by an answer with HTTP
    // `status` (0: not known); it goes on as method_after_redirect says.
    void navigation_redirected(std::string_view url, int status);
    // The same, from a host that learns the method the engine goes on with instead.
    void navigation_redirected(std::string_view url, RequestMethod method);
    // A document of the engine committed in the main frame (not the shell's page).
    void document_committed(std::string_view url);
    // The document committed last came with HTTP `status` (the host tells it
    // as soon as it knows it, before the document's load ends). A store that
    // failed to serve a GET is one that cannot be reached; one that failed a
    // request that carried data may or may not have done it.
    void document_status(std::string_view url, int status);
    void shell_page_committed();
    // The document committed last finished loading without a failure.
    void document_loaded();
    // A top-level load failed. `reason` is the engine's error in words. True
    // when the driver took it over (the shell's page goes up in its place);
    // false: the engine's business, as are the answers of the store's server.
    bool load_failed(std::string_view url, LoadFailure failure, std::string_view reason);
    // The page's web process ended, not at the shell's request.
    void web_process_ended(std::string_view reason);
    void responsiveness_changed(bool responsive);
    void visibility_changed(bool visible);
    // An engine dialog (print, file chooser, alert) went up or away.
    void engine_dialog_changed(bool open);
    void network_changed(bool available);
    void timer_fired(RecoveryTimer timer);
    // The cashier pressed the button of the shell's page.
    void shell_page_button_pressed();
    void notice_choice(NoticeChoice choice);

    // The engine's browser process has exited (WebView2), after its failure
    // event and its exit event both came.
    void browser_process_exited();
    // The hung page's renderer, which the cashier chose to end, could not be
    // ended or its end was never reported (WebView2): the engine is made again
    // and opens what the page showed, as after a browser process exit.
    void renderer_not_ended();
    // The engine was made again, showing nothing yet: the driver opens what the
    // old one showed (the store page at its address, the start address in
    // place of a form's answer, the shell's page it showed).
    void engine_started();
    void engine_start_failed();

    std::optional<Trouble> shown() const {
        PERCH_ASSERT_UI_THREAD();
        return policy_.shown();
    }
    // How the document committed last was reached (after its redirects); none before the first.
    std::optional<RequestMethod> document_method() const {
        PERCH_ASSERT_UI_THREAD();
        return current_ ? std::optional(current_->method) : std::nullopt;
    }
    bool shell_page_pending() const {
        PERCH_ASSERT_UI_THREAD();
        return page_pending_;
    }
    Notice notice() const {
        PERCH_ASSERT_UI_THREAD();
        return notice_;
    }

private:
    // The engine is gone with its document: what the next one opens is settled and the page's state forgotten.
    void engine_lost();
    struct Navigation {
        std::string url;
        RequestMethod method = RequestMethod::get;
        Clock::time_point started{};
    };

    void show(Trouble trouble, std::string address, std::string reason, std::string open_address = {});
    // The store could not be reached at `url` (with GET) or could not be
    // verified: the shell's page and the next retry.
    void show_unreachable(LoadFailure failure, std::string url, std::string reason);
    // How long the store's GET underway is waited for: longer after each one stopped for it.
    std::chrono::milliseconds load_deadline() const;
    void start_deadline();
    void retry_now();
    // A retry that comes at once (not from the back-off timer): at most one per first retry delay.
    bool immediate_retry_allowed() const;
    void open_current_again();
    void cancel_deadline();
    // The shell's page shown (policy_.shown()) put up again, with `reason`.
    void show_again(std::string reason);
    void start_retry(std::chrono::milliseconds delay);
    void cancel_retry();
    void set_notice(Notice notice);
    void start_counting_unresponsive();
    void stop_counting_unresponsive();
    void forget_unresponsive();

    RecoveryHost& host_;
    const Clock& clock_;
    ProductMark product_;
    std::string start_address_;
    RecoveryTimings timings_;
    RecoveryPolicy policy_;

    std::optional<Navigation> navigation_;  // the top-level navigation underway
    std::optional<Navigation> current_;     // the document committed last
    bool deadline_passed_ = false;          // the navigation underway was stopped for its deadline
    int deadline_stops_ = 0;                // GETs stopped for their deadline since the store last loaded
    std::string reopen_address_;            // what the page showed when the engine's browser process exited

    std::string page_address_;  // where the shell's page stands
    std::string page_open_address_;
    std::string page_reason_;
    bool page_pending_ = false;
    bool retry_set_ = false;      // the retry timer is pending
    bool retry_waiting_ = false;  // a retry came due while the page was pending
    std::optional<Clock::time_point> last_immediate_retry_;

    Notice notice_ = Notice::none;
    bool unresponsive_ = false;
    bool visible_ = true;
    bool dialog_open_ = false;
    std::chrono::milliseconds unresponsive_counted_{0};
    std::optional<Clock::time_point> counting_since_;

    EndCounter browser_exits_;
    int engine_start_failures_ = 0;
    bool engine_restarting_ = false;
    bool engine_down_ = false;  // the browser process exited and no new engine has started yet
};

}  // namespace perch
