#include "shell/recovery/recovery_driver.h"

#include <algorithm>
#include <utility>

namespace perch {
namespace {

std::string seconds_text(std::chrono::milliseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

RequestMethod method_after_redirect(RequestMethod method, int status) {
    return status == 301 || status == 302 || status == 303 ? RequestMethod::get : method;
}

bool is_server_failure(int status) { return status >= 500 && status <= 599; }

RecoveryDriver::RecoveryDriver(RecoveryHost& host, const Clock& clock, ProductMark product,
                               std::string start_address, RecoveryTimings timings)
    : host_(host),
      clock_(clock),
      product_(std::move(product)),
      start_address_(std::move(start_address)),
      timings_(timings),
      policy_(clock, timings),
      browser_exits_(clock, timings.process_ends_before_asking, timings.process_end_window) {}

// Loads and their failures.

void RecoveryDriver::navigation_started(std::string_view url, RequestMethod method) {
    PERCH_ASSERT_UI_THREAD();
    navigation_ = Navigation{std::string(url), method, clock_.now()};
    deadline_passed_ = false;
    // The question about a slow answer was about the load this one replaces.
    if (notice_ == Notice::slow_store) set_notice(Notice::none);
    start_deadline();
}

void RecoveryDriver::navigation_redirected(std::string_view url, int status) {
    PERCH_ASSERT_UI_THREAD();
    navigation_redirected(url, method_after_redirect(navigation_ ? navigation_->method : RequestMethod::get, status));
}

void RecoveryDriver::navigation_redirected(std::string_view url, RequestMethod method) {
    PERCH_ASSERT_UI_THREAD();
    if (!navigation_) navigation_ = Navigation{std::string(url), RequestMethod::get, clock_.now()};
    navigation_->url = url;
    const RequestMethod before = navigation_->method;
    navigation_->method = method;
    if (before == RequestMethod::with_body && navigation_->method == RequestMethod::get) {
        // The data was taken; what follows is an ordinary load, with the deadline of one.
        if (notice_ == Notice::slow_store) set_notice(Notice::none);
        start_deadline();
    }
}

std::chrono::milliseconds RecoveryDriver::load_deadline() const {
    const int doublings = std::min(deadline_stops_, 16);
    return std::max(std::min(timings_.load_deadline * (1 << doublings), timings_.longest_load_deadline),
                    timings_.load_deadline);
}

void RecoveryDriver::start_deadline() {
    host_.cancel_timer(RecoveryTimer::load_deadline);
    // Only the store's server can leave a load waiting forever; the shell's own protocols answer.
    if (!navigation_ || !is_store_address(navigation_->url)) return;
    // A request that carried data is only ever asked about, after the first wait.
    const bool with_body = navigation_->method == RequestMethod::with_body;
    host_.start_timer(RecoveryTimer::load_deadline, with_body ? timings_.load_deadline : load_deadline());
}

void RecoveryDriver::document_committed(std::string_view url) {
    PERCH_ASSERT_UI_THREAD();
    cancel_deadline();
    const RequestMethod method =
        navigation_ && navigation_->url == url ? navigation_->method : RequestMethod::get;
    current_ = Navigation{std::string(url), method, clock_.now()};
    // A new document answers: any notice about the page or its load is over,
    // and the keyboard goes back to the page.
    if (notice_ == Notice::unresponsive || notice_ == Notice::slow_store) set_notice(Notice::none);
    // A document of the engine in place of the shell's page, also one still on its way: the page is gone.
    page_pending_ = false;
    retry_waiting_ = false;
    cancel_retry();
    // The back-off starts over only once the page has loaded: a store that
    // breaks every answer after it began is still tried less and less often.
    policy_.page_replaced();
    // A page that commits a document answers again.
    forget_unresponsive();
}

void RecoveryDriver::document_status(std::string_view url, int status) {
    PERCH_ASSERT_UI_THREAD();
    if (!is_server_failure(status) || !is_store_address(url) || !current_ || current_->url != url) return;
    if (policy_.shown() || page_pending_) return;
    // The store's own page for it is not shown: the shell's page takes its place.
    std::string reason = "The store answered with HTTP status " + std::to_string(status) + ".";
    cancel_deadline();
    navigation_.reset();
    cancel_retry();
    retry_waiting_ = false;
    if (current_->method == RequestMethod::with_body) {
        policy_.unsure_request_failed();
        show(Trouble::unsure, std::string(url), std::move(reason), start_address_);
        return;
    }
    show_unreachable(LoadFailure::unreachable, std::string(url), std::move(reason));
}

void RecoveryDriver::document_loaded() {
    PERCH_ASSERT_UI_THREAD();
    if (policy_.shown() || page_pending_) return;
    policy_.store_loaded();
    deadline_stops_ = 0;
}

void RecoveryDriver::shell_page_committed() {
    PERCH_ASSERT_UI_THREAD();
    if (!page_pending_) return;
    page_pending_ = false;
    if (retry_waiting_) {
        retry_waiting_ = false;
        retry_now();
    }
}

bool RecoveryDriver::load_failed(std::string_view url, LoadFailure failure, std::string_view reason) {
    PERCH_ASSERT_UI_THREAD();
    // A late report that a load another one replaced was cancelled: the one
    // underway, and its deadline, are not its business. The stop the deadline
    // or the cashier asked for is the load underway's, whatever address the
    // engine names (it may not be the one the load was heard at).
    if (navigation_ && navigation_->url != url && failure == LoadFailure::other && !deadline_passed_) return false;
    // Any other failure is that of the load underway, also under another form of its address.
    const bool ours = navigation_.has_value();
    std::string why(reason);
    if (ours && deadline_passed_ && failure != LoadFailure::untrusted) {
        // The stop the deadline (a GET) or the cashier (a request that carried data) asked for.
        failure = LoadFailure::unreachable;
        if (navigation_->method == RequestMethod::with_body) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - navigation_->started);
            why = "The store had not answered after " + seconds_text(waited) + " when the wait was stopped.";
        } else {
            why = "The store did not answer within " + seconds_text(load_deadline()) + ".";
            ++deadline_stops_;
        }
    }
    if (ours) cancel_deadline();
    if (failure == LoadFailure::other || !is_store_address(url)) return false;
    const RequestMethod method = ours ? navigation_->method : RequestMethod::get;
    navigation_.reset();
    cancel_retry();
    retry_waiting_ = false;
    if (method == RequestMethod::with_body) {
        // Not sent again, not even as a GET of the same address: the page says
        // so, and its button opens the store afresh.
        policy_.unsure_request_failed();
        show(Trouble::unsure, std::string(url), std::move(why), start_address_);
        return true;
    }
    show_unreachable(failure, std::string(url), std::move(why));
    return true;
}

void RecoveryDriver::show_unreachable(LoadFailure failure, std::string url, std::string reason) {
    const std::chrono::milliseconds delay = policy_.load_failed(failure);
    show(failure == LoadFailure::untrusted ? Trouble::untrusted : Trouble::unreachable, std::move(url),
         std::move(reason));
    start_retry(delay);
}

void RecoveryDriver::show(Trouble trouble, std::string address, std::string reason, std::string open_address) {
    set_notice(Notice::none);
    forget_unresponsive();
    page_address_ = std::move(address);
    RecoveryPage page{trouble, page_address_, std::move(reason), std::move(open_address), start_address_};
    page.open_address = page_open_address_ = button_address(page);
    page_reason_ = page.technical_reason;
    page_pending_ = true;
    host_.show_shell_page(page);
}

void RecoveryDriver::show_again(std::string reason) {
    const Trouble shown = *policy_.shown();
    page_reason_ = std::move(reason);
    page_pending_ = true;
    host_.show_shell_page({shown, page_address_, page_reason_, page_open_address_, start_address_});
    // Its retry with it, if that was underway.
    if (!retry_set_ && !retry_waiting_ && (shown == Trouble::unreachable || shown == Trouble::untrusted)) {
        start_retry(policy_.load_failed(shown == Trouble::untrusted ? LoadFailure::untrusted : LoadFailure::unreachable));
    }
}

void RecoveryDriver::start_retry(std::chrono::milliseconds delay) {
    retry_set_ = true;
    host_.start_timer(RecoveryTimer::retry, delay);
}

void RecoveryDriver::cancel_retry() {
    retry_set_ = false;
    host_.cancel_timer(RecoveryTimer::retry);
}

void RecoveryDriver::cancel_deadline() {
    deadline_passed_ = false;
    host_.cancel_timer(RecoveryTimer::load_deadline);
}

// Retries.

void RecoveryDriver::retry_now() {
    const std::optional<Trouble> shown = policy_.shown();
    if (shown != Trouble::unreachable && shown != Trouble::untrusted) return;
    if (engine_down_) return;  // the new engine tries the store once it has started
    if (page_pending_) {
        // A load started now would race the page's own commit: wait for it.
        retry_waiting_ = true;
        return;
    }
    cancel_retry();
    host_.load_with_get(page_address_);
}

bool RecoveryDriver::immediate_retry_allowed() const {
    return !last_immediate_retry_ || clock_.now() - *last_immediate_retry_ >= timings_.first_retry;
}

void RecoveryDriver::network_changed(bool available) {
    PERCH_ASSERT_UI_THREAD();
    if (!available || !policy_.network_back()) return;
    // A network that comes and goes quickly is left to the back-off timer, which is still set.
    if (!immediate_retry_allowed()) return;
    last_immediate_retry_ = clock_.now();
    retry_now();
}

void RecoveryDriver::shell_page_button_pressed() {
    PERCH_ASSERT_UI_THREAD();
    if (!policy_.shown()) return;
    cancel_retry();
    retry_waiting_ = false;
    page_pending_ = false;
    host_.load_with_get(page_open_address_);
}

void RecoveryDriver::timer_fired(RecoveryTimer timer) {
    PERCH_ASSERT_UI_THREAD();
    switch (timer) {
        case RecoveryTimer::retry:
            retry_set_ = false;
            retry_now();
            return;
        case RecoveryTimer::load_deadline:
            if (!navigation_ || !is_store_address(navigation_->url)) return;
            if (navigation_->method == RequestMethod::with_body) {
                // Never stopped without the cashier: a card terminal can take its time.
                if (notice_ == Notice::none) {
                    set_notice(Notice::slow_store);
                } else {
                    start_deadline();  // asked once the other notice is answered
                }
                return;
            }
            deadline_passed_ = true;
            host_.stop_loading();
            return;
        case RecoveryTimer::unresponsive: {
            if (!counting_since_) return;
            stop_counting_unresponsive();
            if (unresponsive_counted_ >= timings_.unresponsive_grace) {
                // A question about a slow sale gives way, and comes again after another wait.
                if (notice_ == Notice::slow_store) start_deadline();
                set_notice(Notice::unresponsive);
            } else {
                start_counting_unresponsive();
            }
            return;
        }
        case RecoveryTimer::engine_restart:
            if (!engine_restarting_) return;
            host_.restart_engine();
            return;
    }
}

// The page's process.

void RecoveryDriver::open_current_again() {
    // The shell's page stands at the failed address, perhaps one a request with
    // data went to: it is put up again, never loaded from its address.
    if (policy_.shown()) {
        show_again(page_reason_);
        return;
    }
    // Before the first document committed there is nothing to reload; a
    // document that came from a request with data is opened afresh, not sent again.
    if (!current_ || current_->method == RequestMethod::with_body) {
        host_.load_with_get(start_address_);
    } else {
        host_.reload();
    }
}

void RecoveryDriver::web_process_ended(std::string_view reason) {
    PERCH_ASSERT_UI_THREAD();
    cancel_deadline();
    navigation_.reset();
    set_notice(Notice::none);
    forget_unresponsive();
    if (policy_.shown() && policy_.shown() != Trouble::crashed) {
        // The shell's page itself was lost with the process, or the retry it made.
        show_again(std::string(reason));
        return;
    }
    if (policy_.web_process_ended() == ProcessEndAction::reload) {
        open_current_again();
        return;
    }
    cancel_retry();
    retry_waiting_ = false;
    std::string address = current_ ? host_.current_address() : std::string();
    if (address.empty()) address = start_address_;
    const bool came_with_data = current_ && current_->method == RequestMethod::with_body;
    show(Trouble::crashed, std::move(address), std::string(reason), came_with_data ? start_address_ : std::string());
}

// A page that stops responding: counted only while the cashier can see it and
// no engine dialog (which the page waits on by design) is up.

void RecoveryDriver::responsiveness_changed(bool responsive) {
    PERCH_ASSERT_UI_THREAD();
    if (responsive) {
        forget_unresponsive();
        if (notice_ == Notice::unresponsive) set_notice(Notice::none);
        return;
    }
    if (unresponsive_) return;  // the engine repeats its report while the page hangs
    unresponsive_ = true;
    unresponsive_counted_ = std::chrono::milliseconds{0};
    start_counting_unresponsive();
}

void RecoveryDriver::visibility_changed(bool visible) {
    PERCH_ASSERT_UI_THREAD();
    visible_ = visible;
    if (visible) {
        start_counting_unresponsive();
    } else {
        stop_counting_unresponsive();
    }
}

void RecoveryDriver::engine_dialog_changed(bool open) {
    PERCH_ASSERT_UI_THREAD();
    dialog_open_ = open;
    if (open) {
        stop_counting_unresponsive();
    } else {
        start_counting_unresponsive();
    }
}

void RecoveryDriver::start_counting_unresponsive() {
    if (!unresponsive_ || counting_since_ || notice_ == Notice::unresponsive || !visible_ || dialog_open_) return;
    counting_since_ = clock_.now();
    host_.start_timer(RecoveryTimer::unresponsive, timings_.unresponsive_grace - unresponsive_counted_);
}

void RecoveryDriver::stop_counting_unresponsive() {
    if (!counting_since_) return;
    unresponsive_counted_ +=
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - *counting_since_);
    counting_since_.reset();
    host_.cancel_timer(RecoveryTimer::unresponsive);
}

