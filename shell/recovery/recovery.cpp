#include "shell/recovery/recovery.h"

#include <algorithm>

#include "shell/base/url.h"

namespace perch {

bool is_store_address(std::string_view url) {
    const Result<Url> parsed = Url::parse(url);
    if (!parsed) return false;
    const Url& address = parsed.value();
    if (address.scheme != "http" && address.scheme != "https") return false;
    // The shell's own protocols are reached at NAME.localhost on WebView2.
    return address.host != "localhost" && !address.host.ends_with(".localhost");
}

std::chrono::milliseconds backoff_delay(const RecoveryTimings& timings, int failures_so_far) {
    const int doublings = std::clamp(failures_so_far, 0, 16);
    return std::min(timings.first_retry * (1 << doublings), timings.max_retry);
}

bool EndCounter::ended_too_often() {
    const Clock::time_point now = clock_.now();
    while (!ends_.empty() && now - ends_.front() >= window_) ends_.pop_front();
    ends_.push_back(now);
    return static_cast<int>(ends_.size()) >= ends_before_asking_;
}

std::chrono::milliseconds RecoveryPolicy::load_failed(LoadFailure failure) {
    if (failure == LoadFailure::untrusted) {
        shown_ = Trouble::untrusted;
        return timings_.untrusted_retry;
    }
    shown_ = Trouble::unreachable;
    return backoff_delay(timings_, unreachable_failures_++);
}

void RecoveryPolicy::store_loaded() {
    shown_.reset();
    unreachable_failures_ = 0;
}

bool RecoveryPolicy::network_back() {
    if (shown_ != Trouble::unreachable && shown_ != Trouble::untrusted) return false;
    unreachable_failures_ = 0;
    return true;
}

ProcessEndAction RecoveryPolicy::web_process_ended() {
    if (!process_ends_.ended_too_often()) return ProcessEndAction::reload;
    shown_ = Trouble::crashed;
    return ProcessEndAction::show_page;
}

}  // namespace perch
