#include "bridge/received_calls.h"

#include <algorithm>

namespace perch {

bool ReceivedCalls::first_time(std::uint32_t callback, std::uint32_t error) {
    const std::uint64_t pair = (std::uint64_t{callback} << 32U) | error;
    const auto held = pairs_.begin() + static_cast<std::ptrdiff_t>(held_);
    if (std::find(pairs_.begin(), held, pair) != held) return false;
    pairs_[next_] = pair;
    next_ = (next_ + 1) % kCapacity;
    held_ = std::min(held_ + 1, kCapacity);
    return true;
}

void ReceivedCalls::forget_all() {
    held_ = 0;
    next_ = 0;
}

}  // namespace perch
