#include <gtest/gtest.h>

#include <vector>

#include "shell/recovery/recovery.h"

namespace perch {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

class FakeClock final : public Clock {
public:
    time_point now() const override { return now_; }
    void set(milliseconds since_start) { now_ = time_point{} + since_start; }

private:
    time_point now_{};
};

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

TEST(RecoveryPolicy, NetworkBackRetriesAtOnceOnlyWhileTheStoreIsUnreachable) {
    FakeClock clock;
    RecoveryPolicy policy(clock);
    EXPECT_FALSE(policy.network_back()) << "nothing to retry while the store is up";

    for (int i = 0; i < 4; ++i) policy.load_failed(LoadFailure::unreachable);
    EXPECT_TRUE(policy.network_back());
    EXPECT_EQ(policy.load_failed(LoadFailure::unreachable), 2s) << "a new network starts the backoff over";

    policy.load_failed(LoadFailure::untrusted);
    EXPECT_FALSE(policy.network_back()) << "a new network does not hurry a certificate check";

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

TEST(RecoveryPolicy, AReloadIsOfferedAfterTenSecondsUnresponsiveWithoutABreak) {
    const struct {
        const char* name;
        std::vector<std::pair<milliseconds, bool>> changes;  // when, responsive
        milliseconds asked_at;
        bool due;
    } cases[] = {
        {"never unresponsive", {}, 60s, false},
        {"not yet", {{0s, false}}, 9999ms, false},
        {"ten seconds", {{0s, false}}, 10s, true},
        {"repeated reports keep the first moment", {{0s, false}, {5s, false}}, 10s, true},
        {"recovered in time", {{0s, false}, {9s, true}}, 20s, false},
        {"a break starts the wait over", {{0s, false}, {5s, true}, {6s, false}}, 15s, false},
        {"and counts from the new start", {{0s, false}, {5s, true}, {6s, false}}, 16s, true},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        RecoveryPolicy policy(clock);
        for (const auto& [when, responsive] : c.changes) {
            clock.set(when);
            policy.responsiveness_changed(responsive);
        }
        clock.set(c.asked_at);
        EXPECT_EQ(policy.reload_offer_due(), c.due) << c.name;
    }
}

TEST(RecoveryPolicy, AProcessEndClearsTheUnresponsiveWait) {
    FakeClock clock;
    RecoveryPolicy policy(clock);
    policy.responsiveness_changed(false);
    clock.set(5s);
    EXPECT_EQ(policy.web_process_ended(), ProcessEndAction::reload);
    clock.set(30s);
    EXPECT_FALSE(policy.reload_offer_due()) << "the new process has not been seen unresponsive";
}

}  // namespace
}  // namespace perch
