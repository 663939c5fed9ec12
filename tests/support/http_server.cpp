/*
 * Serves test pages on the loopback address and can misbehave on request, by resetting, stalling,
 * redirecting or cutting answers short. One thread accepts connections and gives each its own
 * handler thread, which reads a request, records it and answers from the page table. Pages,
 * recorded requests, reports and held connections are shared with the test's thread under mutex_.
 * A pipe wakes the waiting threads at shutdown, when the destructor joins them before it closes
 * the descriptors they use.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kestro::testing {

LoopbackServer::LoopbackServer(std::uint16_t port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // Lets a new server bind a fixed port while connections of an earlier one still linger in
    // TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        close(listener_);
        // The value -1 marks a server that never started; the destructor then returns at once, as
        // there is no thread to join.
        listener_ = -1;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    if (listener_ < 0) return;
    (void)!write(wake_[1], "x", 1);
    // Joining comes first: handlers may add to held_ until they end, and they still poll the pipe
    // that is closed below.
    thread_.join();
    release_held();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

void LoopbackServer::serve(const std::string& path, std::string html, std::string headers) {
    std::lock_guard lock(mutex_);
    Page& page = page_at(pages_, path);
    page.html = std::move(html);
    page.headers = std::move(headers);
    page.served = true;
}

// Without `times` the fault stays until it is replaced. A path that was never served gets an entry
// too, so a fault needs no page behind it.
void LoopbackServer::fail(const std::string& path, ServerFault fault, std::optional<int> times) {
    std::lock_guard lock(mutex_);
    Page& page = page_at(pages_, path);
    page.fault = fault;
    page.faults_left = times;
}

void LoopbackServer::redirect(const std::string& path, int status, std::string location) {
    std::lock_guard lock(mutex_);
    Page& page = page_at(pages_, path);
    page.redirect_status = status;
    page.location = std::move(location);
}

void LoopbackServer::release_held() {
    std::lock_guard lock(mutex_);
    for (const int connection : held_) close(connection);
    held_.clear();
}

std::vector<std::string> LoopbackServer::requests(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> heads;
    for (const Request& request : requests_) {
        if (request.method == method && request.path == path) heads.push_back(request.head);
    }
    return heads;
}

std::optional<std::string> LoopbackServer::wait_for_report(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate covers a report that came before this call as well as spurious wakeups.
    // Reports are handed out oldest first, each once.
    if (!reported_.wait_for(lock, timeout, [&] { return !reports_.empty(); })) return std::nullopt;
    std::string report = reports_.front();
    reports_.erase(reports_.begin());
    return report;
}

void LoopbackServer::run() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // The wake byte is never read, so the pipe stays readable and ends this loop and the
        // handlers' waits alike.
        if (fds[1].revents != 0) break;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Threads that have finished are joined at each new connection, so they don't pile up over
        // a long run.
        join_finished(false);
        // The handler and the list entry share ownership of the flag, so it stays valid wherever
        // the entry moves within the vector.
        auto done = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back({std::thread([this, connection, done] {
                                    handle(connection);
                                    done->store(true);
                                }),
                                done});
    }
    join_finished(true);
}

// Runs only on the accepting thread, the sole user of connections_, so it takes no lock. With
// `all` it blocks until the remaining handlers end.
void LoopbackServer::join_finished(bool all) {
    std::erase_if(connections_, [all](Connection& served) {
        if (!all && !served.done->load()) return false;
        served.thread.join();
        return true;
    });
}

bool LoopbackServer::readable(int connection, std::chrono::milliseconds timeout) const {
    pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Timeout, poll failure and shutdown all give false, on which the handler drops the
    // connection.
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return false;
    return fds[1].revents == 0 && fds[0].revents != 0;
}

void LoopbackServer::handle(int connection) {
    std::string request;
    char buffer[4096];
    std::size_t body_start = std::string::npos, length = 0;
    while (true) {
        if (!readable(connection, std::chrono::seconds(5))) return (void)close(connection);
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return (void)close(connection);
        request.append(buffer, static_cast<std::size_t>(got));
        // The head is parsed once, when its blank line first arrives; body_start then points just
        // past it. Lowercasing makes the header search case-insensitive, and 15 is the length of
        // "content-length:".
        if (body_start == std::string::npos && (body_start = request.find("\r\n\r\n")) != std::string::npos) {
            body_start += 4;
            std::string lower = request.substr(0, body_start);
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (const auto at = lower.find("content-length:"); at != std::string::npos) {
                length = std::stoul(lower.substr(at + 15));
            }
        }
        // With a head of 120 bytes and a length of 30, reading stops once 150 bytes are there.
        // Without a Content-Length the head alone completes the request.
        if (body_start != std::string::npos && request.size() >= body_start + length) break;
    }
    const std::string method = request.substr(0, request.find(' '));
    const std::size_t path_start = request.find(' ') + 1;
    const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);

    std::string status = "404 Not Found", type = "text/plain", body = "not found", headers;
    ServerFault fault = ServerFault::none;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({method, path, request.substr(0, body_start)});
        if (method == "POST" && path == "/report") {
            reports_.push_back(request.substr(body_start, length));
            reported_.notify_all();
            status = "204 No Content";
            body.clear();
        } else {
            for (Page& page : pages_) {
                if (page.path != path) continue;
                fault = page.fault;
                // The fault was copied above, so the request that uses up the count still suffers
                // it. With 2, the first request leaves 1 and the second reaches 0 and clears the
                // fault for those that follow.
                if (page.faults_left && --*page.faults_left <= 0) {
                    page.fault = ServerFault::none;
                    page.faults_left.reset();
                }
                if (page.redirect_status != 0) {
                    status = std::to_string(page.redirect_status) + " Redirect";
                    body.clear();
                    headers = "Location: " + page.location + "\r\n";
                    continue;
                }
                // An entry made only for a fault answers 404 once that fault has run out.
                if (!page.served && fault == ServerFault::none) continue;
                status = "200 OK";
                type = "text/html; charset=utf-8";
                body = page.html;
                headers = page.headers;
            }
        }
    }
    if (fault == ServerFault::close_without_answer) {
        close(connection);
        return;
    }
    if (fault == ServerFault::reset_without_answer) {
        // Lingering for zero seconds makes close send a reset instead of an orderly end.
        const linger reset{1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(connection);
        return;
    }
    if (fault == ServerFault::never_answer) {
        std::lock_guard lock(mutex_);
        // The connection stays open after this thread ends, so the client keeps waiting until
        // release_held closes it.
        held_.push_back(connection);
        return;
    }
    if (fault == ServerFault::service_unavailable) {
        status = "503 Service Unavailable";
        type = "text/plain";
        body = "no healthy upstream";
        headers.clear();
    }
    // A page cut short says it is longer than what comes.
    const std::size_t announced = body.size() + (fault == ServerFault::reset_after_partial_body ? 65536 : 0);
    std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                           "\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: " +
                           std::to_string(announced) + "\r\n" + headers + "Connection: close\r\n\r\n";
    if (fault == ServerFault::reset_after_partial_body) {
        // The start of a page, enough for the engine to begin showing it, then a
        // reset instead of the rest (the page's own scripts never come).
        response += "<!doctype html><html><head><title>store</title></head><body><p>Opening the store" +
                    std::string(4096, ' ');
        (void)!send(connection, response.data(), response.size(), MSG_NOSIGNAL);
        // A reset can discard data the client has not read yet, so this allows up to 1.5 seconds
        // for it; shutdown ends the wait early.
        pollfd ending{wake_[0], POLLIN, 0};
        (void)poll(&ending, 1, 1500);
        const linger reset{1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(connection);
        return;
    }
    response += body;
    (void)!send(connection, response.data(), response.size(), MSG_NOSIGNAL);
    close(connection);
}

// Finds the entry for a path or adds one, which keeps paths unique. Callers hold mutex_ while they
// use the reference, since adding another page may move the elements.
LoopbackServer::Page& LoopbackServer::page_at(std::vector<Page>& pages, const std::string& path) {
    const auto found =
        std::find_if(pages.begin(), pages.end(), [&](const Page& page) { return page.path == path; });
    if (found != pages.end()) return *found;
    Page page;
    page.path = path;
    pages.push_back(std::move(page));
    return pages.back();
}

}  // namespace kestro::testing
