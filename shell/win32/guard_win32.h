#pragma once

#include <exception>
#include <string>

#include "os/standard_error.h"

namespace perch::win32 {

// Runs `body` where the system or the engine called us: an exception stops
// here, with a line on standard error, and `on_failure` is returned instead.
template <typename Body, typename Value>
Value guarded(const char* where, Body&& body, Value on_failure) noexcept {
    try {
        return body();
    } catch (const std::exception& exception) {
        os::write_standard_error(std::string("[perch] ") + where + " failed: " + exception.what() + "\n");
    } catch (...) {
        os::write_standard_error(std::string("[perch] ") + where + " failed\n");
    }
    return on_failure;
}

}  // namespace perch::win32
