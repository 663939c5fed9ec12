#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace perch {

// Decompresses one complete Brotli stream (RFC 7932); nothing if it is
// corrupt, truncated, or followed by trailing bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace perch
