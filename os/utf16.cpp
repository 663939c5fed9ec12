/*
 * Converts text between UTF-16 and UTF-8 and builds UTF-16 units from raw bytes. The two UTF-16 to
 * UTF-8 functions share one decoder and differ only in the callback that tells it whether to
 * replace an unpaired surrogate or give up. The opposite direction checks each UTF-8 sequence
 * itself and replaces what it rejects, so it has no failure result.
 */
#include "os/utf16.h"

namespace perch::os {
namespace {

// Picks the shortest form by range: U+20AC takes the three-byte branch and becomes E2 82 AC. The
// callers never pass a surrogate, which this function would encode unchecked.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_high(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes `text`; calls on_unpaired() for each unpaired surrogate and stops if it returns false.
template <typename OnUnpaired>
bool decode(std::u16string_view text, std::string& out, OnUnpaired on_unpaired) {
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high(unit) && i + 1 < text.size() && is_low(text[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            // Steps over the low half, which would otherwise count as unpaired on the next turn.
            ++i;
        } else if (is_high(unit) || is_low(unit)) {
            if (!on_unpaired()) return false;
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return true;
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    decode(text, out, [] { return true; });
    return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    if (!decode(text, out, [] { return false; })) return std::nullopt;
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Zero marks a byte that cannot start a sequence: a continuation byte, or 0xF8 and above.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t code_point = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = length != 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) valid = false;
            code_point = (code_point << 6) | (next & 0x3F);
        }
        // Indexed by length, to refuse overlong forms: C0 80 decodes to 0, below the two-byte
        // minimum 0x80.
        const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (code_point < minimum[length] || code_point > 0x10FFFF ||
                      (code_point >= 0xD800 && code_point <= 0xDFFF))) {
            valid = false;
        }
        if (!valid) {
            out += u'\uFFFD';
            // Skips one byte only, so decoding resumes at the next possible lead: a cut-off E2 82
            // yields two U+FFFD.
            ++i;
            continue;
        }
        if (code_point >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code_point);
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

std::u16string utf16_from_bytes(std::span<const unsigned char> bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Low byte first: 3D D8 becomes 0xD83D.
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return units;
}

}  // namespace perch::os
