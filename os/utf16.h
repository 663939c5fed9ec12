#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace perch::os {

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);
// UTF-16 to UTF-8; nothing if the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);
// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Little-endian bytes as UTF-16 code units; an odd trailing byte is ignored.
std::u16string utf16_from_bytes(std::span<const unsigned char> bytes);

}  // namespace perch::os
