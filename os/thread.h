#pragma once

#include <cstddef>
#include <functional>

#include "shell/base/result.h"

namespace perch::os {

// Runs `body` on a new named thread whose stack of `stack_reservation` bytes is
// reserved, not committed up front, and waits without a time-out until it ends.
// Fails, with the OS error, only when the thread cannot be created.
Result<void> run_on_own_thread(const char* name, std::size_t stack_reservation, std::function<void()> body);

}  // namespace perch::os
