/*
 * Sends one request over a fresh loopback socket and collects the answer until the server closes
 * the connection, then splits it into status and body. Connection: close makes that end the mark
 * of a finished answer, so the reply's own Content-Length is not read.
 */
#include "tests/support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestro::testing {

std::optional<HttpReply> http_request(std::uint16_t port, const std::string& method, const std::string& path,
                                      const std::string& body, int timeout_ms) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return std::nullopt;
    }
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // The timeout applies to each wait for more bytes and starts again after every chunk.
        if (poll(&readable, 1, timeout_ms) <= 0) break;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    const std::size_t head_end = answer.find("\r\n\r\n");
    // The status line must reach its code: in "HTTP/1.1 200" the digits occupy positions 9 to 11,
    // hence at least 12 characters.
    if (answer.size() < 12 || head_end == std::string::npos) return std::nullopt;
    return HttpReply{std::stoi(answer.substr(9, 3)), answer.substr(head_end + 4)};
}

}  // namespace kestro::testing
