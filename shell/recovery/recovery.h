#pragma once

// The decisions of keeping the till working when the store cannot be reached
// or the engine's processes end or hang. They are sequenced by the recovery
// driver (recovery_driver.h), which backends feed with classified engine events.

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
    unreachable,  // the store cannot be reached
    untrusted,    // the store's identity could not be verified
    crashed,      // the page's process ended again and again
    unsure,       // a request that carried data (a form sent) failed: it may or may not have gone through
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

// Every wait of recovery. The program runs with the defaults; tests pass short ones.
struct RecoveryTimings {
    // The first automatic retry after the store could not be reached; each
    // further one waits twice as long, up to max_retry.
    std::chrono::milliseconds first_retry{2000};
    std::chrono::milliseconds max_retry{30000};
    // An unverified certificate does not fix itself quickly: check again slowly.
    std::chrono::milliseconds untrusted_retry{5 * 60 * 1000};
    // A process may end this many times within process_end_window before the
    // shell stops starting it again by itself and asks the user.
    int process_ends_before_asking = 3;
    std::chrono::milliseconds process_end_window{60000};
    // How long a page may stay unresponsive, counted while the cashier can see it
    // and no engine dialog is up, before the shell asks whether to wait or reload.
    std::chrono::milliseconds unresponsive_grace{10000};
    // How long a top-level load of the store may go without an answer. A GET
    // stopped for it is tried again with twice the wait each time, up to
    // longest_load_deadline, which the engines' own limits make the most a
    // silent server is ever waited for. A request that carried data is never
    // stopped for it: the cashier is asked whether to keep waiting.
    std::chrono::milliseconds load_deadline{30000};
    std::chrono::milliseconds longest_load_deadline{5 * 60 * 1000};
};

// Backs off 2 s, 4 s, 8 s, 16 s, then `timings.max_retry` for as long as it takes.
std::chrono::milliseconds backoff_delay(const RecoveryTimings& timings, int failures_so_far);

// Counts the ends of a process within a sliding window: the shell starts it
// again by itself until it ends too often.
class EndCounter {
public:
    EndCounter(const Clock& clock, int ends_before_asking, std::chrono::milliseconds window)
        : clock_(clock), ends_before_asking_(ends_before_asking), window_(window) {}
    // Records an end now; true when it is one too many and the user should be asked.
    bool ended_too_often();

private:
    const Clock& clock_;
    int ends_before_asking_;
    std::chrono::milliseconds window_;
    std::deque<Clock::time_point> ends_;
};

class RecoveryPolicy {
public:
    explicit RecoveryPolicy(const Clock& clock, RecoveryTimings timings = {})
        : timings_(timings), process_ends_(clock, timings.process_ends_before_asking, timings.process_end_window) {}

    // A top-level load of the store failed with `failure` (unreachable or
    // untrusted): the shell's page is up; returns the delay before the
    // automatic retry.
    std::chrono::milliseconds load_failed(LoadFailure failure);
    // A document of the engine took the shell's page's place.
    void page_replaced() { shown_.reset(); }
    // The store loaded to the end: the backoff starts over and the shell's page is gone.
    void store_loaded();
    // The system says the network is back: true when a retry should start now
    // (the page says the store cannot be reached or could not be verified). The
    // backoff starts over.
    bool network_back();
    // The web process ended by itself.
    ProcessEndAction web_process_ended();
    // A request that carried data failed: the page says so and waits for the cashier.
    void unsure_request_failed() { shown_ = Trouble::unsure; }

    // The page shown, if any; set by load_failed, web_process_ended (show_page)
    // and unsure_request_failed; cleared by page_replaced and store_loaded.
    std::optional<Trouble> shown() const { return shown_; }

private:
    RecoveryTimings timings_;
    std::optional<Trouble> shown_;
    int unreachable_failures_ = 0;  // in a row, since the store last loaded
    EndCounter process_ends_;
};


}  // namespace perch