void RecoveryDriver::forget_unresponsive() {
    stop_counting_unresponsive();
    unresponsive_ = false;
    unresponsive_counted_ = std::chrono::milliseconds{0};
}

void RecoveryDriver::set_notice(Notice notice) {
    if (notice_ == notice) return;
    notice_ = notice;
    host_.show_notice(notice);
}

void RecoveryDriver::notice_choice(NoticeChoice choice) {
    PERCH_ASSERT_UI_THREAD();
    if (notice_ == Notice::unresponsive && choice == NoticeChoice::wait) {
        // Another full wait before asking again.
        set_notice(Notice::none);
        unresponsive_counted_ = std::chrono::milliseconds{0};
        start_counting_unresponsive();
        return;
    }
    if (notice_ == Notice::unresponsive && choice == NoticeChoice::reload) {
        set_notice(Notice::none);
        forget_unresponsive();
        navigation_.reset();
        cancel_deadline();
        host_.end_hung_page();
        open_current_again();
        return;
    }
    if (notice_ == Notice::slow_store && choice == NoticeChoice::keep_waiting) {
        set_notice(Notice::none);
        start_deadline();  // asked again after another wait
        return;
    }
    if (notice_ == Notice::slow_store && choice == NoticeChoice::stop) {
        set_notice(Notice::none);
        if (!navigation_) return;
        // Its failure comes next and brings up the page that says the sale may not have gone through.
        deadline_passed_ = true;
        host_.stop_loading();
        return;
    }
    if (notice_ == Notice::engine_failed && choice == NoticeChoice::try_again) {
        set_notice(Notice::none);
        host_.cancel_timer(RecoveryTimer::engine_restart);
        engine_restarting_ = true;
        engine_start_failures_ = 0;
        host_.restart_engine();
    }
}

