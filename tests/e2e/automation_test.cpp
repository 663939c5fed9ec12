#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "tests/e2e/shell_fixture.h"
#include "tests/support/http_client.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::uint16_t kDriverPort = 47620;

// Debian's WebKitWebDriver on its own port, ready for requests; it inherits
// the test's isolated environment, and with it the shell it starts.
std::unique_ptr<ChildProcess> start_driver(LaunchOptions driver_options) {
    driver_options.arguments = {"--port=" + std::to_string(kDriverPort)};
    auto driver = std::make_unique<ChildProcess>("/usr/bin/WebKitWebDriver", driver_options);
    for (int i = 0; i < 100 && !http_request(kDriverPort, "GET", "/status", "", 1000); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    return driver;
}

// A new-session request for the shell build whose packaged page is the local probe.
std::string new_session_request() {
    return json{{"capabilities",
                 {{"alwaysMatch",
                   {{"webkitgtk:browserOptions",
                     {{"binary", built_program("kestro-pos-local-probe")}, {"args", json::array()}}}}}}}}
        .dump();
}

// With PERCH_AUTOMATION=true a WebDriver client drives the shell through
// Debian's WebKitWebDriver: open it, read the page title, call invoke.
TEST_F(ShellTest, WebDriverSessionDrivesTheShellWhenAutomationIsSwitchedOn) {
    LaunchOptions driver_options = options();
    driver_options.env["PERCH_AUTOMATION"] = "true";
    const auto driver = start_driver(driver_options);
    const auto created = http_request(kDriverPort, "POST", "/session", new_session_request());
    ASSERT_TRUE(created && created->status == 200) << (created ? created->body : driver->standard_error());
    const std::string session = json::parse(created->body)["value"]["sessionId"];

    const auto title = http_request(kDriverPort, "GET", "/session/" + session + "/title");
    ASSERT_TRUE(title);
    EXPECT_EQ(json::parse(title->body)["value"], "local probe");

    const json script = {{"script",
                          "const done = arguments[arguments.length - 1];"
                          "window.__PERCH_INTERNALS__.invoke('plugin:app|name').then(done, (e) => done('error: ' + e));"},
                         {"args", json::array()}};
    const auto invoked = http_request(kDriverPort, "POST", "/session/" + session + "/execute/async", script.dump());
    ASSERT_TRUE(invoked);
    EXPECT_EQ(json::parse(invoked->body)["value"], "Kestro POS");

    EXPECT_TRUE(http_request(kDriverPort, "DELETE", "/session/" + session));
}

// What a standard client sends: the driver matches browserName against the
// name the program reports, so the shipped program takes only "kestro-pos"
// (Selenium's WebKitGTK options send "MiniBrowser" unless told otherwise).
TEST_F(ShellTest, WebDriverSessionNeedsTheBrowserNameKestroPos) {
    LaunchOptions driver_options = options();
    driver_options.env["PERCH_AUTOMATION"] = "true";
    const auto driver = start_driver(driver_options);
    const auto request = [](const char* browser_name) {
        return json{{"capabilities",
                     {{"alwaysMatch",
                       {{"browserName", browser_name},
                        {"webkitgtk:browserOptions", {{"binary", built_program("kestro-pos")}, {"args", json::array()}}}}}}}}
            .dump();
    };
    const auto refused = http_request(kDriverPort, "POST", "/session", request("MiniBrowser"));
    ASSERT_TRUE(refused) << driver->standard_error();
    EXPECT_EQ(refused->status, 500);
    EXPECT_EQ(json::parse(refused->body)["value"]["error"], "session not created");

    const auto created = http_request(kDriverPort, "POST", "/session", request("kestro-pos"));
    ASSERT_TRUE(created && created->status == 200) << (created ? created->body : driver->standard_error());
    const json session = json::parse(created->body)["value"];
    EXPECT_EQ(session["capabilities"]["browserName"], "kestro-pos");
    EXPECT_TRUE(http_request(kDriverPort, "DELETE", "/session/" + session["sessionId"].get<std::string>()));
}

// Without the switch the shell does not accept a driver: no session comes up.
TEST_F(ShellTest, WithoutTheSwitchNoWebDriverSessionStarts) {
    LaunchOptions driver_options = options();
    driver_options.env["PERCH_AUTOMATION"] = std::nullopt;
    const auto driver = start_driver(driver_options);
    ASSERT_TRUE(http_request(kDriverPort, "GET", "/status")) << driver->standard_error();
    const auto created = http_request(kDriverPort, "POST", "/session", new_session_request(), 10000);
    EXPECT_FALSE(created && created->status == 200) << created->body;
}

}  // namespace
}  // namespace kestro::testing
