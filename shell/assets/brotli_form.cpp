#include "shell/assets/brotli_form.h"

namespace perch {
namespace {

// Brotli packs bits least-significant first.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint64_t> read(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (position_ / 8 >= bytes_.size()) return std::nullopt;
            const std::uint64_t bit = (bytes_[position_ / 8] >> (position_ % 8)) & 1u;
            value |= bit << i;
            ++position_;
        }
        return value;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

std::optional<int> read_window_bits(BitReader& bits) {
    const auto first = bits.read(1);
    if (!first) return std::nullopt;
    if (*first == 0) return 16;
    const auto n = bits.read(3);
    if (!n) return std::nullopt;
    if (*n != 0) return 17 + static_cast<int>(*n);
    const auto m = bits.read(3);
    if (!m) return std::nullopt;
    if (*m == 0) return 17;
    return 8 + static_cast<int>(*m);
}

}  // namespace

std::optional<BrotliStreamForm> read_brotli_form(std::span<const std::uint8_t> stream) {
    BitReader bits(stream);
    BrotliStreamForm form;
    const auto window = read_window_bits(bits);
    if (!window) return std::nullopt;
    form.window_bits = *window;

    const auto is_last = bits.read(1);
    if (!is_last) return std::nullopt;
    form.first_is_last = *is_last == 1;
    if (form.first_is_last) {
        const auto is_empty = bits.read(1);
        if (!is_empty) return std::nullopt;
        form.first_is_empty = *is_empty == 1;
        if (form.first_is_empty) return form;
    }
    const auto nibbles_code = bits.read(2);
    if (!nibbles_code) return std::nullopt;
    if (*nibbles_code == 3) return form;  // metadata block: no data length
    const auto length_minus_one = bits.read(4 * (4 + static_cast<int>(*nibbles_code)));
    if (!length_minus_one) return std::nullopt;
    form.first_length = *length_minus_one + 1;
    return form;
}

bool is_single_meta_block(std::span<const std::uint8_t> stream, std::uint64_t size) {
    const auto form = read_brotli_form(stream);
    return form && form->window_bits == 22 && form->first_is_last && !form->first_is_empty &&
           form->first_length == size;
}

}  // namespace perch
