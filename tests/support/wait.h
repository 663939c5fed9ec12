#pragma once

// Waits in tests: for a condition with a deadline, and the one kind of span a
// test may wait out, an observation window in which something must not happen.

#include <chrono>
#include <thread>

namespace kestro::testing {

// Whether `condition` came to hold within `timeout`, looking every `poll`.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll = std::chrono::milliseconds(50)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// Whether `condition` held at every look throughout `span`; false at the first
// look where it does not, without waiting out the rest.
template <class Condition>
bool holds_throughout(Condition condition, std::chrono::milliseconds span,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(50)) {
    const auto end = std::chrono::steady_clock::now() + span;
    do {
        if (!condition()) return false;
        std::this_thread::sleep_for(poll);
    } while (std::chrono::steady_clock::now() < end);
    return condition();
}

}  // namespace kestro::testing
