#include "shell/assets/embedded_assets.h"

#include <array>
#include <utility>

#include "shell/assets/brotli_stream.h"

namespace perch {

std::optional<std::span<const std::uint8_t>> EmbeddedAssets::compressed(std::string_view key) const {
    const auto found = files_.find(key);
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

Result<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
    const auto stream = compressed(key);
    if (!stream) return Error{ErrorKind::not_found, "no packaged file " + std::string(key)};
    return brotli_decompress(*stream);
}

std::span<const std::string> EmbeddedAssets::html_hashes(std::string_view key) const {
    const auto found = html_hashes_.find(key);
    if (found == html_hashes_.end()) return {};
    return found->second;
}

std::string asset_key(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) {
            key += '/';
            key += path.substr(start, slash - start);
        }
        start = slash + 1;
    }
    return key.empty() ? std::string("/") : key;
}

std::optional<Asset> lookup_asset(const EmbeddedAssets& assets, std::string_view request_path) {
    std::string_view path = request_path;
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::string key = asset_key(path.empty() ? std::string_view("index.html") : path);

    const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html", "/index.html"};
    for (const std::string& candidate : candidates) {
        if (assets.compressed(candidate)) return Asset{candidate, assets.get(candidate)};
    }
    return std::nullopt;
}

std::string_view content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types = {{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
    }};
    const std::size_t slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name without an extension (".placeholder" counts: the dot starts the name) is a text note.
    if (dot == std::string_view::npos || dot == 0) return "text/plain; charset=utf-8";
    const std::string_view extension = name.substr(dot);
    for (const auto& [suffix, type] : types) {
        if (extension == suffix) return type;
    }
    return "application/octet-stream";
}

}  // namespace perch
