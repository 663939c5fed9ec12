#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/base/image.h"
#include "shell/base/result.h"

namespace perch::win32 {

// A window icon from straight RGBA pixels; fails for an image that does not
// fit its size or that the system refuses. The caller destroys the icon.
Result<HICON> icon_from_rgba(const Image& image);

// The image scaled to fit a square of `size` pixels, centred, its aspect
// kept and the rest transparent: each pixel averages the pixels it covers,
// weighted by their alpha. The image must fit its size (validate_icon).
Image fit_to_square(const Image& image, std::uint32_t size);

// A 32-bit bitmap with premultiplied alpha, as menus draw beside an entry's
// text, of the image fitted to `size` pixels. The caller deletes the bitmap.
Result<HBITMAP> menu_bitmap_from_rgba(const Image& image, std::uint32_t size);

}  // namespace perch::win32
