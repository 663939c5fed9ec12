#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shell/base/result.h"

namespace perch {

// Decompresses one complete Brotli stream (RFC 7932). Fails when the stream is
// corrupt, truncated or followed by trailing bytes, and when it refers to a
// word of Brotli's built-in dictionary that the linked decoder was built without.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace perch
