#include "shell/base/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "shell/base/url_parts.h"

namespace perch {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

Result<Url> checked_url(Url url, std::string_view text, bool has_authority, std::optional<std::string_view> port) {
    const auto invalid = [&](const char* reason) {
        return Error{ErrorKind::invalid_argument, "invalid web address `" + std::string(text) + "`: " + reason};
    };
    url.scheme = lower(std::move(url.scheme));
    url.host = lower(std::move(url.host));
    if (url.scheme.empty()) return invalid("no scheme");
    if ((url.scheme == "http" || url.scheme == "https") && (!has_authority || url.host.empty())) {
        return invalid("no host");
    }
    if (port && !port->empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
        if (ec != std::errc{} || end != port->data() + port->size() || value > 65535) return invalid("invalid port");
        url.port = static_cast<std::uint16_t>(value);
    }
    if (has_authority && url.path.empty()) url.path.push_back('/');
    return url;
}

std::string Url::origin() const {
    std::string result = scheme + "://" + host;
    if (port) result += ":" + std::to_string(*port);
    return result;
}

std::optional<std::uint16_t> Url::effective_port() const {
    if (port) return port;
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return std::nullopt;
}

std::string Url::href() const {
    std::string result = host.empty() ? scheme + ":" + path : origin() + path;
    if (userinfo && !host.empty()) result.insert(scheme.size() + 3, *userinfo + "@");
    if (query) result += "?" + *query;
    if (fragment) result += "#" + *fragment;
    return result;
}

std::string percent_decode(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex(text[i + 1]);
            const int low = hex(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

std::string percent_encode_component(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xF];
        }
    }
    return encoded;
}

}  // namespace perch
