#include <gtest/gtest.h>

#include <vector>

#include "shell/recovery/recovery.h"
#include "tests/unit/fake_clock.h"

namespace perch {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;


TEST(StoreAddress, OnlyExternalHttpAddressesAreRecoveredFrom) {
    const struct {
        const char* url;
        bool recovered;
    } cases[] = {
        {"https://app.kestro.pk/store/login", true},
        {"http://127.0.0.1:47615/store/login", true},
        {"https://[::1]:8443/", true},
        {"perch://localhost/index.html", false},   // the shell's own origin on WebKitGTK
        {"ipc://localhost/plugin%3Aapp%7Cname", false},
        {"http://perch.localhost/index.html", false},  // the same on WebView2
        {"https://ipc.localhost/x", false},
        {"http://localhost/", false},
        {"about:blank", false},
        {"data:text/html,x", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_store_address(c.url), c.recovered) << c.url;
}

TEST(RecoveryPolicy, UnreachableStoreIsRetriedWithBackoffCappedAtThirtySeconds) {
    FakeClock clock;
    RecoveryPolicy policy(clock);
    const std::vector<milliseconds> expected = {2s, 4s, 8s, 16s, 30s, 30s, 30s, 30s, 30s, 30s, 30s, 30s};
    for (const milliseconds delay : expected) EXPECT_EQ(policy.load_failed(LoadFailure::unreachable), delay);
    EXPECT_EQ(policy.shown(), Trouble::unreachable);

    // Once the store has loaded, the next outage starts over at the first step.
    policy.store_loaded();
    EXPECT_EQ(policy.shown(), std::nullopt);
    EXPECT_EQ(policy.load_failed(LoadFailure::unreachable), 2s);
}

TEST(RecoveryPolicy, AnUnverifiedCertificateIsRetriedOnlySlowly) {
    FakeClock clock;
    RecoveryPolicy policy(clock);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(policy.load_failed(LoadFailure::untrusted), 5min);
    EXPECT_EQ(policy.shown(), Trouble::untrusted);
    // Certificate failures do not advance the backoff of an unreachable store.
    EXPECT_EQ(policy.load_failed(LoadFailure::unreachable), 2s);
    EXPECT_EQ(policy.load_failed(LoadFailure::untrusted), 5min);
    EXPECT_EQ(policy.load_failed(LoadFailure::unreachable), 4s);
}

TEST(RecoveryPolicy, NetworkBackRetriesAtOnceOnlyWhileTheStoreIsUnreachableOrUnverified) {
    FakeClock clock;
    RecoveryPolicy policy(clock);
    EXPECT_FALSE(policy.network_back()) << "nothing to retry while the store is up";

    for (int i = 0; i < 4; ++i) policy.load_failed(LoadFailure::unreachable);
    EXPECT_TRUE(policy.network_back());
    EXPECT_EQ(policy.load_failed(LoadFailure::unreachable), 2s) << "a new network starts the backoff over";

    // A certificate the shop's network got wrong may be right on the new one.
    policy.load_failed(LoadFailure::untrusted);
    EXPECT_TRUE(policy.network_back());

    policy.unsure_request_failed();
    EXPECT_FALSE(policy.network_back()) << "an unsure sale waits for the cashier";

    policy.load_failed(LoadFailure::unreachable);
    policy.store_loaded();
    EXPECT_FALSE(policy.network_back());
}

TEST(RecoveryPolicy, TheThirdProcessEndWithinAMinuteAsksTheUser) {
    const struct {
        const char* name;
        std::vector<milliseconds> ends;
        std::vector<ProcessEndAction> actions;
    } cases[] = {
        {"one end reloads", {0s}, {ProcessEndAction::reload}},
        {"three quick ends", {0s, 1s, 2s}, {ProcessEndAction::reload, ProcessEndAction::reload, ProcessEndAction::show_page}},
        {"the third just inside the minute",
         {0s, 30s, 59999ms},
         {ProcessEndAction::reload, ProcessEndAction::reload, ProcessEndAction::show_page}},
        {"the first has left the minute",
         {0s, 30s, 60s},
         {ProcessEndAction::reload, ProcessEndAction::reload, ProcessEndAction::reload}},
        {"spread out over hours",
         {0s, 50s, 120s, 170s, 240s},
         {ProcessEndAction::reload, ProcessEndAction::reload, ProcessEndAction::reload, ProcessEndAction::reload,
          ProcessEndAction::reload}},
        {"ends keep coming after the page",
         {0s, 1s, 2s, 3s},
         {ProcessEndAction::reload, ProcessEndAction::reload, ProcessEndAction::show_page,
          ProcessEndAction::show_page}},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        RecoveryPolicy policy(clock);
        ASSERT_EQ(c.ends.size(), c.actions.size());
        for (std::size_t i = 0; i < c.ends.size(); ++i) {
            clock.set(c.ends[i]);
            EXPECT_EQ(policy.web_process_ended(), c.actions[i]) << c.name << ", end " << i;
        }
        EXPECT_EQ(policy.shown() == Trouble::crashed, c.actions.back() == ProcessEndAction::show_page) << c.name;
    }
}

TEST(RecoveryPolicy, ShorterTimingsComeInAsAValue) {
    FakeClock clock;
    RecoveryTimings timings;
    timings.first_retry = 100ms;
    timings.max_retry = 500ms;
    timings.process_end_window = 1s;
    RecoveryPolicy policy(clock, timings);
    for (const milliseconds delay : {100ms, 200ms, 400ms, 500ms, 500ms}) {
        EXPECT_EQ(policy.load_failed(LoadFailure::unreachable), delay);
    }
    EXPECT_EQ(policy.web_process_ended(), ProcessEndAction::reload);
    clock.set(1s);
    EXPECT_EQ(policy.web_process_ended(), ProcessEndAction::reload);
    EXPECT_EQ(policy.web_process_ended(), ProcessEndAction::reload) << "the first end has left the window";
    EXPECT_EQ(policy.web_process_ended(), ProcessEndAction::show_page);
}

}  // namespace
}  // namespace perch
