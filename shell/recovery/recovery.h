#pragma once

// Keeping the till working when the store cannot be reached or the engine's web
// process dies. This file holds the decisions; a backend supplies the events and
// carries out the answers:
//
//   * A top-level load of the main window fails: if `is_store_address(url)`,
//     map the engine's error to a `LoadFailure`. For `unreachable` and
//     `untrusted`, show the shell's page (recovery_page.h) in place of the
//     failed document, attributed to the failed address and without a history
//     entry of its own, then call `load_failed()` and retry (reload the failed
//     address) after the delay it returns. `other` is left to the engine:
//     answers of the store server, whatever their status, are the store's pages.
//   * A load of the store finishes: `store_loaded()`; cancel any pending retry.
//   * The system reports that the network is back: if `network_back()` says
//     so, cancel the pending retry and reload at once.
//   * The web process ends (crash, memory limit; not an end the shell asked
//     for): `web_process_ended()` says whether to reload at once or to show the
//     shell's page with "Try again" (Trouble::crashed).
//   * The page's responsiveness changes: `responsiveness_changed()`. While it
//     is unresponsive, arm a timer for `kUnresponsiveGrace`; when it fires and
//     `reload_offer_due()` holds, show the shell's page (Trouble::unresponsive)
//     offering a reload. A page is never ended unseen: where the engine cannot
//     show another document while the page's process is hung (WebKitGTK), that
//     process is ended as the offer goes up, and at no other moment.
//
// The shell's page is shown at the failed (remote) address, so the access table
// refuses it exactly like the store page it stands in for; its buttons reload
// that address and need no command. Every method runs on the UI thread.

#include <chrono>
#include <deque>
#include <optional>
#include <string_view>

namespace perch {

// Why a top-level load of an external address failed, as far as recovery cares.
enum class LoadFailure {
    unreachable,  // name not resolved, connection refused or reset, timed out, offline
    untrusted,    // the server's certificate could not be verified
    other,        // anything else (cancelled, policy, an HTTP status): the engine's business
};

// What the shell's page tells the user.
enum class Trouble {
    unreachable,   // the store cannot be reached
    untrusted,     // the store's identity could not be verified
    crashed,       // the page's process ended again and again
    unresponsive,  // the page stopped responding
};

// What to do after the web process ended.
enum class ProcessEndAction { reload, show_page };

// The time source of the policy; tests drive a fake one.
class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual time_point now() const = 0;
};

class SteadyClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

// Whether a failed load of `url` is one the shell recovers from: an http or
// https address that is not one of the shell's own (hosts under "localhost").
bool is_store_address(std::string_view url);

class RecoveryPolicy {
public:
    // The first automatic retry after the store could not be reached; each
    // further one waits twice as long, up to kMaxRetryDelay.
    static constexpr std::chrono::milliseconds kFirstRetryDelay{2000};
    static constexpr std::chrono::milliseconds kMaxRetryDelay{30000};
    // An unverified certificate does not fix itself quickly: check again slowly.
    static constexpr std::chrono::milliseconds kUntrustedRetryDelay{5 * 60 * 1000};
    // The web process may end this many times within kProcessEndWindow before
    // the shell stops reloading and asks the user.
    static constexpr int kProcessEndsBeforeAsking = 3;
    static constexpr std::chrono::milliseconds kProcessEndWindow{60000};
    // How long a page may stay unresponsive before the shell offers a reload.
    static constexpr std::chrono::milliseconds kUnresponsiveGrace{10000};

    explicit RecoveryPolicy(const Clock& clock) : clock_(clock) {}

    // A top-level load of the store failed with `failure` (unreachable or
    // untrusted): the shell's page is up; returns the delay before the
    // automatic retry.
    std::chrono::milliseconds load_failed(LoadFailure failure);
    // The store loaded: the backoff starts over and the shell's page is gone.
    void store_loaded();
    // The system says the network is back: true when a retry should start now
    // (the page says the store cannot be reached). The backoff starts over.
    bool network_back();
    // The web process ended by itself.
    ProcessEndAction web_process_ended();
    void responsiveness_changed(bool responsive);
    // True once the page has been unresponsive for kUnresponsiveGrace without a break.
    bool reload_offer_due() const;

    // The page shown, if any; set by load_failed, web_process_ended (show_page)
    // and offer_reload_shown; cleared by store_loaded.
    std::optional<Trouble> shown() const { return shown_; }
    // The shell's page offering a reload of an unresponsive page is up.
    void offer_reload_shown() { shown_ = Trouble::unresponsive; }

private:
    const Clock& clock_;
    std::optional<Trouble> shown_;
    int unreachable_failures_ = 0;  // in a row, since the store last loaded
    std::deque<Clock::time_point> process_ends_;
    std::optional<Clock::time_point> unresponsive_since_;
};

}  // namespace perch
