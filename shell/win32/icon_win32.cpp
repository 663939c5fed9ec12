#include "shell/win32/icon_win32.h"

#include <cstring>

#include "os/wide_text.h"
#include "shell/core/backend.h"

namespace perch::win32 {

Result<HICON> icon_from_rgba(const Image& image) {
    if (auto valid = validate_icon(image); !valid) return valid.error();
    const auto width = static_cast<LONG>(image.width());
    const auto height = static_cast<LONG>(image.height());
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = width;
    header.bV5Height = -height;  // top-down rows, as the RGBA bytes are
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;

    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) {
        return Error{"the system could not create the icon's bitmap: " + os::win32_error_text(GetLastError())};
    }
    // RGBA to the BGRA the bitmap holds.
    const auto rgba = image.rgba();
    auto* bgra = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    const DWORD error = GetLastError();
    DeleteObject(color);
    if (mask != nullptr) DeleteObject(mask);
    if (icon == nullptr) return Error{"the system could not create the icon: " + os::win32_error_text(error)};
    return icon;
}

}  // namespace perch::win32
