#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace perch {

// Z85 (ZeroMQ RFC 32): every 4 bytes become 5 printable characters. The input
// length must be a multiple of 4 (and the text's a multiple of 5).
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace perch
