#pragma once

#include <cstdint>
#include <span>

#include "shell/base/image.h"
#include "shell/base/result.h"

namespace perch::os {

// Decodes an image file held in memory (PNG, JPEG, ICO, BMP, GIF: what the
// platform's decoder knows) into straight RGBA pixels.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace perch::os
