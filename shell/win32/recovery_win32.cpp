// Keeping the till working on WebView2: the driver's actions carried out on
// the window (recovery_events_win32.cpp turns the engine's events into its inputs).
//
// The shell's page is served at the failed address itself, through a resource
// filter that takes that address only, to the reload of the failed entry the
// shell asks for: it holds that address's (remote) rights, which are none, and
// leaves no history entry of its own. The filter goes as soon as the page is
// served, so Back, the page's own button and every retry reach the network.
//
// Engine dialogs are not reported to the driver: WebView2 raises
// ScriptDialogOpening only when the host draws the page's dialogs itself
// (AreDefaultScriptDialogsEnabled off), and tells nothing of its own alert,
// print or file dialogs. Visibility is the frame's: minimised or hidden.
#include <array>

#include "os/standard_error.h"
#include "os/wide_text.h"
#include "shell/base/ui_thread.h"
#include "shell/recovery/recovery_page.h"
#include "shell/win32/backend_win32.h"
#include "shell/win32/renderer_process_win32.h"
#include "shell/win32/resource_filter_win32.h"

namespace perch::win32 {
namespace {

// Timer ids of the frame: the close grace is 1; recovery's follow.
constexpr UINT_PTR kFirstRecoveryTimer = 20;
constexpr std::array kTimers = {RecoveryTimer::retry, RecoveryTimer::load_deadline, RecoveryTimer::unresponsive,
                                RecoveryTimer::engine_restart};
// The frame's timer of the wait for a hung page's renderer to end.
constexpr UINT_PTR kRendererEndTimer = 30;

UINT_PTR timer_id(RecoveryTimer timer) { return kFirstRecoveryTimer + static_cast<UINT_PTR>(timer); }

std::optional<RecoveryTimer> recovery_timer(UINT_PTR id) {
    for (const RecoveryTimer timer : kTimers) {
        if (timer_id(timer) == id) return timer;
    }
    return std::nullopt;
}

const Clock& recovery_clock() {
    static const SteadyClock clock;
    return clock;
}

}  // namespace

WindowRecovery::WindowRecovery(RecoveryWindowOwner& owner, BackendEvents& events, WindowId id, NativeWindow& native,
                               const std::string& start_address)
    : owner_(owner),
      events_(events),
      id_(id),
      native_(native),
      driver_(*this, recovery_clock(), events.product_mark(), start_address, events.recovery_timings()) {}

// --- the driver's actions -------------------------------------------------------

void WindowRecovery::remove_page_filter() {
    if (!page_ || !page_->filter_added) return;
    page_->filter_added = false;
    if (native_.webview) {
        native_.webview->RemoveWebResourceRequestedFilter(page_->filter.c_str(),
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    }
}

void WindowRecovery::drop_page() {
    remove_page_filter();
    page_.reset();
    classifier_.shell_page_dropped();
}

bool WindowRecovery::waits_for_renderer(std::function<void()> action) {
    if (!ending_renderer_) return false;
    after_renderer_end_ = std::move(action);
    return true;
}

void WindowRecovery::renderer_ended() {
    ending_renderer_ = false;
    KillTimer(native_.window, kRendererEndTimer);
    if (auto action = std::exchange(after_renderer_end_, nullptr)) action();
}

void WindowRecovery::renderer_not_ended(const std::string& reason) {
    if (!ending_renderer_) return;  // its exit came meanwhile, or the engine was made again
    KillTimer(native_.window, kRendererEndTimer);
    os::write_standard_error("[perch] " + reason + ": the web engine is made again\n");
    // What waited for the renderer is dropped with the old engine (until that
    // goes, what the driver asks waits and is dropped too): the driver opens
    // the page in the new one.
    after_renderer_end_ = nullptr;
    driver_.renderer_not_ended();
}

void WindowRecovery::show_shell_page(const RecoveryPage& shown) {
    PERCH_ASSERT_UI_THREAD();
    if (waits_for_renderer([this, shown] { show_shell_page(shown); })) return;
    if (!native_.webview) return;
    drop_page();
    const std::string address = filter_form(shown.address);
    page_.emplace();
    page_->filter = exact_resource_filter(shown.address);
    page_->html = recovery_page_html(events_.product_mark(), shown);
    classifier_.shell_page_expected(address);
    if (FAILED(native_.webview->AddWebResourceRequestedFilter(page_->filter.c_str(),
                                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT))) {
        // The engine's own error page stays; the driver goes on as if the page had come.
        os::write_standard_error("[perch] the web engine refused the filter of the shell's page\n");
        drop_page();
        driver_.shell_page_committed();
        return;
    }
    page_->filter_added = true;
    // The failed entry again, in place, when it was reached with GET. An entry
    // that came from a form is never reloaded: the engine would put its form
    // resubmission prompt in front of the reload, which the host cannot
    // answer. Its address is opened instead, as is one whose load never
    // committed (stopped at its deadline, no entry of its own): the filter
    // answers that GET, which never reaches the network.
    const bool on_entry = filter_form(current_address()) == address;
    const HRESULT asked = on_entry && !classifier_.entry_reached_with_body()
                              ? native_.webview->Reload()
                              : native_.webview->Navigate(os::wide(shown.address).c_str());
    if (FAILED(asked)) {
        drop_page();
        driver_.shell_page_committed();
    }
}

void WindowRecovery::load_with_get(const std::string& address) {
    PERCH_ASSERT_UI_THREAD();
    if (waits_for_renderer([this, address] { load_with_get(address); })) return;
    if (!native_.webview) return;
    drop_page();
    // The entry the page shows, reached with GET, is loaded again in place
    // (no history entry for a retry); any other address is a new navigation.
    if (!classifier_.entry_reached_with_body() && filter_form(current_address()) == filter_form(address)) {
        native_.webview->Reload();
        return;
    }
    native_.webview->Navigate(os::wide(address).c_str());
}

void WindowRecovery::reload() {
    PERCH_ASSERT_UI_THREAD();
    if (waits_for_renderer([this] { reload(); })) return;
    if (!native_.webview) return;
    drop_page();
    native_.webview->Reload();
}

void WindowRecovery::stop_loading() {
    PERCH_ASSERT_UI_THREAD();
    if (native_.webview) native_.webview->Stop();
}

void WindowRecovery::end_hung_page() {
    PERCH_ASSERT_UI_THREAD();
    // A reload alone would stay in the renderer that hangs (a document of the
    // same site commits there): the renderer is ended first, and the driver's
    // next load waits for the engine's report of its exit, which is not the
    // driver's to hear. Where the engine cannot tell which renderer runs this
    // window's main frame (a runtime without frame ids or process lists, a
    // frame in no renderer's list), no other is guessed at: another web view
    // of the profile may share the browser process and its renderers, so the
    // engine is made again instead, as it is when the renderer could not be
    // ended or its end is not reported within kRendererEndLimit.
    probing_ = false;
    if (!native_.webview || ending_renderer_) return;
    ending_renderer_ = true;
    const unsigned wait = ++renderer_waits_;
    SetTimer(native_.window, kRendererEndTimer, static_cast<UINT>(kRendererEndLimit.count()), nullptr);
    const std::weak_ptr<bool> alive = alive_;
    const auto still_waits = [this, alive, wait] {
        return !alive.expired() && ending_renderer_ && renderer_waits_ == wait;
    };
    end_main_frame_renderer(native_.environment.get(), native_.webview.get(), still_waits, [this, alive](bool ended) {
        if (ended || alive.expired()) return;
        // Not inside the driver's own call: the load it asks for next is dropped with the old engine.
        owner_.run_soon([this, alive] {
            if (!alive.expired()) renderer_not_ended("the hung page's renderer could not be found or ended");
        });
    });
}

std::string WindowRecovery::current_address() const {
    PERCH_ASSERT_UI_THREAD();
    LPWSTR source = nullptr;
    if (!native_.webview || FAILED(native_.webview->get_Source(&source))) return {};
    std::string address = source != nullptr ? os::narrow(source) : std::string();
    CoTaskMemFree(source);
    return address;
}

void WindowRecovery::start_timer(RecoveryTimer timer, std::chrono::milliseconds delay) {
    PERCH_ASSERT_UI_THREAD();
    SetTimer(native_.window, timer_id(timer), static_cast<UINT>(std::max<long long>(delay.count(), USER_TIMER_MINIMUM)),
             nullptr);
}

void WindowRecovery::cancel_timer(RecoveryTimer timer) {
    PERCH_ASSERT_UI_THREAD();
    KillTimer(native_.window, timer_id(timer));
}

void WindowRecovery::show_notice(Notice shown) {
    PERCH_ASSERT_UI_THREAD();
    const auto wide = [](std::string_view text) { return os::wide(text); };
    switch (shown) {
        case Notice::none:
            notice_.hide();
            break;
        case Notice::unresponsive:
            notice_.show(native_.window, wide(kUnresponsiveNoticeText),
                         {{wide(kWaitChoice), kNoticeWait}, {wide(kReloadChoice), kNoticeReload}});
            break;
        case Notice::engine_failed:
            notice_.show(native_.window, wide(kEngineFailedNoticeText), {{wide(kTryAgainChoice), kNoticeTryAgain}});
            break;
        case Notice::slow_store:
            // The first button has the keyboard: a stray Enter keeps waiting.
            notice_.show(native_.window, wide(kSlowStoreNoticeText),
                         {{wide(kKeepWaitingChoice), kNoticeKeepWaiting}, {wide(kStopChoice), kNoticeStop}});
            break;
    }
    owner_.lay_out_frame(native_);
    // The keyboard goes to the notice while it asks, and back to the page after.
    if (GetActiveWindow() != native_.window) return;
    if (notice_.shown()) {
        notice_.focus();
    } else if (native_.controller) {
        native_.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

void WindowRecovery::restart_engine() {
    PERCH_ASSERT_UI_THREAD();
    // Not from inside an engine event or a timer of the window: making an engine pumps messages.
    RecoveryWindowOwner& owner = owner_;
    const WindowId id = id_;
    owner.run_soon([&owner, id] { owner.remake_engine(id); });
}

// --- the frame's events -----------------------------------------------------------

bool WindowRecovery::take_timer(UINT_PTR timer) {
    if (const std::optional<RecoveryTimer> recovery = recovery_timer(timer)) {
        KillTimer(native_.window, timer);
        driver_.timer_fired(*recovery);
        return true;
    }
    if (timer == kRendererEndTimer) {
        KillTimer(native_.window, kRendererEndTimer);
        renderer_not_ended("the hung page's renderer did not end in time");
        return true;
    }
    return false;
}

void WindowRecovery::notice_command(UINT command) {
    switch (command) {
        case kNoticeWait:
            driver_.notice_choice(NoticeChoice::wait);
            return;
        case kNoticeReload:
            driver_.notice_choice(NoticeChoice::reload);
            return;
        case kNoticeTryAgain:
            driver_.notice_choice(NoticeChoice::try_again);
            return;
        case kNoticeKeepWaiting:
            driver_.notice_choice(NoticeChoice::keep_waiting);
            return;
        case kNoticeStop:
            driver_.notice_choice(NoticeChoice::stop);
            return;
        default:
            return;
    }
}

void WindowRecovery::visibility_changed(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    driver_.visibility_changed(visible);
}

void WindowRecovery::network_changed(bool available) {
    if (native_.webview) driver_.network_changed(available);
}

// --- its engine made again -----------------------------------------------------------

void WindowRecovery::engine_replaced() {
    drop_page();
    classifier_.engine_replaced();  // the new engine starts without history
    probing_ = false;
    // A renderer that was being ended goes with the old engine; the new one opens the page.
    ending_renderer_ = false;
    after_renderer_end_ = nullptr;
    KillTimer(native_.window, kRendererEndTimer);
    browser_failed_ = false;
    browser_exited_ = false;
}

void WindowRecovery::engine_started() { driver_.engine_started(); }

void WindowRecovery::engine_start_failed() { driver_.engine_start_failed(); }

}  // namespace perch::win32
