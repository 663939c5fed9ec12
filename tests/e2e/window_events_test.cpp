#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/reporting_shell_test.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using WindowArea = ReportingShellTest;

// The page's queries are answered from the real window; it hears a resize the
// test makes, stops hearing them after unlisten, hears only the events aimed
// at its window, and hears the close request before the window goes.
TEST_F(WindowArea, QueriesAndEventsComeFromTheRealWindow) {
    ASSERT_TRUE(reports_.ok());
    LaunchOptions launch_options = options();
    launch_options.env["GTK_THEME"] = "Adwaita:dark";
    const auto shell = launch(launch_options, "kestro-pos-window-probe");
    const std::optional<Window> window = wait_for_window(x(), "Kestro POS", 20s);
    ASSERT_TRUE(window) << shell->standard_error();
    const std::optional<json> ready = report_with("ready", 30s);
    ASSERT_TRUE(ready) << shell->standard_error();

    const json& queries = ready->at("queries");
    const WindowGeometry size = geometry(x(), *window);
    const json inner_size = {{"width", size.width}, {"height", size.height}};
    EXPECT_EQ(queries.at("innerSize"), (json{{"ok", true}, {"value", inner_size}}));
    EXPECT_EQ(queries.at("webviewSize"), (json{{"ok", true}, {"value", inner_size}}));
    EXPECT_EQ(queries.at("visible").at("value"), true);
    EXPECT_EQ(queries.at("maximized").at("value"), false);
    EXPECT_EQ(queries.at("theme").at("value"), "dark");
    ASSERT_EQ(queries.at("monitors").at("value").size(), 1u);
    EXPECT_EQ(queries.at("monitors").at("value").at(0).at("size"), (json{{"width", 1920}, {"height", 1080}}));
    EXPECT_EQ(queries.at("primary").at("value").at("size"), (json{{"width", 1920}, {"height", 1080}}));
    EXPECT_EQ(queries.at("windows").at("value"), json::array({"main"}));
    EXPECT_EQ(queries.at("webviews").at("value"), json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
    EXPECT_EQ(queries.at("image"), (json{{"ok", false}, {"value", "cannot open the image file /nonexistent/icon.png"}}));
    EXPECT_EQ(ready->at("pings"), (json{"for main", "for everyone"}));

    XResizeWindow(x(), *window, 1100, 760);
    XFlush(x());
    const std::optional<json> resized = report_with("unlistened");
    ASSERT_TRUE(resized) << "the page never saw the resize";

    XResizeWindow(x(), *window, 1200, 800);
    XFlush(x());
    EXPECT_FALSE(report_with("resized", 1500ms)) << "a resize reached the page after unlisten";

    request_close(x(), *window);
    EXPECT_TRUE(report_with("closeRequested"));
    EXPECT_EQ(shell->wait(20s).code, 0);
}

}  // namespace
}  // namespace kestro::testing
