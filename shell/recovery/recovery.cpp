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

std::chrono::milliseconds RecoveryPolicy::load_failed(LoadFailure failure) {
    if (failure == LoadFailure::untrusted) {
        shown_ = Trouble::untrusted;
        return kUntrustedRetryDelay;
    }
    shown_ = Trouble::unreachable;
    // 2 s, 4 s, 8 s, 16 s, then 30 s for as long as it takes.
    const int doublings = std::min(unreachable_failures_, 8);
    ++unreachable_failures_;
    return std::min(kFirstRetryDelay * (1 << doublings), kMaxRetryDelay);
}

void RecoveryPolicy::store_loaded() {
    shown_.reset();
    unreachable_failures_ = 0;
}

bool RecoveryPolicy::network_back() {
    if (shown_ != Trouble::unreachable) return false;
    unreachable_failures_ = 0;
    return true;
}

ProcessEndAction RecoveryPolicy::web_process_ended() {
    const Clock::time_point now = clock_.now();
    unresponsive_since_.reset();
    while (!process_ends_.empty() && now - process_ends_.front() >= kProcessEndWindow) process_ends_.pop_front();
    process_ends_.push_back(now);
    if (static_cast<int>(process_ends_.size()) < kProcessEndsBeforeAsking) return ProcessEndAction::reload;
    shown_ = Trouble::crashed;
    return ProcessEndAction::show_page;
}

void RecoveryPolicy::responsiveness_changed(bool responsive) {
    if (responsive) {
        unresponsive_since_.reset();
    } else if (!unresponsive_since_) {
        unresponsive_since_ = clock_.now();
    }
}

bool RecoveryPolicy::reload_offer_due() const {
    return unresponsive_since_ && clock_.now() - *unresponsive_since_ >= kUnresponsiveGrace;
}

}  // namespace perch
