#pragma once

// What the end-to-end cases of recovery share: the stand-in store's page, the
// shell's web processes, a shell driven through WebDriver, and a shell watched
// from outside (its window, its keys and its standard error).

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/e2e/shell_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/http_server.h"
#include "tests/support/wait.h"

namespace kestro::testing {

using namespace std::chrono_literals;
using nlohmann::json;

inline constexpr std::uint16_t kDriverPort = 47633;

// The store page: counts its visits in local storage and reports them with the
// history length; then runs `script`.
inline std::string store_page(const std::string& script = "") {
    return "<!doctype html><html><head><title>store</title></head><body><script>"
           "const visits = Number(localStorage.getItem('visits') || 0) + 1;"
           "localStorage.setItem('visits', String(visits));"
           "fetch('/report', {method: 'POST', body: JSON.stringify({visits, history: history.length})});" +
           script + "</script></body></html>";
}
inline const std::string kStorePage = store_page();

// Drives the shell through Debian's WebKitWebDriver, which starts it.
class Recovery : public ShellTest {
protected:
    void start(const std::string& program) {
        LaunchOptions driver_options = options();
        driver_options.env["PERCH_AUTOMATION"] = "true";
        driver_options.arguments = {"--port=" + std::to_string(kDriverPort)};
        driver_ = std::make_unique<ChildProcess>("/usr/bin/WebKitWebDriver", driver_options);
        for (int i = 0; i < 100 && !http_request(kDriverPort, "GET", "/status", "", 1000); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        const json request = {
            {"capabilities",
             {{"alwaysMatch",
               {{"webkitgtk:browserOptions", {{"binary", built_program(program)}, {"args", json::array()}}}}}}}};
        const auto created = http_request(kDriverPort, "POST", "/session", request.dump());
        ASSERT_TRUE(created && created->status == 200) << (created ? created->body : driver_->standard_error());
        session_ = json::parse(created->body)["value"]["sessionId"];
    }

    void TearDown() override {
        if (!session_.empty()) http_request(kDriverPort, "DELETE", "/session/" + session_, "", 10000);
        driver_.reset();
        ShellTest::TearDown();
    }

    // Runs `script` (a function body) in the current document; its return value.
    json run(const std::string& script) {
        const auto reply = http_request(kDriverPort, "POST", "/session/" + session_ + "/execute/sync",
                                        json{{"script", script}, {"args", json::array()}}.dump(), 10000);
        return reply ? json::parse(reply->body)["value"] : json("no reply from the driver");
    }

    // The shell's main heading once the document shows one, within `timeout`.
    std::string wait_for_heading(std::chrono::milliseconds timeout) { return heading_within(false, timeout); }

    // Marks the current document, so that the next one can be told from it.
    void mark_document() { run("window.testMark = true; return null;"); }
    // The main heading of a document that came after the marked one, once it shows one, within `timeout`.
    std::string wait_for_heading_of_a_new_document(std::chrono::milliseconds timeout) {
        return heading_within(true, timeout);
    }

    std::unique_ptr<ChildProcess> driver_;
    std::string session_;

private:
    std::string heading_within(bool new_document, std::chrono::milliseconds timeout) {
        const std::string script = std::string(new_document ? "if (window.testMark) return null;" : "") +
                                   "const h = document.querySelector('h1'); return h ? h.textContent : null;";
        json heading;
        wait_until([&] { return (heading = run(script)).is_string(); }, timeout, 200ms);
        return heading.is_string() ? heading.get<std::string>() : "no heading: " + heading.dump();
    }
};

// How often `text` occurs in `haystack`.
inline int occurrences(const std::string& haystack, const std::string& text) {
    int count = 0;
    for (auto at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) ++count;
    return count;
}

// The shell says on its standard error when the notice over a hung page comes and goes.
inline constexpr const char* kNoticeUp = "[perch] notice: The page isn't responding";
inline constexpr const char* kNoticeGone = "[perch] notice gone";

// Waits until `shell` has written `text` `times` times in all.
inline bool wait_for_diagnostic(const ChildProcess& shell, const std::string& text, int times,
                                std::chrono::milliseconds timeout) {
    return wait_until([&] { return occurrences(shell.standard_error(), text) >= times; }, timeout, 100ms);
}

// An observation window: true when `shell` did not write `text` again throughout `span`.
inline bool stays_unsaid(const ChildProcess& shell, const std::string& text, std::chrono::milliseconds span) {
    const int before = occurrences(shell.standard_error(), text);
    return holds_throughout([&] { return occurrences(shell.standard_error(), text) == before; }, span, 100ms);
}

// A shell of the fast build (every wait of recovery ten times shorter) on a
// store page, without a driver: a WebDriver session does not survive the end
// of the page's process, and would answer for a page that hangs.
class StorePageShell : public ShellTest {
protected:
    void open(const std::string& script) {
        store_ = std::make_unique<LoopbackServer>(KESTRO_RECOVERY_STORE_PORT);
        ASSERT_TRUE(store_->ok());
        store_->serve("/store/login", store_page(script));
        shell_ = launch(options(), "kestro-pos-recovery-fast");
        const auto report = store_->wait_for_report(30s);
        ASSERT_TRUE(report) << shell_->standard_error();
        EXPECT_EQ(json::parse(*report)["visits"], 1);
        window_ = wait_for_window(x(), "Kestro POS", 5s);
        ASSERT_TRUE(window_);
        process_ = web_processes();
        ASSERT_EQ(process_.size(), 1u) << "no single web process";
    }
    std::vector<pid_t> web_processes() const { return children_named(shell_->pid(), "WebKitWebProcess"); }
    void press(const std::string& keys) const { xdotool({"key", "--window", std::to_string(*window_), keys}); }
    void xdotool(const std::vector<std::string>& arguments) const {
        LaunchOptions run = options();
        run.arguments = arguments;
        ChildProcess("/usr/bin/xdotool", run).wait(10s);
    }
    void close_shell() {
        request_close(x(), *window_);
        EXPECT_EQ(shell_->wait(20s).code, 0);
    }

    std::unique_ptr<LoopbackServer> store_;
    std::unique_ptr<ChildProcess> shell_;
    std::optional<Window> window_;
    std::vector<pid_t> process_;
};

}  // namespace kestro::testing
