
#include "os/file_read.h"
#include "os/image_decoder.h"
#include "shell/commands/area.h"
#include "shell/commands/json_shapes.h"
#include "shell/core/app.h"

namespace perch {
namespace {

constexpr std::uint64_t kMaxImageBytes = 256ull << 20;  // 8192 × 8192 RGBA

// A JSON array of byte values; JSON numbers outside 0–255 are refused, not wrapped.
Result<std::vector<std::uint8_t>> byte_array(const CommandArgs& args, const char* key) {
    const Result<std::vector<long long>> numbers = args.required<std::vector<long long>>(key);
    if (!numbers) return numbers.error();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(numbers.value().size());
    for (const long long number : numbers.value()) {
        if (number < 0 || number > 255) return args.invalid(key, "byte values lie between 0 and 255, got " + std::to_string(number));
        bytes.push_back(static_cast<std::uint8_t>(number));
    }
    return bytes;
}

// Decoding runs off the UI thread; the answer finds its way back through the responder.
void add_decoded_in_background(App& app, Invoke& call, std::function<Result<Image>()> decode) {
    app.run_in_background([&app, responder = call.responder, decode = std::move(decode)]() mutable {
        Result<Image> image = decode();
        if (!image) return responder.reject(nlohmann::json(image.error().message));
        if (image.value().rgba().size() > kMaxImageBytes) {
            return responder.reject(nlohmann::json("the image is larger than " + std::to_string(kMaxImageBytes) +
                                                   " bytes of RGBA"));
        }
        responder.resolve(nlohmann::json(app.resources().add(std::make_shared<const Image>(std::move(image).value()))));
    });
}

void new_image(App& app, Invoke& call, const CommandArgs& args) {
    Result<std::vector<std::uint8_t>> rgba = byte_array(args, "rgba");
    if (!rgba) return answer(call, rgba.error());
    const Result<std::uint32_t> width = args.required<std::uint32_t>("width");
    if (!width) return answer(call, width.error());
    const Result<std::uint32_t> height = args.required<std::uint32_t>("height");
    if (!height) return answer(call, height.error());
    const std::uint64_t expected = std::uint64_t{width.value()} * height.value() * 4;
    if (width.value() == 0 || height.value() == 0 || expected > kMaxImageBytes || rgba.value().size() != expected) {
        return answer(call, args.invalid("rgba", "expected " + std::to_string(expected) + " bytes for a " +
                                                      std::to_string(width.value()) + "×" +
                                                      std::to_string(height.value()) + " RGBA image (at most " +
                                                      std::to_string(kMaxImageBytes) + "), got " +
                                                      std::to_string(rgba.value().size())));
    }
    const auto id = app.resources().add(
        std::make_shared<const Image>(Image::owned(std::move(rgba).value(), width.value(), height.value())));
    answer(call, nlohmann::json(id));
}

void from_bytes(App& app, Invoke& call, const CommandArgs& args) {
    Result<std::vector<std::uint8_t>> bytes = byte_array(args, "bytes");
    if (!bytes) return answer(call, bytes.error());
    add_decoded_in_background(app, call, [bytes = std::move(bytes).value()] { return os::decode_image(bytes); });
}

Result<Image> read_and_decode(const std::string& path) {
    const os::FileRead file = os::read_whole_file(path);
    if (file.failure == os::FileReadFailure::cannot_open) return Error{"cannot open the image file " + path};
    if (file.failure == os::FileReadFailure::cannot_read) return Error{"cannot read the image file " + path};
    return os::decode_image(file.bytes);
}

void from_path(App& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> path = args.required<std::string>("path");
    if (!path) return answer(call, path.error());
    add_decoded_in_background(app, call, [path = path.value()] { return read_and_decode(path); });
}

// The image under the call's `rid` argument.
Result<std::shared_ptr<const Image>> held_image(App& app, const CommandArgs& args) {
    const Result<std::uint32_t> rid = args.required<std::uint32_t>("rid");
    if (!rid) return rid.error();
    std::shared_ptr<const Image> image = app.resources().image(rid.value());
    if (!image) return Error{"resource not found: " + std::to_string(rid.value())};
    return image;
}

// Raw bytes: the page receives an ArrayBuffer.
void rgba(App& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<const Image>> image = held_image(app, args);
    if (!image) return answer(call, image.error());
    const auto pixels = image.value()->rgba();
    call.responder.resolve(std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
}

void size(App& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<const Image>> image = held_image(app, args);
    if (!image) return answer(call, image.error());
    answer(call, nlohmann::json{{"width", image.value()->width()}, {"height", image.value()->height()}});
}

void close(App& app, Invoke& call, const CommandArgs& args) {
    const Result<std::uint32_t> rid = args.required<std::uint32_t>("rid");
    if (!rid) return answer(call, rid.error());
    if (!app.resources().close(rid.value())) return answer(call, Error{"resource not found: " + std::to_string(rid.value())});
    answer(call, nlohmann::json(nullptr));
}

}  // namespace

const Area& image_area() {
    static const Area area = {
        {"new", &new_image}, {"from_bytes", &from_bytes}, {"from_path", &from_path}, {"rgba", &rgba}, {"size", &size},
    };
    return area;
}

const Area& resources_area() {
    static const Area area = {{"close", &close}};
    return area;
}

}  // namespace perch
