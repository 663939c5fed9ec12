#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "tests/e2e/shell_fixture.h"
#include "tests/support/http_server.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A file dragged in from another program never reaches the page's own drop
// handling; the shell reports enter, over and drop (with the path) as its
// drag events to the local page, which listens through the bridge.
TEST_F(ShellTest, FilesDraggedInFromOutsideBecomeShellEventsNotPageDrops) {
    LoopbackServer reports(KESTRO_LOOPBACK_STORE_PORT);
    ASSERT_TRUE(reports.ok());
    const auto shell = launch(options(), "kestro-pos-drag-probe");
    ASSERT_TRUE(wait_for_window(x(), "Kestro POS", 20s)) << shell->standard_error();
    std::optional<std::string> ready;
    while ((ready = reports.wait_for_report(30s)) && json::parse(*ready).value("ready", false) == false) {
    }
    ASSERT_TRUE(ready) << shell->standard_error();

    LaunchOptions source_options = options();
    source_options.arguments = {"file:///tmp/kestro-dropped%20file.txt"};
    ChildProcess source(built_program("drag_source"), source_options);
    ASSERT_TRUE(wait_for_window(x(), "drag source", 10s));

    // Press on the source, move into the shell's page, release.
    LaunchOptions xdotool;
    xdotool.env = {{"DISPLAY", DisplayString(x())}};
    xdotool.arguments = {"mousemove", "--sync", "40", "40", "mousedown", "1", "sleep", "0.2",
                         "mousemove", "60", "60", "sleep", "0.2", "mousemove", "500", "400", "sleep", "0.3",
                         "mousemove", "520", "420", "sleep", "0.3", "mouseup", "1"};
    ChildProcess input("/usr/bin/xdotool", xdotool);
    ASSERT_EQ(input.wait(20s).code, 0) << input.standard_error();

    std::vector<json> seen;
    while (auto report = reports.wait_for_report(3s)) seen.push_back(json::parse(*report));
    std::vector<std::string> shell_events, page_events;
    json drop;
    for (const json& entry : seen) {
        if (entry.contains("shell")) shell_events.push_back(entry["shell"]);
        if (entry.contains("page")) page_events.push_back(entry["page"]);
        if (entry.value("shell", "") == "drop") drop = entry["payload"];
    }
    ASSERT_FALSE(shell_events.empty()) << "no drag events; shell said:\n" << shell->standard_error();
    EXPECT_EQ(shell_events.front(), "enter");
    EXPECT_NE(std::find(shell_events.begin(), shell_events.end(), "over"), shell_events.end());
    EXPECT_EQ(shell_events.back(), "drop");
    EXPECT_EQ(drop["paths"], json::array({"/tmp/kestro-dropped file.txt"}));
    EXPECT_TRUE(drop["position"].contains("x") && drop["position"].contains("y"));
    EXPECT_TRUE(page_events.empty()) << "the page's own drop handling saw the drag";
}

}  // namespace
}  // namespace kestro::testing
