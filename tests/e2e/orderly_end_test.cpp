#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/e2e/reporting_shell_test.h"
#include "tests/support/session_bus.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The end probe: a page of the shell's own origin that shows a notification-area
// icon and, from its pagehide handler, writes local storage and sends a beacon.
class OrderlyEnd : public ReportingShellTest {
protected:
    void SetUp() override {
        ReportingShellTest::SetUp();
        std::filesystem::create_directories(runtime_folder());
        std::filesystem::permissions(runtime_folder(), std::filesystem::perms::owner_all);
    }

    std::unique_ptr<ChildProcess> launch_probe(const SessionBus& bus, const std::string& display) {
        LaunchOptions launch_options = options();
        launch_options.env["DISPLAY"] = display;
        launch_options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        launch_options.env["XDG_RUNTIME_DIR"] = runtime_folder().string();
        launch_options.env["NO_AT_BRIDGE"] = "1";
        return launch(launch_options, "kestro-pos-end-probe");
    }

    // Starts the probe and waits until its page has shown its icon; the
    // folder of the icon's file, or an empty path when that never happened.
    std::filesystem::path start_with_icon(const SessionBus& bus, const std::string& display,
                                          std::unique_ptr<ChildProcess>& shell, json& ready) {
        shell = launch_probe(bus, display);
        const std::optional<json> reported = report_with("ready", 30s);
        if (!reported) {
            ADD_FAILURE() << "the page never reported\n" << shell->standard_error();
            return {};
        }
        ready = *reported;
        if (ready.at("tray").at("ok") != true) {
            ADD_FAILURE() << "no tray icon: " << ready.dump();
            return {};
        }
        for (const auto& entry : std::filesystem::directory_iterator(runtime_folder())) {
            if (!entry.path().filename().string().starts_with("pk.kestro.pos-tray-")) continue;
            for (const auto& file : std::filesystem::directory_iterator(entry.path())) {
                if (file.path().extension() == ".png") return entry.path();
            }
        }
        ADD_FAILURE() << "no icon file in " << runtime_folder();
        return {};
    }

    std::filesystem::path runtime_folder() const { return home() / "runtime"; }
};

// How the program is told to end: a signal to the program or to its whole
// process group (the engine's processes too, as systemd, a session manager,
// a closed terminal or Ctrl+C send it), or none for the window's close button.
struct Ending {
    int signal;
    bool to_group;
    const char* name;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class EndFromOutside : public OrderlyEnd, public ::testing::WithParamInterface<Ending> {
protected:
    void end(ChildProcess& shell) {
        if (GetParam().signal != 0) {
            ASSERT_EQ(kill(GetParam().to_group ? -shell.pid() : shell.pid(), GetParam().signal), 0);
            return;
        }
        const std::optional<Window> window = wait_for_window(x(), "Kestro POS", 5s);
        ASSERT_TRUE(window);
        request_close(x(), *window);
    }
};

// A signal from the session manager, systemd, kill or a closed terminal ends
// the program the way the close button (the first case) does: the page hears
// of it (its pagehide handler runs, its beacon arrives, and what it writes is
// there at the next start), the icon's file goes, and the program ends with 0
// within seconds.
TEST_P(EndFromOutside, TakesTheWayOfTheCloseButton) {
    ASSERT_TRUE(reports_.ok());
    SessionBus bus(home() / "bus", true);
    ASSERT_TRUE(bus.ok()) << "dbus-daemon or status-notifier-watcher did not start";
    const std::string display = DisplayString(x());
    std::unique_ptr<ChildProcess> shell;
    json ready;
    const std::filesystem::path icon_folder = start_with_icon(bus, display, shell, ready);
    ASSERT_FALSE(icon_folder.empty());
    EXPECT_EQ(ready.at("ready"), 1);

    end(*shell);
    const ExitStatus ended = shell->wait(10s);
    EXPECT_TRUE(ended.exited) << (ended.timed_out ? "still running after 10 s" : "ended by signal ")
                              << ended.code << "\n" << shell->standard_error();
    EXPECT_EQ(ended.code, 0) << shell->standard_error();
    EXPECT_EQ(report_with("pagehide", 5s), (json{{"pagehide", 1}})) << "the page's pagehide handler did not run";
    EXPECT_FALSE(std::filesystem::exists(icon_folder)) << "the icon's file was left behind";

    std::unique_ptr<ChildProcess> again;
    json next;
    ASSERT_FALSE(start_with_icon(bus, display, again, next).empty());
    EXPECT_EQ(next.at("ready"), 2);
    EXPECT_EQ(next.at("previousPagehide"), "run 1") << "what the page wrote as it went was lost";
    end(*again);
    EXPECT_EQ(again->wait(10s).code, 0) << again->standard_error();
}

INSTANTIATE_TEST_SUITE_P(Endings, EndFromOutside,
                         ::testing::Values(Ending{0, false, "CloseButton"}, Ending{SIGTERM, false, "SIGTERM"},
                                           Ending{SIGHUP, false, "SIGHUP"}, Ending{SIGTERM, true, "SIGTERMToTheGroup"},
                                           Ending{SIGHUP, true, "SIGHUPToTheGroup"},
                                           Ending{SIGINT, true, "SIGINTToTheGroup"}),
                         [](const ::testing::TestParamInfo<Ending>& param) { return std::string(param.param.name); });

// The X server goes away under the program (a crash, a dropped remote
// session): it ends with the cause on its standard error instead of GDK's
// sudden exit, leaves no icon file behind, and what the page had stored is
// there at the next start.
TEST_F(OrderlyEnd, ALostDisplayEndsWithTheCauseAndLeavesNoIconFile) {
    ASSERT_TRUE(reports_.ok());
    SessionBus bus(home() / "bus", true);
    ASSERT_TRUE(bus.ok()) << "dbus-daemon or status-notifier-watcher did not start";
    const std::string display = DisplayString(x());
    std::unique_ptr<ChildProcess> shell;
    json ready;
    const std::filesystem::path icon_folder = start_with_icon(bus, display, shell, ready);
    ASSERT_FALSE(icon_folder.empty());

    kill_display();
    const ExitStatus ended = shell->wait(10s);
    const std::string said = shell->standard_error();
    EXPECT_TRUE(ended.exited) << (ended.timed_out ? "still running after 10 s" : "ended by signal ") << ended.code
                              << "\n" << said;
    EXPECT_EQ(ended.code, 1) << said;
    EXPECT_NE(said.find("[perch] lost the connection to the X display " + display +
                        " (the X server ended or dropped the connection): ending without the windows\n"),
              std::string::npos)
        << said;
    EXPECT_FALSE(std::filesystem::exists(icon_folder)) << "the icon's file was left behind";

    VirtualDisplay other;
    ASSERT_TRUE(other.ok()) << "a second Xvfb did not start";
    std::unique_ptr<ChildProcess> again;
    json next;
    ASSERT_FALSE(start_with_icon(bus, other.name(), again, next).empty());
    EXPECT_EQ(next.at("ready"), 2) << "the page's local storage was lost with the display";
    ASSERT_EQ(kill(again->pid(), SIGTERM), 0);
    EXPECT_EQ(again->wait(10s).code, 0) << again->standard_error();
}

}  // namespace
}  // namespace kestro::testing
