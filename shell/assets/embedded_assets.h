#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/result.h"

namespace perch {

// The web files packaged into the program, each stored as one Brotli stream,
// with the content-security-policy hash sources recorded for its HTML pages.
class EmbeddedAssets {
public:
    using Files = std::map<std::string, std::span<const std::uint8_t>, std::less<>>;

    EmbeddedAssets() = default;
    EmbeddedAssets(Files files, std::vector<std::string> global_hashes,
                   std::map<std::string, std::vector<std::string>, std::less<>> html_hashes)
        : files_(std::move(files)), global_hashes_(std::move(global_hashes)), html_hashes_(std::move(html_hashes)) {}

    // The decompressed bytes stored under `key` ("/index.html"), or why there are none.
    Result<std::vector<std::uint8_t>> get(std::string_view key) const;
    // The compressed stream stored under `key`, or nothing.
    std::optional<std::span<const std::uint8_t>> compressed(std::string_view key) const;

    // Hash sources that apply to every packaged HTML page.
    const std::vector<std::string>& global_hashes() const { return global_hashes_; }
    // Hash sources recorded for one HTML page (empty when none).
    std::span<const std::string> html_hashes(std::string_view key) const;

    const Files& files() const { return files_; }

private:
    Files files_;
    std::vector<std::string> global_hashes_;
    std::map<std::string, std::vector<std::string>, std::less<>> html_hashes_;
};

// A requested path resolved to a key of the table, with its decompressed bytes
// (or why they could not be had).
struct Asset {
    std::string key;
    Result<std::vector<std::uint8_t>> bytes;
};

// Resolves a request path to a packaged file: one trailing "/" dropped, the
// empty path read as "index.html", then the first key the table holds of the
// key itself, key + ".html", key + "/index.html" and finally "/index.html".
std::optional<Asset> lookup_asset(const EmbeddedAssets& assets, std::string_view request_path);

// "/a//b/" -> "/a/b": a leading "/" followed by the path's non-empty parts.
std::string asset_key(std::string_view path);

// The MIME type served for a key, from its extension.
std::string_view content_type_for(std::string_view key);

}  // namespace perch
