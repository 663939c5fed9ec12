#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "os/rate_limited_lines.h"

namespace perch {

// Runs `body` where the engine or the window system calls into the shell. A
// failure that escapes `body` becomes a diagnostic line naming `where` and
// goes no further: thrown through a C callback it would end the process.
template <typename Body>
void run_guarded(std::string_view where, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& failure) {
        try {
            write_page_diagnostic("[perch] " + std::string(where) + " failed: " + failure.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            write_page_diagnostic("[perch] " + std::string(where) + " failed");
        } catch (...) {
        }
    }
}

}  // namespace perch
