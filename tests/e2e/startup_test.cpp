/*
 * Launches the built shell on a private X server and checks how start-up ends, from the outside
 * only: through its window, its exit status and its standard error. A good start must give one
 * window of the right size, place, hints and icon, and closing that window must end the process
 * with code 0. The failing starts are brought about by changed launch options (no display, a tight
 * address space) or by separately built programs, and must stop with an exact status and report.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "config/default_window_icon.h"
#include "tests/e2e/shell_fixture.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;

// Windows are found by this title alone. If the shell's title changed and this did not, the checks
// that no window exists would pass without proving anything.
constexpr const char* kTitle = "Kestro POS";
// Compared whole, up to the final newline, so one extra line on standard error fails the case.
constexpr const char* kRunFailureNoDisplay =
    "kestro-pos: fatal error in thread 'main': error while running the Kestro POS application: "
    "failed to initialise GTK: cannot open display (DISPLAY is not set)\n";

class MainWindow : public ShellTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

// The command line plays no part: every argument list gives the same window.
TEST_P(MainWindow, OpensCentredAtItsSizeAndClosingItExitsZero) {
    LaunchOptions launch_options = options();
    launch_options.arguments = GetParam();
    const auto shell = launch(launch_options);

    const auto window = wait_for_window(x(), kTitle, 20s);
    ASSERT_TRUE(window) << shell->standard_error();
    const WindowGeometry frame = geometry(x(), *window);
    EXPECT_EQ(frame.width, 1366u);
    EXPECT_EQ(frame.height, 900u);
    // The screen is taken to be 1920x1080, which puts the frame's corner at (277, 90).
    EXPECT_EQ(frame.x, (1920 - 1366) / 2);
    EXPECT_EQ(frame.y, (1080 - 900) / 2);
    const SizeHints hints = size_hints(x(), *window);
    // An absent minimum has to end the test here, because the next line dereferences it.
    ASSERT_TRUE(hints.min);
    EXPECT_EQ(*hints.min, (std::pair{1024, 700}));
    EXPECT_FALSE(hints.max) << "the window is resizable without an upper bound";

    request_close(x(), *window);
    const ExitStatus status = shell->wait(20s);
    EXPECT_TRUE(status.exited) << shell->standard_error();
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(windows_titled(x(), kTitle).empty());
}

// The names come from the index: 0 is "none" and the rest are "ignored". A third argument list
// needs a name of its own, since GoogleTest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Arguments, MainWindow,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--display=:999", "--help", "--url=http://x/",
                                                                    "-v", "extra"}),
                         [](const auto& param_info) { return param_info.index == 0 ? "none" : "ignored"; });

TEST_F(ShellTest, MainWindowCarriesTheDefaultIcon) {
    const auto shell = launch(options());
    const auto window = wait_for_window(x(), kTitle, 20s);
    ASSERT_TRUE(window) << shell->standard_error();
    const perch::Image expected = kestro::default_window_icon();
    const std::vector<WindowIcon> carried = icons(x(), *window);
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0].width, 32u);
    EXPECT_EQ(carried[0].height, 32u);
    // The four-iterator form compares lengths too, so a pixel buffer of another size fails instead
    // of being read past its end.
    EXPECT_TRUE(std::equal(carried[0].rgba.begin(), carried[0].rgba.end(), expected.rgba().begin(),
                           expected.rgba().end()));
    request_close(x(), *window);
    EXPECT_EQ(shell->wait(20s).code, 0);
}

struct NoDisplayCase {
    const char* name;
    // With standard error closed the report has nowhere to go, yet the exit code must still be
    // 101.
    bool close_standard_error;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class WithoutDisplay : public ShellTest, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(WithoutDisplay, ExitsWith101AndTheRunFailureBeforeAnyWindow) {
    LaunchOptions launch_options = options();
    // An empty optional takes the variable out of the environment, hence "DISPLAY is not set" in
    // the expected report.
    launch_options.env["DISPLAY"] = std::nullopt;
    launch_options.close_standard_error = GetParam().close_standard_error;
    const auto shell = launch(launch_options);
    const ExitStatus status = shell->wait(20s);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 101);
    EXPECT_EQ(shell->standard_error(), GetParam().close_standard_error ? "" : kRunFailureNoDisplay);
}

INSTANTIATE_TEST_SUITE_P(StandardError, WithoutDisplay,
                         ::testing::Values(NoDisplayCase{"reported", false}, NoDisplayCase{"discarded", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A limit on the address space that leaves room to load the program but not to
// reserve the context thread's 8 MiB stack. Below that band the loader (or a
// library constructor) fails; above it, without a display, start-up ends at
// the run failure. Both are 101 exits only from the band upwards, so a search
// without a display finds the band; the final run has the display and must
// still end before any window exists.
TEST_F(ShellTest, AddressSpaceTooSmallForTheContextStackExits101WithoutAWindow) {
    // Gives whether the shell exited with 101 under `limit`, and what it wrote on standard error.
    const auto run = [&](rlim_t limit, bool with_display) {
        LaunchOptions launch_options = options();
        launch_options.address_space_limit = limit;
        if (!with_display) launch_options.env["DISPLAY"] = std::nullopt;
        const auto shell = launch(launch_options);
        const ExitStatus status = shell->wait(30s);
        return std::pair{status.exited && status.code == 101, shell->standard_error()};
    };
    constexpr rlim_t kMiB = 1024 * 1024;
    rlim_t low = 64 * kMiB, high = 4096 * kMiB;
    // The search needs a failing lower bound and a passing upper one; these two runs establish
    // both.
    ASSERT_FALSE(run(low, false).first);
    ASSERT_TRUE(run(high, false).first);
    // Starting 4032 MiB apart, the bounds are within 1 MiB after 12 halvings. `high` has passed at
    // every step, so it ends just above a limit that fails.
    while (high - low > kMiB) {
        // The first middle is 2080 MiB. The conditional below selects which bound is overwritten:
        // `high` after a 101 exit, `low` otherwise.
        const rlim_t middle = low + (high - low) / 2;
        (run(middle, false).first ? high : low) = middle;
    }
    const auto [exited_101, report] = run(high, true);
    EXPECT_TRUE(exited_101);
    // The exit code alone would not tell this stop from the run failure, which is also 101, so the
    // text decides.
    EXPECT_TRUE(report.starts_with("kestro-pos: fatal error in thread 'main': unable to create thread with 8MiB stack: "))
        << report;
    // On Linux 11 is EAGAIN, which thread creation returns when resources run out. The system's
    // wording before it is left unchecked.
    EXPECT_TRUE(report.ends_with(" (os error 11)\n")) << report;
    EXPECT_TRUE(windows_titled(x(), kTitle).empty());
}

TEST_F(ShellTest, ContextThatFailsToBuildExits101WithBothReports) {
    const auto shell = launch(options(), "kestro-pos-broken-address");
    const ExitStatus status = shell->wait(20s);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 101);
    const std::string report = shell->standard_error();
    EXPECT_TRUE(report.starts_with("kestro-pos: fatal error in thread 'kestro-context': invalid web address "
                                   "`http://[broken/store/login`"))
        << report;
    // The leading newline makes the second report a line of its own, after the context thread's.
    EXPECT_TRUE(report.ends_with("\nkestro-pos: the compiled-in startup context failed while it was being created\n"))
        << report;
    EXPECT_TRUE(windows_titled(x(), kTitle).empty());
}

TEST_F(ShellTest, AllocationFailureWhileBuildingTheContextTakesTheOutOfMemoryStop) {
    const auto shell = launch(options(), "kestro-pos-context-out-of-memory");
    const ExitStatus status = shell->wait(20s);
    // Ended by a signal, the process has not "exited", and `code` holds the signal's number. The
    // timeout check tells an abort from a hang.
    EXPECT_FALSE(status.exited);
    EXPECT_FALSE(status.timed_out);
    EXPECT_EQ(status.code, SIGABRT);
    const std::string report = shell->standard_error();
    EXPECT_NE(report.find("std::bad_alloc"), std::string::npos) << report;
    // This line belongs to the ordinary context failure of the test above; running out of memory
    // must not end that way.
    EXPECT_EQ(report.find("the compiled-in startup context failed"), std::string::npos) << report;
    EXPECT_TRUE(windows_titled(x(), kTitle).empty());
}

}  // namespace
}  // namespace kestro::testing
