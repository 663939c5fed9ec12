#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace perch {

// The SHA-256 digest (FIPS 180-4) of `bytes`: what a content security policy
// names an inline script or style by.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

}  // namespace perch
