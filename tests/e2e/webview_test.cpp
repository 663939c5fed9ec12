#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/shell_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/wait.h"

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
        // Closed as a user would, at once: WebKit writes local storage to disk
        // about a second after a change, and a close must not lose what is
        // still waiting to be written.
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
    // The page is gone with its web process.
    EXPECT_TRUE(wait_until([&] { return children_named(shell->pid(), "WebKitWebProcess").empty(); }, 20s))
        << "the page's process is still there";
    while (store_.wait_for_report(0ms)) {
    }  // drain the beats sent before the page went away
    // Ten beats' time with none: nothing marks a beat that does not come.
    EXPECT_FALSE(store_.wait_for_report(1s)) << "the page is still running";
    const auto window = wait_for_window(x(), "Kestro POS", 5s);
    ASSERT_TRUE(window) << "the main window must stay open";
    EXPECT_FALSE(shell->wait(0ms).exited);
}

}  // namespace
}  // namespace kestro::testing

namespace kestro::testing {
namespace {

// Counts the mapped top-level windows: an inspector would add one.
std::size_t top_level_windows(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::size_t mapped = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) ++mapped;
        }
        if (children != nullptr) XFree(children);
    }
    return mapped;
}

// Zoom keys, Ctrl+wheel and the developer-tools keys reach the page as plain
// input and change nothing: no zoom, and no inspector (neither a window of its
// own nor docked into the page's space). WebKitGTK binds none of these keys
// itself; with developer extras off it offers no "Inspect Element" either.
TEST_F(WebView, ZoomAndDeveloperToolKeysChangeNothing) {
    ASSERT_TRUE(store_.ok());
    store_.serve("/store/login",
                 "<!doctype html><body style='height:3000px'><script>"
                 "let keys = 0, wheels = 0, done = false;"
                 "addEventListener('keydown', (e) => { if (e.ctrlKey || e.key === 'F12') ++keys; });"
                 "addEventListener('keydown', (e) => { if (e.key === 'x') done = true; });"
                 "addEventListener('wheel', (e) => { if (e.ctrlKey) ++wheels; });"
                 "setInterval(() => fetch('/report', {method: 'POST', body: JSON.stringify("
                 "{dpr: devicePixelRatio, scale: visualViewport.scale, width: innerWidth, height: innerHeight, keys, "
                 "wheels, done})}), 200);"
                 "</script></body>");
    const auto shell = launch(options(), "kestro-pos-loopback-store");
    const auto window = wait_for_window(x(), "Kestro POS", 20s);
    ASSERT_TRUE(window) << shell->standard_error();
    ASSERT_TRUE(store_.wait_for_report(30s));
    const std::size_t windows_before = top_level_windows(x());

    LaunchOptions xdotool;
    xdotool.env = {{"DISPLAY", DisplayString(x())}};
    xdotool.arguments = {"windowfocus", "--sync", std::to_string(*window), "mousemove", "600", "400",
                         "key", "--delay", "50", "ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0", "F12", "ctrl+shift+i",
                         "keydown", "ctrl", "click", "4", "click", "4", "click", "5", "keyup", "ctrl"};
    // Then a plain key, which the page takes as the end of the input.
    xdotool.arguments.insert(xdotool.arguments.end(), {"key", "x"});
    ChildProcess input("/usr/bin/xdotool", xdotool);
    ASSERT_EQ(input.wait(10s).code, 0) << input.standard_error();

    // The page has had every key and wheel turn once it has had the last key.
    nlohmann::json seen = nlohmann::json::object();
    while (!seen.value("done", false)) {
        const auto report = store_.wait_for_report(10s);
        ASSERT_TRUE(report) << "the last key never reached the page: " << seen.dump();
        seen = nlohmann::json::parse(*report);
    }
    // An inspector would open after its key, in a window or docked: watched for
    // a while, as nothing marks its not opening. The page's size is read after.
    EXPECT_TRUE(holds_throughout([&] { return top_level_windows(x()) == windows_before; }, 1500ms))
        << "a developer tools window appeared";
    while (auto report = store_.wait_for_report(0ms)) seen = nlohmann::json::parse(*report);
    EXPECT_GE(seen["keys"].get<int>(), 6) << "the keys never reached the page: " << seen.dump();
    EXPECT_GE(seen["wheels"].get<int>(), 1) << seen.dump();
    EXPECT_EQ(seen["dpr"], 1);
    EXPECT_EQ(seen["scale"], 1);
    EXPECT_EQ(seen["width"], 1366);
    EXPECT_EQ(seen["height"], 900) << "a docked inspector would take part of the page";
    request_close(x(), *window);
    EXPECT_EQ(shell->wait(20s).code, 0);
}

}  // namespace
}  // namespace kestro::testing