// The engine's browser process (WebView2).

void RecoveryDriver::engine_lost() {
    // What the new engine opens: the address of the store page shown (it may
    // have moved within its document); a form's answer is not asked for again
    // (that would send the form again, or turn it into a GET of its address):
    // the store opens afresh.
    reopen_address_ = start_address_;
    if (current_ && current_->method == RequestMethod::get) {
        reopen_address_ = host_.current_address();
        if (reopen_address_.empty()) reopen_address_ = current_->url;
    }
    current_.reset();  // the new engine starts with no document
    cancel_deadline();
    navigation_.reset();
    forget_unresponsive();
    cancel_retry();
    retry_waiting_ = false;
    page_pending_ = false;
    engine_start_failures_ = 0;
    engine_down_ = true;
}

void RecoveryDriver::browser_process_exited() {
    PERCH_ASSERT_UI_THREAD();
    engine_lost();
    if (browser_exits_.ended_too_often()) {
        engine_restarting_ = false;
        set_notice(Notice::engine_failed);
        return;
    }
    set_notice(Notice::none);
    engine_restarting_ = true;
    host_.restart_engine();
}

void RecoveryDriver::renderer_not_ended() {
    PERCH_ASSERT_UI_THREAD();
    engine_lost();
    set_notice(Notice::none);
    engine_restarting_ = true;
    host_.restart_engine();
}

