#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestro::testing {

// A small HTTP/1.1 server on 127.0.0.1 that stands in for the remote store:
// it serves fixed pages by path and records the bodies POSTed to /report.
// One connection at a time, "Connection: close"; enough for a page and its fetches.
class LoopbackServer {
public:
    explicit LoopbackServer(std::uint16_t port);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return listener_ >= 0; }
    // Serves `html` at `path` from now on, in place of any page served there before.
    void serve(const std::string& path, std::string html);
    // Waits for the next report a page POSTs to /report.
    std::optional<std::string> wait_for_report(std::chrono::milliseconds timeout);

private:
    void run();
    void handle(int connection);

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable reported_;
    std::vector<std::pair<std::string, std::string>> pages_;
    std::vector<std::string> reports_;
};

}  // namespace kestro::testing
