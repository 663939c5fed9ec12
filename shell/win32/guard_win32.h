#pragma once

#include <string_view>
#include <utility>

#include "os/callback_guard.h"

namespace perch::win32 {

// run_guarded for the system's and the engine's callbacks that answer with a
// value: `on_failure` is what they answer when `body` throws.
template <typename Body, typename Value>
Value guarded(std::string_view where, Body&& body, Value on_failure) noexcept {
    Value result = on_failure;
    run_guarded(where, [&] { result = std::forward<Body>(body)(); });
    return result;
}

}  // namespace perch::win32
