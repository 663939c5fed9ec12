#include "bridge/z85.h"

#include <array>

namespace perch {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<int, 256> decoder() {
    std::array<int, 256> table{};
    for (int& entry : table) entry = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    return table;
}
constexpr std::array<int, 256> kDecoder = decoder();

}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
        char block[5];
        for (int k = 4; k >= 0; --k) {
            block[k] = kAlphabet[value % 85];
            value /= 85;
        }
        text.append(block, 5);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            const int digit = kDecoder[static_cast<unsigned char>(text[i + k])];
            if (digit < 0) return std::nullopt;
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        if (value > 0xFFFFFFFFu) return std::nullopt;
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return bytes;
}

}  // namespace perch
