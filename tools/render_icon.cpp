// Draws the Kestro POS product icon at any size and writes it as a PNG that
// holds exactly IHDR, IDAT and IEND (8-bit RGBA, no interlace).
//
//   render_icon SIZE OUT.png
//
// The artwork: a rounded square in the brand teal with a white "K" whose
// strokes are thick enough to stay legible at 16 px.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Computes the artwork as a colour function over the unit square, so the same shapes serve every
// pixel size. The renderer averages 16 samples of that function per pixel into a row-by-row RGBA
// buffer, which the encoder turns into filtered rows, compresses with zlib and wraps in
// checksummed chunks. The size given to the encoder must be the one the buffer was rendered with,
// because the row boundaries are derived from it.
struct Point {
    double x, y;
};

// Projects p onto the line through a and b and clamps the position to the segment, so beyond an
// end the distance is to that endpoint and strokes get round caps. For a = (0,0), b = (1,0) and p
// = (2,0), t is cut from 2 to 1 and the distance is 1. The endpoints must differ, or the division
// is 0/0.
double distance_to_segment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Inside a rounded square spanning [0,1]² with corner radius r?
bool in_rounded_square(Point p, double r) {
    // The nearest point of the inner square that is inset by r. With r = 0.2 the corner (0,0) maps
    // to (0.2,0.2), about 0.28 away and so outside, while (0.5,0.1) maps to (0.5,0.2), 0.1 away
    // and inside.
    const double cx = std::clamp(p.x, r, 1.0 - r), cy = std::clamp(p.y, r, 1.0 - r);
    return std::hypot(p.x - cx, p.y - cy) <= r && p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
}

// Colour of one sample point in unit coordinates; alpha 0 outside the tile.
std::array<double, 4> sample(Point p) {
    if (!in_rounded_square(p, 0.2)) return {0, 0, 0, 0};
    // Half the stroke's width, as it is compared with the distance to the centre line: strokes are
    // 0.17 of the tile wide, about 2.7 pixels at size 16.
    const double stroke = 0.085;
    const bool in_k = distance_to_segment(p, {0.33, 0.24}, {0.33, 0.76}) <= stroke ||
                      distance_to_segment(p, {0.36, 0.53}, {0.69, 0.24}) <= stroke ||
                      distance_to_segment(p, {0.45, 0.45}, {0.70, 0.76}) <= stroke;
    if (in_k) return {1, 1, 1, 1};
    const double t = p.y;  // vertical gradient, lighter at the top
    return {(20 - 8 * t) / 255.0, (150 - 40 * t) / 255.0, (136 - 30 * t) / 255.0, 1};
}

std::vector<std::uint8_t> render(int size) {
    constexpr int kSub = 4;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Samples sit at the centres of a 4 by 4 grid, at 0.125, 0.375, 0.625 and
                    // 0.875 of the pixel.
                    const auto c = sample({(x + (sx + 0.5) / kSub) / size, (y + (sy + 0.5) / kSub) / size});
                    r += c[0] * c[3];
                    g += c[1] * c[3];
                    b += c[2] * c[3];
                    a += c[3];
                }
            }
            const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
            // Dividing by the summed alpha averages the colour over covered samples only, so the
            // transparent black outside the tile does not darken its edge. With 8 of 16 samples
            // covered, alpha becomes 128 and the colour keeps full strength. The test for zero
            // avoids 0/0.
            const auto channel = [&](double premultiplied) {
                return static_cast<std::uint8_t>(a > 0 ? std::lround(255.0 * premultiplied / a) : 0);
            };
            rgba[i] = channel(r);
            rgba[i + 1] = channel(g);
            rgba[i + 2] = channel(b);
            rgba[i + 3] = static_cast<std::uint8_t>(std::lround(255.0 * a / (kSub * kSub)));
        }
    }
    return rgba;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length field because the CRC covers only the type and the data.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& rgba, int size) {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < size; ++y) {
        // PNG expects a filter byte before each row, so size 16 gives 16 rows of 65 bytes.
        raw.push_back(0);  // filter: none
        const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(y) * size * 4;
        raw.insert(raw.end(), row, row + size * 4);
    }
    // Starts as the worst-case capacity; compress2 replaces it with the actual length, and the
    // resize below then drops the unused tail from IDAT.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) std::exit(1);
    packed.resize(packed_size);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(size));
    put32(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filtering, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_icon SIZE OUT.png\n");
        return 2;
    }
    // Text that is not a number gives 0 and is refused by the range check. The upper limit keeps
    // the pixel buffer to 4 MiB.
    const int size = std::atoi(argv[1]);
    if (size <= 0 || size > 1024) {
        std::fprintf(stderr, "render_icon: size must be 1..1024\n");
        return 2;
    }
    const std::vector<std::uint8_t> png = encode_png(render(size), size);
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    return 0;
}
