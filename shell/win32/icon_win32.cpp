/*
 * Turns straight RGBA images into the GDI objects that windows and menus draw. Both conversions
 * check the image, create a DIB section and write its pixels in place; the menu path first scales
 * the image with fit_to_square and then premultiplies it. Icons keep straight alpha, so the two
 * pixel loops are not interchangeable. The handles returned belong to the caller.
 */
#include "shell/win32/icon_win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/os_error.h"
#include "os/wide_text.h"
#include "shell/platform/backend.h"

namespace perch::win32 {
namespace {

// A top-down 32-bit DIB section with an alpha channel, and where its pixels are.
Result<HBITMAP> create_bgra_section(std::uint32_t width, std::uint32_t height, std::uint8_t*& pixels) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = static_cast<LONG>(width);
    header.bV5Height = -static_cast<LONG>(height);  // top-down rows, as the RGBA bytes are
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    // Read as little-endian 32-bit values, these masks put the bytes in memory in the order blue,
    // green, red, alpha, which the pixel loops rely on.
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (bitmap == nullptr) return os::win32_error(GetLastError(), "the system could not create a bitmap");
    // The pixels belong to the bitmap: the pointer is good only until the bitmap is deleted.
    pixels = static_cast<std::uint8_t*>(bits);
    return bitmap;
}

}  // namespace

Result<HICON> icon_from_rgba(const Image& image) {
    PERCH_TRY(validate_icon(image));
    std::uint8_t* bgra = nullptr;
    Result<HBITMAP> color = create_bgra_section(image.width(), image.height(), bgra);
    if (!color) return color.error().within("the system could not create the icon's bitmap");
    // RGBA to the BGRA the bitmap holds; icons take straight alpha.
    const auto rgba = image.rgba();
    // Rows of a 32-bit DIB need no padding and both sides run top-down, so one index walks both
    // buffers.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(static_cast<int>(image.width()), static_cast<int>(image.height()), 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color.value()};
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    // Read before the deletions below, which could replace the thread's last error.
    const DWORD error = GetLastError();
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
    // made.
    DeleteObject(color.value());
    if (mask != nullptr) DeleteObject(mask);
    if (icon == nullptr) return os::win32_error(error, "the system could not create the icon");
    return icon;
}

Image fit_to_square(const Image& image, std::uint32_t size) {
    const std::uint32_t width = image.width();
    const std::uint32_t height = image.height();
    const std::uint32_t longest = std::max(width, height);
    // The fitted image's own size inside the square, at least one pixel each way.
    const auto fitted = [&](std::uint32_t side) {
        // Scales a side by size / longest, rounded to nearest, with a 64-bit product so it cannot
        // overflow. For 100 x 50 into 32 the sides become 32 and 16, leaving top = 8; for 1000 x 1
        // into 16 the short side would round to 0 and is raised to 1.
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>((std::uint64_t{side} * size + longest / 2) / longest));
    };
    const std::uint32_t fitted_width = fitted(width);
    const std::uint32_t fitted_height = fitted(height);
    const std::uint32_t left = (size - fitted_width) / 2;
    const std::uint32_t top = (size - fitted_height) / 2;
    const auto source = image.rgba();
    std::vector<std::uint8_t> result(std::size_t{size} * size * 4, 0);
    for (std::uint32_t y = 0; y < fitted_height; ++y) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{y} * height / fitted_height);
        // The source rows this output row covers, end excluded. Shrinking 100 rows to 32 gives 0
        // to 3, then 3 to 6. When enlarging, the range could be empty, so it is widened to one
        // row: 2 rows to 4 reads rows 0, 0, 1, 1.
        const std::uint32_t y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t{y + 1} * height / fitted_height));
        for (std::uint32_t x = 0; x < fitted_width; ++x) {
            const std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t{x} * width / fitted_width);
            const std::uint32_t x1 = std::max(x0 + 1, static_cast<std::uint32_t>(std::uint64_t{x + 1} * width / fitted_width));
            std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
            for (std::uint32_t sy = y0; sy < y1; ++sy) {
                for (std::uint32_t sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* pixel = &source[(std::size_t{sy} * width + sx) * 4];
                    // Weighting by alpha keeps the hidden colour of transparent pixels out of the
                    // average. One opaque red and one clear black pixel give red 65025 and alpha
                    // 255, so the result is still red 255, at alpha (255 + 1) / 2 = 128.
                    red += std::uint64_t{pixel[0]} * pixel[3];
                    green += std::uint64_t{pixel[1]} * pixel[3];
                    blue += std::uint64_t{pixel[2]} * pixel[3];
                    alpha += pixel[3];
                }
            }
            std::uint8_t* out = &result[(std::size_t{top + y} * size + left + x) * 4];
            const std::uint64_t count = std::uint64_t{y1 - y0} * (x1 - x0);
            if (alpha == 0) continue;  // fully transparent: stays zero
            // Colours are divided by the summed alpha, their weight, but alpha by the number of
            // pixels covered; the halves added round to nearest.
            out[0] = static_cast<std::uint8_t>((red + alpha / 2) / alpha);
            out[1] = static_cast<std::uint8_t>((green + alpha / 2) / alpha);
            out[2] = static_cast<std::uint8_t>((blue + alpha / 2) / alpha);
            out[3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
        }
    }
    return Image::owned(std::move(result), size, size);
}

Result<HBITMAP> menu_bitmap_from_rgba(const Image& image, std::uint32_t size) {
    // Checked before scaling, because fit_to_square does no check of its own and divides by the
    // longest side.
    PERCH_TRY(validate_icon(image));
    const Image fitted = fit_to_square(image, size);
    std::uint8_t* bgra = nullptr;
    Result<HBITMAP> bitmap = create_bgra_section(size, size, bgra);
    if (!bitmap) return bitmap;
    // Menus blend the bitmap with AlphaBlend, which takes premultiplied colours.
    const auto rgba = fitted.rgba();
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned alpha = rgba[i + 3];
        // Adding 127 rounds to nearest: a colour of 200 at alpha 128 becomes (25600 + 127) / 255 =
        // 100. No colour can exceed its alpha, as premultiplied pixels require.
        bgra[i] = static_cast<std::uint8_t>((rgba[i + 2] * alpha + 127) / 255);
        bgra[i + 1] = static_cast<std::uint8_t>((rgba[i + 1] * alpha + 127) / 255);
        bgra[i + 2] = static_cast<std::uint8_t>((rgba[i] * alpha + 127) / 255);
        bgra[i + 3] = static_cast<std::uint8_t>(alpha);
    }
    return bitmap;
}

}  // namespace perch::win32
