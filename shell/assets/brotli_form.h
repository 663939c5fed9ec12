#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace perch {

// What the first meta-block header of a Brotli stream says (RFC 7932 §9.1, §9.2).
struct BrotliStreamForm {
    int window_bits = 0;
    bool first_is_last = false;        // ISLAST of the first meta-block
    bool first_is_empty = false;       // ISLASTEMPTY
    std::uint64_t first_length = 0;    // MLEN of the first meta-block (0 for metadata or empty)
};

// Reads the stream header and the first meta-block header; nothing if the bytes end first.
std::optional<BrotliStreamForm> read_brotli_form(std::span<const std::uint8_t> stream);

// True when the stream has a 22-bit window and one last meta-block holding all `size` bytes.
bool is_single_meta_block(std::span<const std::uint8_t> stream, std::uint64_t size);

}  // namespace perch
