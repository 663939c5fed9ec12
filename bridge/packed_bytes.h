#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace perch {

// Raw bytes as text, for a message channel that carries strings but not
// ArrayBuffers: 15 bits in each UTF-16 code unit, every unit in U+0800–U+87FF
// (no surrogates, no control characters; three bytes each in UTF-8). The first
// unit holds the count of zero bits that pad the last one (0–14). A JavaScript
// string of these units is about 0.53 units per byte, where base64 takes 1.33.
//
// The shell side works on the text's UTF-8 form.
std::string pack_bytes(std::span<const std::uint8_t> bytes);

// The number of UTF-16 code units that packs `bytes` bytes.
std::size_t packed_units(std::size_t bytes);

// Nothing when `utf8` is not canonical packed text (a unit out of range, an
// odd padding count, padding bits that are not zero).
std::optional<std::vector<std::uint8_t>> unpack_bytes(std::string_view utf8);

// How many bytes `utf8` unpacks to, read from its length and first unit only;
// nothing when it cannot be packed text. Lets a caller refuse an oversized
// payload before unpacking it.
std::optional<std::size_t> packed_length(std::string_view utf8);

}  // namespace perch
