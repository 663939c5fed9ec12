#pragma once

#include <cstdint>
#include <span>

namespace kestro {

// The 64 px product icon as PNG bytes (icons/64x64.png), shown on the shell's own pages.
std::span<const std::uint8_t> product_icon_png();

}  // namespace kestro
