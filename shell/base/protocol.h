#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace perch {

// The largest request body the shell reads (64 MiB). Backends read at most one
// byte more, so that the receiver can tell an oversized body and refuse it
// without holding more of it; the message channel's text has the same limit.
inline constexpr std::size_t kMaxRequestBody = std::size_t{64} << 20;

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};

// A request that a page made on one of the shell's own protocols, as the
// backend hands it over: bytes only, no engine types.
struct ProtocolRequest {
    std::uint64_t window = 0;  // the window whose web view asked (0: unknown)
    std::string page_url;      // the address of the page that asked
    std::string method;
    std::string url;
    std::vector<HttpHeader> headers;
    std::vector<std::uint8_t> body;

    // The value of the first header named `name` (compared without case).
    std::optional<std::string_view> header(std::string_view name) const;
};

struct ProtocolResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<HttpHeader> headers;
    std::vector<std::uint8_t> body;

    std::optional<std::string_view> header(std::string_view name) const;
};

bool header_name_equals(std::string_view a, std::string_view b);

// A call that a page sent on the web view's message channel, as the backend
// hands it over: its JSON text and, where the channel carries a bytes payload
// beside the text, that payload as packed text (bridge/packed_bytes.h).
struct ChannelMessage {
    enum class Bytes {
        none,      // the payload, if any, is inside `text`
        packed,    // `packed` holds the payload's packed text, in UTF-8
        too_long,  // the page sent a text longer than the limit allows: not taken
        not_text,  // the page sent something other than a string
    };
    std::string text;
    Bytes bytes = Bytes::none;
    std::string packed = {};
};

}  // namespace perch
