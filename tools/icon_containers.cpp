// Packs PNG icon images into one of the bundle's icon containers:
//
//   icon_containers ico OUT.ico IMAGE.png...
//   icon_containers icns OUT.icns IMAGE.png...
//
// The .ico keeps the images in the order given, PNG-compressed, 32 bits per
// pixel (the order is the Windows icon group's order: its first image is the
// one shown by default). The .icns holds the images whose size has a PNG slot
// there (16, 32, 64, 128, 256). Sizes come from each PNG's IHDR.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Loads every image into memory, checks its header and wraps the unchanged PNG bytes in the chosen
// container. The pixel size that read_png stores is what the two builders rely on: one writes it
// into a directory entry, the other looks up a slot type with it. Both build the whole container
// as a byte vector, which is written only after all images have been accepted, so a rejected image
// leaves the output path untouched.
struct Png {
    std::string path;
    Bytes bytes;
    std::uint32_t size = 0;
};

// Does no bounds check, so the caller must know that four bytes exist at the offset. The bytes 00
// 00 01 00 give 256.
std::uint32_t big_endian(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

bool read_png(const std::string& path, Png& png) {
    std::ifstream in(path, std::ios::binary);
    png.path = path;
    png.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes are the 8-byte signature plus a complete IHDR chunk of 25. The length test must
    // come first, because the later reads index without checks. A file that cannot be opened
    // yields no bytes and is reported here too.
    if (png.bytes.size() < 33 || !std::equal(std::begin(kSignature), std::end(kSignature), png.bytes.begin()) ||
        std::string(png.bytes.begin() + 12, png.bytes.begin() + 16) != "IHDR") {
        std::fprintf(stderr, "icon_containers: %s is not a PNG file\n", path.c_str());
        return false;
    }
    const std::uint32_t width = big_endian(png.bytes, 16);
    if (width != big_endian(png.bytes, 20) || width == 0 || width > 256) {
        std::fprintf(stderr, "icon_containers: %s is not a square image of 1 to 256 pixels\n", path.c_str());
        return false;
    }
    png.size = width;
    return true;
}

// Low byte first, as the .ico needs; bits above the sixteenth are dropped. 0x1234 becomes 34 12.
void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}
void put32_big(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes ico(const std::vector<Png>& images) {
    Bytes out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icon
    put16(out, static_cast<std::uint32_t>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image. With two images
    // the first lies at 38, and if it is 500 bytes long the second lies at 538.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const Png& png : images) {
        out.push_back(static_cast<std::uint8_t>(png.size == 256 ? 0 : png.size));  // 0 stands for 256
        out.push_back(static_cast<std::uint8_t>(png.size == 256 ? 0 : png.size));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, static_cast<std::uint32_t>(png.bytes.size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(png.bytes.size());
    }
    // Must follow the same order as the entries above, since their offsets were summed in that
    // order.
    for (const Png& png : images) out.insert(out.end(), png.bytes.begin(), png.bytes.end());
    return out;
}

Bytes icns(const std::vector<Png>& images) {
    static const std::map<std::uint32_t, std::string> kSlots = {
        {16, "icp4"}, {32, "icp5"}, {64, "icp6"}, {128, "ic07"}, {256, "ic08"}};
    Bytes body;
    for (const Png& png : images) {
        const auto slot = kSlots.find(png.size);
        // A size without a slot, such as 48, is left out without a message and does not fail the
        // run.
        if (slot == kSlots.end()) continue;
        body.insert(body.end(), slot->second.begin(), slot->second.end());
        // The length counts its own 8-byte type and length header, so a 100-byte PNG is recorded
        // as 108. The total for the file below follows the same rule.
        put32_big(body, static_cast<std::uint32_t>(png.bytes.size() + 8));
        body.insert(body.end(), png.bytes.begin(), png.bytes.end());
    }
    Bytes out = {'i', 'c', 'n', 's'};
    put32_big(out, static_cast<std::uint32_t>(body.size() + 8));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "icon_containers: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    // Too few arguments leave this empty and lead to the usage message, so below argc - 3 is at
    // least 1.
    const std::string kind = argc >= 4 ? argv[1] : "";
    if (kind != "ico" && kind != "icns") {
        std::fprintf(stderr, "usage: icon_containers ico|icns OUT IMAGE.png...\n");
        return 2;
    }
    std::vector<Png> images(static_cast<std::size_t>(argc - 3));
    for (int i = 3; i < argc; ++i) {
        if (!read_png(argv[i], images[static_cast<std::size_t>(i - 3)])) return 1;
    }
    return write(argv[2], kind == "ico" ? ico(images) : icns(images)) ? 0 : 1;
}
