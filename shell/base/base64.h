#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace perch {

// Standard base64 (RFC 4648, with padding): how raw bytes travel as text on the
// bridge's message channel, where a JSON array of numbers would cost ~4× the size.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Nothing if the text is not canonical padded base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace perch
