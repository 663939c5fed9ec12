
/*
 * Creates images for pages, reads them back and releases them, with the page holding only a
 * numeric id into the shell's resource table. Raw pixels become an image within the call, while
 * encoded bytes and files are decoded in the background and get their id later, so the page's call
 * stays open until then. Every new image is recorded under the window that asked for it. Reading
 * commands take a shared pointer from the table, and the release command sits in an area of its
 * own because it works by id alone.
 */
#include "shell/commands/area.h"
#include "shell/commands/command_host.h"
#include "shell/commands/image_arguments.h"
#include "shell/commands/json_shapes.h"

namespace perch {
namespace {

// A JSON array of byte values under `key`.
Result<std::vector<std::uint8_t>> byte_array(const CommandArgs& args, const char* key) {
    const nlohmann::json value = PERCH_TRY(args.required<nlohmann::json>(key));
    Result<std::vector<std::uint8_t>> bytes = byte_values(value);
    // byte_values knows only the reason, so the key and command are added here to match the other
    // argument errors.
    if (!bytes) return args.invalid(key, bytes.error().message);
    return bytes;
}

// Decoding runs off the UI thread; the image joins the resource table back on
// the UI thread, and only while the window that asked for it is still open:
// one added for a window already gone would be held for no one until the end.
void add_decoded_in_background(CommandHost& app, Invoke& call, EncodedImage encoded) {
    // The owner is noted before the work starts, because the window may close while the image is
    // being decoded.
    const ResourceTable::Owner owner = resource_owner(app, call.window_label);
    use_decoded_in_background(
        app, call, std::move(encoded),
        [&app, owner, label = call.window_label](std::shared_ptr<const Image> image) -> Result<nlohmann::json> {
            // Ids are compared, not just the label, so a new window that has taken the same label
            // under another id does not receive the image.
            if (resource_owner(app, label) != owner)
                return Error{ErrorKind::not_found, "the window that asked for the image is gone"};
            return nlohmann::json(app.resources().add(std::move(image), owner));
        });
}

// No decoding is needed, so the whole command runs on the UI thread and answers before it returns.
// A bad size is reported against `rgba`, even when width or height is the wrong one, because the
// check is on how the three agree.
void new_image(CommandHost& app, Invoke& call, const CommandArgs& args) {
    Result<std::vector<std::uint8_t>> rgba = byte_array(args, "rgba");
    if (!rgba) return answer(call, rgba.error());
    const Result<std::uint32_t> width = args.required<std::uint32_t>("width");
    if (!width) return answer(call, width.error());
    const Result<std::uint32_t> height = args.required<std::uint32_t>("height");
    if (!height) return answer(call, height.error());
    Result<Image> image = rgba_image(std::move(rgba).value(), width.value(), height.value());
    if (!image) return answer(call, args.invalid("rgba", image.error().message));
    const auto id = app.resources().add(std::make_shared<const Image>(std::move(image).value()),
                                        resource_owner(app, call.window_label));
    answer(call, nlohmann::json(id));
}

void from_bytes(CommandHost& app, Invoke& call, const CommandArgs& args) {
    Result<std::vector<std::uint8_t>> bytes = byte_array(args, "bytes");
    if (!bytes) return answer(call, bytes.error());
    add_decoded_in_background(app, call, EncodedImage{std::move(bytes).value(), std::nullopt});
}

void from_path(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> path = args.required<std::string>("path");
    if (!path) return answer(call, path.error());
    // The bytes stay empty because a given path makes the decoder read the file instead. A missing
    // or unreadable file is therefore reported later, from the background task.
    add_decoded_in_background(app, call, EncodedImage{{}, path.value()});
}

// The image under the call's `rid` argument.
Result<std::shared_ptr<const Image>> held_image(CommandHost& app, const CommandArgs& args) {
    const std::uint32_t rid = PERCH_TRY(args.required<std::uint32_t>("rid"));
    std::shared_ptr<const Image> image = app.resources().image(rid);
    if (!image) return Error{ErrorKind::not_found, "resource not found: " + std::to_string(rid)};
    return image;
}

// Raw bytes: the page receives an ArrayBuffer.
void rgba(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<const Image>> image = held_image(app, args);
    if (!image) return answer(call, image.error());
    const auto pixels = image.value()->rgba();
    // The pixels are copied because the image keeps its own and may be shared. Resolving with a
    // byte vector, not through a JSON answer, is what makes the reply binary.
    call.responder.resolve(std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
}

void size(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<const Image>> image = held_image(app, args);
    if (!image) return answer(call, image.error());
    answer(call, nlohmann::json{{"width", image.value()->width()}, {"height", image.value()->height()}});
}

// The id is not checked for being an image, so this releases whatever kind of resource the table
// holds under it.
void close(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::uint32_t> rid = args.required<std::uint32_t>("rid");
    if (!rid) return answer(call, rid.error());
    if (!app.resources().close(rid.value()))
        return answer(call, Error{ErrorKind::not_found, "resource not found: " + std::to_string(rid.value())});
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
