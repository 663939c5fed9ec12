/*
 * Decodes a small PNG held in memory and compares its size and pixel bytes with known values, then
 * feeds the decoder three inputs that must come back as an error result. No file or window is
 * needed, since decode_image takes bytes and returns a Result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "os/image_decoder.h"

namespace {

// A 2 × 1 PNG: one red pixel, one half-transparent blue one.
const std::vector<std::uint8_t> kTinyPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03,
    0x7e, 0x6a, 0x81, 0x31, 0xe1, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(ImageDecoder, GivesStraightRgbaPixels) {
    const perch::Result<perch::Image> image = perch::os::decode_image(kTinyPng);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image.value().width(), 2u);
    EXPECT_EQ(image.value().height(), 1u);
    const auto pixels = image.value().rgba();
    // Blue stays 255 beside an alpha of 128; premultiplied pixels would hold about 128 there.
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.end()),
              (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
}

TEST(ImageDecoder, RefusesWhatIsNotAnImage) {
    // Nothing at all, three stray bytes, and a PNG cut off after 40 bytes, whose start is still
    // valid.
    const std::vector<std::vector<std::uint8_t>> broken = {
        {}, {1, 2, 3}, std::vector<std::uint8_t>(kTinyPng.begin(), kTinyPng.begin() + 40)};
    for (const auto& bytes : broken) {
        const perch::Result<perch::Image> image = perch::os::decode_image(bytes);
        ASSERT_FALSE(image.ok()) << bytes.size() << " bytes decoded";
        EXPECT_TRUE(image.error().message.starts_with("cannot decode the image: ")) << image.error().message;
    }
}

}  // namespace
