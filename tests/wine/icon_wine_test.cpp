// Window icons from RGBA pixels through the real GDI: the default window icon
// becomes a 32 × 32 icon with its colours and alpha; pixels that do not fit
// the size never reach the system.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "config/default_window_icon.h"
#include "shell/win32/icon_win32.h"

namespace {

// The icon's pixels read back as RGBA, top row first.
std::vector<std::uint8_t> read_back(HICON icon, int width, int height) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(request.bmiHeader);
    request.bmiHeader.biWidth = width;
    request.bmiHeader.biHeight = -height;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(height), pixels.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (rows != height) return {};
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);  // BGRA to RGBA
    return pixels;
}

TEST(IconFromRgba, TheDefaultWindowIconKeepsItsPixels) {
    const perch::Image icon = kestro::default_window_icon();
    const perch::Result<HICON> created = perch::win32::icon_from_rgba(icon);
    ASSERT_TRUE(created.ok()) << created.error().message;
    const std::vector<std::uint8_t> pixels = read_back(created.value(), 32, 32);
    DestroyIcon(created.value());
    const auto expected = icon.rgba();
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

TEST(IconFromRgba, RefusesPixelsThatDoNotFitTheSize) {
    const std::vector<std::uint8_t> four(4, 0xff);
    const std::pair<perch::Image, const char*> cases[] = {
        {perch::Image::borrowed(four, 0, 1), "invalid icon: width and height must be non-zero"},
        {perch::Image::borrowed(four, 1, 0), "invalid icon: width and height must be non-zero"},
        {perch::Image::borrowed(std::span(four).first(3), 1, 1),
         "invalid icon: the RGBA data length must be a multiple of 4"},
        {perch::Image::borrowed(four, 2, 1), "invalid icon: 4 bytes of RGBA data do not match 2x1"},
    };
    for (const auto& [image, text] : cases) {
        const perch::Result<HICON> created = perch::win32::icon_from_rgba(image);
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().message, text);
    }
}

}  // namespace
