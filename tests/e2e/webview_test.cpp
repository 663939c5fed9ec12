#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/shell_fixture.h"
#include "tests/support/http_server.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;

class WebView : public ShellTest {
protected:
    LoopbackServer store_{KESTRO_LOOPBACK_STORE_PORT};
};

// The profile lives under the user's data folder and survives the process:
// a value put in local storage in one run is read back in the next.
TEST_F(WebView, ProfilePersistsBetweenRuns) {
    ASSERT_TRUE(store_.ok());
    store_.serve("/store/login",
                 "<!doctype html><script>"
                 "const seen = localStorage.getItem('kestro-test');"
                 "localStorage.setItem('kestro-test', 'kept');"
                 "fetch('/report', {method: 'POST', body: JSON.stringify({seen})});"
                 "</script>");
    std::vector<nlohmann::json> reports;
    for (int run = 0; run < 2; ++run) {
        const auto shell = launch(options(), "kestro-pos-loopback-store");
        const auto report = store_.wait_for_report(30s);
        ASSERT_TRUE(report) << shell->standard_error();
        reports.push_back(nlohmann::json::parse(*report));
        // Give the engine a moment to write local storage, then close as a user would.
        std::this_thread::sleep_for(500ms);
        const auto window = wait_for_window(x(), "Kestro POS", 5s);
        ASSERT_TRUE(window);
        request_close(x(), *window);
        ASSERT_EQ(shell->wait(20s).code, 0);
    }
    EXPECT_EQ(reports[0]["seen"], nullptr);
    EXPECT_EQ(reports[1]["seen"], "kept");
    EXPECT_TRUE(std::filesystem::is_directory(home() / "data" / "pk.kestro.pos"));
}

// window.close() removes the page; the main window stays until the user closes it.
TEST_F(WebView, WindowCloseRemovesThePageButNotTheWindow) {
    ASSERT_TRUE(store_.ok());
    store_.serve("/store/login",
                 "<!doctype html><script>"
                 "let beat = 0;"
                 "setInterval(() => fetch('/report', {method: 'POST', body: JSON.stringify({beat: ++beat})}), 100);"
                 "setTimeout(() => window.close(), 300);"
                 "</script>");
    const auto shell = launch(options(), "kestro-pos-loopback-store");
    ASSERT_TRUE(store_.wait_for_report(30s)) << shell->standard_error();
    std::this_thread::sleep_for(1s);
    while (store_.wait_for_report(0ms)) {
    }  // drain the beats sent before the page went away
    EXPECT_FALSE(store_.wait_for_report(1s)) << "the page is still running";
    const auto window = wait_for_window(x(), "Kestro POS", 5s);
    ASSERT_TRUE(window) << "the main window must stay open";
    EXPECT_FALSE(shell->wait(0ms).exited);
}

}  // namespace
}  // namespace kestro::testing
