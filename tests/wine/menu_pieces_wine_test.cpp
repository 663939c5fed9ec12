// The pieces of Win32 menus and tray icons that need no window: accelerator
// keys and texts, 16-bit ids, tooltips cut to their buffer, and entry icons
// as premultiplied bitmaps.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "shell/win32/icon_win32.h"
#include "shell/win32/menu_keys_win32.h"
#include "shell/win32/native_menu_win32.h"
#include "shell/win32/tray_win32.h"

namespace {

using perch::Accelerator;
using perch::win32::HeldModifiers;

TEST(MenuKeys, AcceleratorsMatchTheirExactKeyAndModifiers) {
    struct Case {
        Accelerator accelerator;
        UINT key;
        HeldModifiers held;
        bool matches;
        const wchar_t* text;
    };
    const HeldModifiers ctrl{true, false, false, false};
    const HeldModifiers ctrl_shift{true, true, false, false};
    const Case cases[] = {
        {{true, false, false, false, "S"}, 'S', ctrl, true, L"Ctrl+S"},
        {{true, false, false, false, "S"}, 'S', ctrl_shift, false, L"Ctrl+S"},
        {{true, true, false, false, "S"}, 'S', ctrl, false, L"Ctrl+Shift+S"},
        {{false, false, true, false, "F4"}, VK_F4, {false, false, true, false}, true, L"Alt+F4"},
        {{false, false, false, false, "F24"}, VK_F24, {}, true, L"F24"},
        {{true, false, false, false, "Plus"}, VK_OEM_PLUS, ctrl, true, L"Ctrl+Plus"},
        {{true, false, false, false, "Plus"}, VK_ADD, ctrl, true, L"Ctrl+Plus"},
        {{true, false, false, false, "PageDown"}, VK_NEXT, ctrl, true, L"Ctrl+PageDown"},
        {{false, false, false, true, "Period"}, VK_OEM_PERIOD, {false, false, false, true}, true, L"Win+Period"},
        {{true, false, false, false, "7"}, VK_NUMPAD7, ctrl, false, L"Ctrl+7"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.accelerator.key);
        EXPECT_EQ(perch::win32::accelerator_matches(test.accelerator, test.key, test.held), test.matches);
        EXPECT_EQ(perch::win32::accelerator_text(test.accelerator), test.text);
    }
}

TEST(ShortIds, KeysKeepTheirIdsAndFreedIdsComeBackLast) {
    perch::win32::ShortIds ids;
    const UINT first = ids.id_for(1000000);
    EXPECT_EQ(ids.id_for(1000000), first);
    EXPECT_EQ(ids.key_of(first), 1000000u);
    const UINT second = ids.id_for(7);
    EXPECT_NE(second, first);
    ids.keep_only({7});
    EXPECT_FALSE(ids.key_of(first).has_value());
    EXPECT_EQ(ids.key_of(second), 7u);
    // Every id is handed out once before any comes back; 0 never is.
    std::vector<bool> seen(0x10000, false);
    for (std::uint32_t key = 100; key < 100 + 0xFFFE; ++key) {
        const UINT id = ids.id_for(key);
        ASSERT_NE(id, 0u);
        ASSERT_LE(id, 0xFFFFu);
        ASSERT_FALSE(seen[id]) << id;
        seen[id] = true;
        ids.forget(key);
    }
}

TEST(TrayTooltip, IsCutToItsBufferWithoutSplittingACharacter) {
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    struct Case {
        std::string text;
        std::size_t capacity;
        std::wstring expected;
    };
    const Case cases[] = {
        {"till 3", 128, L"till 3"},
        {std::string(127, 'a'), 128, std::wstring(127, L'a')},
        {std::string(128, 'a'), 128, std::wstring(127, L'a')},
        {std::string(126, 'a') + face, 128, std::wstring(126, L'a')},
        {std::string(125, 'a') + face, 128, std::wstring(125, L'a') + L"\xD83D\xDE00"},
        {"abc", 0, L""},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(perch::win32::tooltip_text(test.text, test.capacity), test.expected) << test.text.size();
    }
}

std::vector<std::uint8_t> bitmap_pixels(HBITMAP bitmap, int size) {
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(request.bmiHeader);
    request.bmiHeader.biWidth = size;
    request.bmiHeader.biHeight = -size;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(size), pixels.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return rows == size ? pixels : std::vector<std::uint8_t>{};
}

TEST(MenuIcon, IsFittedCentredAndPremultiplied) {
    // 4 × 2: the left half opaque red, the right half white at half alpha.
    const std::vector<std::uint8_t> row = {255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 255, 128, 255, 255, 255, 128};
    std::vector<std::uint8_t> rgba = row;
    rgba.insert(rgba.end(), row.begin(), row.end());
    const perch::Image image = perch::Image::owned(rgba, 4, 2);
    const perch::Result<HBITMAP> bitmap = perch::win32::menu_bitmap_from_rgba(image, 2);
    ASSERT_TRUE(bitmap.ok()) << bitmap.error().message;
    const std::vector<std::uint8_t> bgra = bitmap_pixels(bitmap.value(), 2);
    DeleteObject(bitmap.value());
    // Fitted to 2 × 1, the square's top row ((2 - 1) / 2 = 0); the rest transparent.
    EXPECT_EQ(bgra, (std::vector<std::uint8_t>{0, 0, 255, 255, 128, 128, 128, 128, 0, 0, 0, 0, 0, 0, 0, 0}));

    const perch::Result<HBITMAP> refused = perch::win32::menu_bitmap_from_rgba(perch::Image::owned(rgba, 3, 2), 16);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "invalid icon: 32 bytes of RGBA data do not match 3x2");
}

}  // namespace
