#pragma once

#include <cstdint>
#include <span>

#include "shell/base/result.h"

namespace perch::os {

// Fills `out` from the operating system's cryptographic random generator.
Result<void> fill_random(std::span<std::uint8_t> out);

}  // namespace perch::os
