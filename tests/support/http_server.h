#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestro::testing {

// How the stand-in fails a request, the ways a real store's server can.
enum class ServerFault {
    none,
    close_without_answer,       // reads the request and closes the connection (a restart)
    reset_without_answer,       // reads the request and resets the connection (a load balancer's backend gone)
    never_answer,               // reads the request and keeps the connection open, silent
    reset_after_partial_body,   // sends the head and part of the page, then resets the connection
    service_unavailable,        // answers 503 with a proxy's short text (the store behind it is down)
};

// A small HTTP/1.1 server on 127.0.0.1 that stands in for the remote store:
// it serves fixed pages by path and records the bodies POSTed to /report.
// Each connection is served on a thread of its own with "Connection: close", so a
// connection the engine opens and leaves idle, or one held silent, never holds
// back the requests that come after it.
class LoopbackServer {
public:
    explicit LoopbackServer(std::uint16_t port);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return listener_ >= 0; }
    // Serves `html` at `path` from now on, in place of any page served there
    // before; `headers` ("Name: value\r\n" lines) go with it.
    void serve(const std::string& path, std::string html, std::string headers = "");
    // From now on, requests for `path` fail as `fault` says (none: answered
    // again), the next `times` ones only when given. Connections already held
    // silent stay so until the server ends.
    void fail(const std::string& path, ServerFault fault, std::optional<int> times = std::nullopt);
    // Answers requests for `path` with a redirect: HTTP `status` to `location`.
    void redirect(const std::string& path, int status, std::string location);
    // Waits for the next report a page POSTs to /report.
    std::optional<std::string> wait_for_report(std::chrono::milliseconds timeout);
    // The heads (request line and headers) of the requests for `path` with `method`, in order.
    std::vector<std::string> requests(const std::string& method, const std::string& path);

private:
    void run();
    void handle(int connection);
    // Waits up to `timeout` for the connection to become readable; false when
    // the server is ending or the time is up.
    bool readable(int connection, std::chrono::milliseconds timeout) const;
    void release_held();

    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void join_finished(bool all);

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::vector<Connection> connections_;  // only the accepting thread touches these
    std::mutex mutex_;
    std::condition_variable reported_;
    struct Page {
        std::string path, html, headers;
        ServerFault fault = ServerFault::none;
        bool served = false;  // false: only a fault was set for the path
        std::optional<int> faults_left;  // the fault goes after this many more requests
        int redirect_status = 0;         // 0: no redirect
        std::string location;
    };
    static Page& page_at(std::vector<Page>& pages, const std::string& path);
    std::vector<Page> pages_;
    std::vector<std::string> reports_;
    struct Request {
        std::string method, path, head;
    };
    std::vector<Request> requests_;
    std::vector<int> held_;  // connections left unanswered
};

}  // namespace kestro::testing
