#include "shell/assets/asset_server.h"

#include <array>
#include <cstdio>

#include "os/random.h"
#include "shell/assets/content_security_policy.h"

namespace perch {
namespace {

bool is_html(std::string_view key) { return key.ends_with(".html") || key.ends_with(".htm"); }

// 128 bits from the OS generator as 32 hex digits (valid in a CSP nonce source).
std::string fresh_nonce() {
    std::array<std::uint8_t, 16> bytes{};
    if (!os::fill_random(bytes)) return {};
    std::string nonce;
    for (const std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        nonce += pair;
    }
    return nonce;
}

}  // namespace

ProtocolResponse serve_packaged_file(const EmbeddedAssets& assets, const std::optional<std::string>& policy,
                                     std::string_view request_path) {
    std::optional<Asset> asset = lookup_asset(assets, request_path);
    if (!asset) {
        const std::string text = "no packaged file for " + std::string(request_path);
        return {404, "Not Found", {{"Content-Type", "text/plain; charset=utf-8"}}, {text.begin(), text.end()}};
    }

    if (!asset->bytes) {
        const std::string text = "cannot serve " + asset->key + ": " + asset->bytes.error().message;
        return {500, "Internal Server Error", {{"Content-Type", "text/plain; charset=utf-8"}}, {text.begin(), text.end()}};
    }

    ProtocolResponse response;
    response.headers.push_back({"Content-Type", std::string(content_type_for(asset->key))});
    std::vector<std::uint8_t>& bytes = asset->bytes.value();
    if (!is_html(asset->key) || !policy) {
        response.body = std::move(bytes);
        return response;
    }

    std::vector<std::string> hashes = assets.global_hashes();
    const auto page_hashes = assets.html_hashes(asset->key);
    hashes.insert(hashes.end(), page_hashes.begin(), page_hashes.end());

    std::string nonce_failure;
    PreparedPage page = prepare_html_page(std::string(bytes.begin(), bytes.end()), *policy, hashes, [&] {
        std::string nonce = fresh_nonce();
        if (nonce.empty()) nonce_failure = "the random generator failed";
        return nonce;
    });
    if (!nonce_failure.empty()) {
        const std::string text = "cannot serve " + asset->key + ": " + nonce_failure;
        return {500, "Internal Server Error", {{"Content-Type", "text/plain; charset=utf-8"}}, {text.begin(), text.end()}};
    }
    response.headers.push_back({"Content-Security-Policy", std::move(page.policy)});
    response.body.assign(page.html.begin(), page.html.end());
    return response;
}

}  // namespace perch
