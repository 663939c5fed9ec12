#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace perch {

// An RGBA image: 4 bytes a pixel (red, green, blue, alpha), rows top to bottom,
// not premultiplied. Pixels are either borrowed read-only program data (a copy
// shares them) or owned (a copy duplicates them).
class Image {
public:
    static Image borrowed(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
        return Image(rgba, width, height);
    }
    static Image owned(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
        return Image(std::move(rgba), width, height);
    }

    std::span<const std::uint8_t> rgba() const {
        if (const auto* view = std::get_if<std::span<const std::uint8_t>>(&pixels_)) return *view;
        return std::get<std::vector<std::uint8_t>>(pixels_);
    }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool shares_pixels_with(const Image& other) const { return rgba().data() == other.rgba().data(); }

private:
    Image(std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> pixels, std::uint32_t width,
          std::uint32_t height)
        : pixels_(std::move(pixels)), width_(width), height_(height) {}

    std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> pixels_;
    std::uint32_t width_;
    std::uint32_t height_;
};

}  // namespace perch
