#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/base/result.h"

namespace perch {

// An absolute web address (RFC 3986), parsed by uriparser or, on Windows, by
// the system's IUri. Scheme and host are kept in lower case; userinfo, path,
// query and fragment as written (still percent-encoded).
struct Url {
    std::string scheme;
    std::optional<std::string> userinfo;  // the part before "@" in the authority
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static Result<Url> parse(std::string_view text);

    // scheme "://" host [":" port]
    std::string origin() const;
    // The port the address reaches: the written one, or the scheme's default
    // (80 for http, 443 for https); none for a scheme without a default.
    std::optional<std::uint16_t> effective_port() const;
    // The full address, with "/" as the path of an address that has a host but no path.
    std::string href() const;

    bool operator==(const Url&) const = default;
};

// Percent-decodes a path or component ("%7C" becomes "|"). Malformed escapes stay as written.
std::string percent_decode(std::string_view text);

// The URI-component encoding of encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) escaped.
std::string percent_encode_component(std::string_view text);

}  // namespace perch
