#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/base/image.h"
#include "shell/base/result.h"
#include "shell/commands/command_args.h"

namespace perch {

class CommandHost;

inline constexpr std::uint64_t kMaxImageBytes = 256ull << 20;  // 8192 × 8192 RGBA

// A JSON whole number that fits a 32-bit id or size (0 … 4294967295); nothing otherwise.
std::optional<std::uint32_t> whole_number(const nlohmann::json& value);

// A JSON array of byte values; numbers outside 0–255 are refused, not wrapped.
// The error is the reason only, for CommandArgs::invalid.
Result<std::vector<std::uint8_t>> byte_values(const nlohmann::json& value);
// RGBA pixels of a width × height image; the error is the reason only.
Result<Image> rgba_image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
// Refuses a decoded image larger than kMaxImageBytes of RGBA.
Result<Image> within_image_limit(Result<Image> image);

// An icon given as an image resource id or as raw pixels {rgba, width, height};
// the error is the reason only.
Result<std::shared_ptr<const Image>> held_or_raw_icon(CommandHost& app, const nlohmann::json& value);

// What a command does with an image on the UI thread; the call is answered with what it returns.
using ImageUse = std::function<Result<nlohmann::json>(std::shared_ptr<const Image>)>;

// Reads the icon argument `key` — an image resource id, raw pixels
// {rgba, width, height}, or the bytes of an encoded image (PNG, ICO, JPEG…),
// decoded off the UI thread — and hands it to `use` on the UI thread; null
// (or an absent argument) hands it null. The call is answered with what `use`
// returns, or with the argument's error, and then `use` never runs. `use` may
// run after the command has returned: it must not hold the call.
void with_icon(CommandHost& app, Invoke& call, const CommandArgs& args, std::string_view key, ImageUse use);

// An encoded image (PNG, ICO, JPEG…): its bytes, or the file that holds them.
struct EncodedImage {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> path;  // when given, the image is read from this file instead
};

// Decodes `encoded` off the UI thread, and hands it to `use` back on the UI
// thread; the call is answered with what `use` returns, or with the reading's
// or decoding's error, and then `use` never runs.
void use_decoded_in_background(CommandHost& app, Invoke& call, EncodedImage encoded, ImageUse use);

}  // namespace perch
