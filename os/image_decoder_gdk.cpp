#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "os/image_decoder.h"
#include "os/os_error.h"

namespace perch::os {
namespace {

// GdkPixbuf rows may be padded and may lack alpha; Image rows are packed RGBA.
Image to_rgba(GdkPixbuf* pixbuf) {
    const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const guint8* row = pixels + y * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            const guint8* in = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = channels == 4 ? in[3] : 0xff;
        }
    }
    return Image::owned(std::move(rgba), width, height);
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return Error{ErrorKind::invalid_argument, "cannot decode the image: no data"};
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) != FALSE;
    // Closing is required even after a failed write; its own error is secondary then.
    GError* close_error = nullptr;
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &close_error : nullptr) != FALSE;
    if (!written || !closed) {
        g_object_unref(loader);
        constexpr const char* kWhat = "cannot decode the image";
        return written ? gerror_error(ErrorKind::invalid_argument, kWhat, close_error, "the data ends early")
                       : gerror_error(ErrorKind::invalid_argument, kWhat, error, "unknown format");
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        g_object_unref(loader);
        return Error{ErrorKind::invalid_argument, "cannot decode the image: no 8-bit image in the data"};
    }
    Image image = to_rgba(pixbuf);
    g_object_unref(loader);
    return image;
}

}  // namespace perch::os
