/*
 * Turns the image forms a page can send into shared, immutable images, and runs a command's
 * continuation with the result. Held images and raw pixels are ready at once and are used within
 * the call, while encoded bytes or a file go to a background task and come back to the UI thread
 * before the continuation runs. The helpers return bare reasons, and with_icon adds the argument's
 * name to those it finds before any decoding starts. The continuation receives a shared pointer,
 * so an image can outlive its entry in the resource table.
 */
#include "shell/commands/image_arguments.h"

#include "os/file_read.h"
#include "os/image_decoder.h"
#include "shell/commands/area.h"
#include "shell/commands/command_host.h"

namespace perch {

// Floats are refused even when they have no fraction, so 3.0 is not an id.
std::optional<std::uint32_t> whole_number(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
        return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    }
    // The library can also store a non-negative number as signed, for instance one built from an
    // int in C++, so this branch accepts 0 and above too.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= UINT32_MAX) {
        return static_cast<std::uint32_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

// One bad element fails the whole array, so callers never see a partly filled buffer.
Result<std::vector<std::uint8_t>> byte_values(const nlohmann::json& value) {
    if (!value.is_array()) return Error{ErrorKind::invalid_argument, std::string("invalid type: ") + value.type_name()};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const nlohmann::json& element : value) {
        if (!element.is_number_integer())
            return Error{ErrorKind::invalid_argument, std::string("invalid type: ") + element.type_name()};
        // The library's integer test covers signed and unsigned storage, and each is compared in
        // its own type: an unsigned value above the signed 64-bit maximum would turn negative if
        // read as signed. Without the check, 256 would be stored as 0.
        if (element.is_number_unsigned() ? element.get<std::uint64_t>() > 255
                                         : (element.get<std::int64_t>() < 0 || element.get<std::int64_t>() > 255)) {
            return Error{ErrorKind::invalid_argument, "byte values lie between 0 and 255, got " + element.dump()};
        }
        bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
    }
    return bytes;
}

// The buffer has to match the size exactly: a 2 × 3 image takes 2 * 3 * 4 = 24 bytes, and 23 or 25
// are refused. Zero sides have their own test because an empty buffer would match their expected
// size of 0.
Result<Image> rgba_image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    if (width == 0 || height == 0 || expected > kMaxImageBytes || rgba.size() != expected) {
        return Error{ErrorKind::invalid_argument, "expected " + std::to_string(expected) + " bytes for a " +
                                                      std::to_string(width) + "×" + std::to_string(height) +
                                                      " RGBA image (at most " + std::to_string(kMaxImageBytes) +
                                                      "), got " + std::to_string(rgba.size())};
    }
    return Image::owned(std::move(rgba), width, height);
}

Result<Image> within_image_limit(Result<Image> image) {
    // A failed result skips the size test and passes through, so the decoder's own error reaches
    // the page.
    if (image && image.value().rgba().size() > kMaxImageBytes) {
        return Error{ErrorKind::limit, "the image is larger than " + std::to_string(kMaxImageBytes) + " bytes of RGBA"};
    }
    return image;
}

namespace {

Result<Image> raw_pixels(const nlohmann::json& icon) {
    const auto rgba = icon.find("rgba");
    const auto width = icon.find("width");
    const auto height = icon.find("height");
    if (rgba == icon.end() || width == icon.end() || height == icon.end()) {
        return Error{ErrorKind::invalid_argument, "an icon object holds `rgba`, `width` and `height`"};
    }
    // The sizes are read before the pixel array, so a bad width is reported without walking what
    // may be millions of elements.
    const std::optional<std::uint32_t> columns = whole_number(*width);
    const std::optional<std::uint32_t> rows = whole_number(*height);
    if (!columns || !rows)
        return Error{ErrorKind::invalid_argument, "an icon's `width` and `height` are whole numbers of pixels"};
    return rgba_image(PERCH_TRY(byte_values(*rgba)), *columns, *rows);
}

}  // namespace

// An id shares the image already in the resource table without copying its pixels. Raw pixels make
// a new image that is not added to the table, so it lives only as long as whoever receives the
// pointer keeps it.
Result<std::shared_ptr<const Image>> held_or_raw_icon(CommandHost& app, const nlohmann::json& value) {
    if (const std::optional<std::uint32_t> rid = whole_number(value)) {
        std::shared_ptr<const Image> image = app.resources().image(*rid);
        if (!image) return Error{ErrorKind::not_found, "resource not found: " + value.dump()};
        return image;
    }
    if (value.is_object()) {
        return std::make_shared<const Image>(PERCH_TRY(raw_pixels(value)));
    }
    return Error{ErrorKind::invalid_argument, "an icon here is an image resource id or {rgba, width, height}, got " +
                                                  std::string(value.type_name())};
}

// An array is taken as an encoded file, never as raw pixels, because pixels need a width and
// height and so arrive as an object. Only the array path answers later; the others call `use`
// before this function returns.
void with_icon(CommandHost& app, Invoke& call, const CommandArgs& args, std::string_view key, ImageUse use) {
    const std::string name(key);
    const Result<std::optional<nlohmann::json>> icon = args.optional<nlohmann::json>(key);
    if (!icon) return answer(call, icon.error());
    if (!icon.value()) return answer(call, use(nullptr));
    const nlohmann::json& value = *icon.value();
    if (!value.is_array()) {
        Result<std::shared_ptr<const Image>> image = held_or_raw_icon(app, value);
        if (!image) return answer(call, args.invalid(name, image.error().message));
        return answer(call, use(std::move(image).value()));
    }
    Result<std::vector<std::uint8_t>> bytes = byte_values(value);
    // byte_values builds its own vector, so the background task does not depend on the JSON value,
    // which is gone once this function returns.
    if (!bytes) return answer(call, args.invalid(name, bytes.error().message));
    use_decoded_in_background(app, call, EncodedImage{std::move(bytes).value(), std::nullopt}, std::move(use));
}

namespace {

Result<Image> decode(const EncodedImage& image) {
    // A path wins over bytes, which are then ignored. The file is read here, on the worker, so a
    // slow disk does not hold up the UI thread.
    if (!image.path) return os::decode_image(image.bytes);
    const std::vector<std::uint8_t> bytes = PERCH_TRY(os::read_whole_file(*image.path, "image file"));
    return os::decode_image(bytes);
}

}  // namespace

void use_decoded_in_background(CommandHost& app, Invoke& call, EncodedImage encoded, ImageUse use) {
    // `use` holds what lives on the UI thread (menus, tray icons, the resource
    // table): it goes back there either way, and the worker touches none of it.
    Backend& backend = app.backend();
    // The responder is captured by itself because the call may be gone when the task runs. The
    // backend is captured by reference and has to outlive the task.
    app.run_in_background(
        [&backend, responder = call.responder, encoded = std::move(encoded), use = std::move(use)]() mutable {
            // The limit applies to the decoded pixels, since a small compressed file can expand to
            // far more than its own size.
            Result<Image> image = within_image_limit(decode(encoded));
            backend.post_to_ui_thread(
                [responder = std::move(responder), use = std::move(use), image = std::move(image)]() mutable {
                    if (!image) return responder.reject(nlohmann::json(image.error().message));
                    Result<nlohmann::json> used = use(std::make_shared<const Image>(std::move(image).value()));
                    if (!used) return responder.reject(nlohmann::json(used.error().message));
                    responder.resolve(std::move(used).value());
                });
        });
}

}  // namespace perch