void RecoveryDriver::engine_started() {
    PERCH_ASSERT_UI_THREAD();
    engine_restarting_ = false;
    engine_down_ = false;
    engine_start_failures_ = 0;
    host_.cancel_timer(RecoveryTimer::engine_restart);
    set_notice(Notice::none);
    const std::optional<Trouble> shown = policy_.shown();
    if (shown == Trouble::unreachable || shown == Trouble::untrusted) {
        retry_now();  // its address, with GET: the page comes again if the store still fails
        return;
    }
    if (shown) {
        // A page that waits for the cashier keeps waiting: nothing is sent by itself.
        page_pending_ = true;
        host_.show_shell_page({*shown, page_address_, page_reason_, page_open_address_, start_address_});
        return;
    }
    host_.load_with_get(reopen_address_);
}

void RecoveryDriver::engine_start_failed() {
    PERCH_ASSERT_UI_THREAD();
    if (!engine_restarting_) return;
    // The till keeps trying by itself; after a few failures the cashier also sees why the page is gone.
    if (++engine_start_failures_ >= timings_.process_ends_before_asking) set_notice(Notice::engine_failed);
    host_.start_timer(RecoveryTimer::engine_restart, backoff_delay(timings_, engine_start_failures_ - 1));
}

}  // namespace perch
