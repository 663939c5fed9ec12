#include "bridge/packed_bytes.h"

namespace perch {
namespace {

constexpr unsigned kBits = 15;
constexpr std::uint32_t kFirst = 0x0800;  // the unit that carries 0
constexpr std::uint32_t kMask = (1u << kBits) - 1;

void put_unit(std::string& out, std::uint32_t value) {
    const std::uint32_t unit = kFirst + value;
    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

// The value of the three-byte UTF-8 unit at `at`; nothing outside U+0800–U+87FF.
std::optional<std::uint32_t> unit_at(std::string_view utf8, std::size_t at) {
    const auto b0 = static_cast<unsigned char>(utf8[at]);
    const auto b1 = static_cast<unsigned char>(utf8[at + 1]);
    const auto b2 = static_cast<unsigned char>(utf8[at + 2]);
    if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return std::nullopt;
    const std::uint32_t unit = (std::uint32_t{b0 & 0x0Fu} << 12) | (std::uint32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
    if (unit < kFirst || unit > kFirst + kMask) return std::nullopt;
    return unit - kFirst;
}

}  // namespace

std::size_t packed_units(std::size_t bytes) { return 1 + (bytes * 8 + kBits - 1) / kBits; }

std::string pack_bytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(3 * packed_units(bytes.size()));
    const std::size_t bits = bytes.size() * 8;
    put_unit(out, static_cast<std::uint32_t>((kBits - bits % kBits) % kBits));
    std::uint32_t held = 0;  // at most 22 bits: 14 left over and a new byte
    unsigned count = 0;
    for (const std::uint8_t byte : bytes) {
        held = (held << 8) | byte;
        count += 8;
        if (count >= kBits) {
            count -= kBits;
            put_unit(out, held >> count);
            held &= (1u << count) - 1;
        }
    }
    if (count > 0) put_unit(out, held << (kBits - count));
    return out;
}

std::optional<std::size_t> packed_length(std::string_view utf8) {
    if (utf8.empty() || utf8.size() % 3 != 0) return std::nullopt;
    const std::optional<std::uint32_t> padding = unit_at(utf8, 0);
    const std::size_t bits = (utf8.size() / 3 - 1) * kBits;
    if (!padding || *padding >= kBits || *padding > bits || (bits - *padding) % 8 != 0) return std::nullopt;
    return (bits - *padding) / 8;
}

std::optional<std::vector<std::uint8_t>> unpack_bytes(std::string_view utf8) {
    const std::optional<std::size_t> length = packed_length(utf8);
    if (!length) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(*length);
    std::uint32_t held = 0;  // at most 22 bits: 7 left over and a new unit
    unsigned count = 0;
    for (std::size_t at = 3; at < utf8.size(); at += 3) {
        const std::optional<std::uint32_t> unit = unit_at(utf8, at);
        if (!unit) return std::nullopt;
        held = (held << kBits) | *unit;
        count += kBits;
        while (count >= 8 && bytes.size() < *length) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(held >> count));
            held &= (1u << count) - 1;
        }
    }
    if (held != 0) return std::nullopt;  // padding bits must be zero: one text per byte sequence
    return bytes;
}

}  // namespace perch
