#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestro::testing {

struct HttpReply {
    int status = 0;
    std::string body;
};

// One blocking HTTP/1.1 request to 127.0.0.1:port (Connection: close); nothing
// when the connection fails or no complete answer arrives in time.
std::optional<HttpReply> http_request(std::uint16_t port, const std::string& method, const std::string& path,
                                      const std::string& body = "", int timeout_ms = 60000);

}  // namespace kestro::testing
