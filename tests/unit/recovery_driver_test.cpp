#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/recovery/recovery_driver.h"
#include "tests/unit/fake_clock.h"

namespace perch {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr const char* kStart = "https://app.kestro.pk/store/login";
constexpr const char* kSale = "https://app.kestro.pk/store/sale";
constexpr const char* kLocal = "perch://localhost/index.html";

const char* trouble_name(Trouble trouble) {
    switch (trouble) {
        case Trouble::unreachable: return "unreachable";
        case Trouble::untrusted: return "untrusted";
        case Trouble::crashed: return "crashed";
        case Trouble::unsure: return "unsure";
    }
    return "?";
}

const char* notice_name(Notice notice) {
    switch (notice) {
        case Notice::none: return "none";
        case Notice::unresponsive: return "unresponsive";
        case Notice::engine_failed: return "engine failed";
    }
    return "?";
}

// Carries out the driver's actions on paper: each becomes a line "TIME action",
// TIME in milliseconds of the fake clock. Timers are kept, not logged: they
// fire when the scenario moves the clock past them, in the order they are due.
class PaperHost final : public RecoveryHost {
public:
    explicit PaperHost(FakeClock& clock) : clock_(clock) {}

    void show_shell_page(const RecoveryPage& page) override {
        std::string line = std::string("page ") + trouble_name(page.trouble) + " " + page.address;
        if (page.open_address != page.address) line += " opens " + page.open_address;
        if (log_reasons) line += " (" + page.technical_reason + ")";
        log(line);
    }
    void load_with_get(const std::string& address) override { log("get " + address); }
    void reload() override { log("reload"); }
    void stop_loading() override {
        log("stop");
        // WebKit reports the failure of the stopped load before the call returns.
        if (driver != nullptr && stopped_load_reports_failure) {
            driver->load_failed(stopped_url, LoadFailure::other, "Load request cancelled");
        }
    }
    void end_hung_page() override { log("end hung page"); }
    std::string current_address() const override { return shown_address; }
    void start_timer(RecoveryTimer timer, milliseconds delay) override { timers_[timer] = clock_.elapsed() + delay; }
    void cancel_timer(RecoveryTimer timer) override { timers_.erase(timer); }
    void show_notice(Notice notice) override { log(std::string("notice ") + notice_name(notice)); }
    void restart_engine() override { log("restart engine"); }

    // Moves the clock to `until`, firing each timer as it comes due.
    void run_until(milliseconds until) {
        for (;;) {
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->second <= until && (next == timers_.end() || it->second < next->second)) next = it;
            }
            if (next == timers_.end()) break;
            const RecoveryTimer timer = next->first;
            clock_.set(std::max(clock_.elapsed(), next->second));
            timers_.erase(next);
            driver->timer_fired(timer);
        }
        clock_.set(std::max(clock_.elapsed(), until));
    }

    void log(const std::string& line) { lines.push_back(std::to_string(clock_.elapsed().count()) + " " + line); }

    RecoveryDriver* driver = nullptr;
    std::vector<std::string> lines;
    std::string shown_address = kStart;
    bool log_reasons = false;
    bool stopped_load_reports_failure = true;
    std::string stopped_url = kStart;

private:
    FakeClock& clock_;
    std::map<RecoveryTimer, milliseconds> timers_;
};

// One window's recovery, driven through its events.
class Till {
public:
    Till() : driver(host, clock, ProductMark{"Kestro POS", {}}, kStart) { host.driver = &driver; }

    Till& at(milliseconds when) {
        host.run_until(when);
        return *this;
    }
    Till& go(const char* url, RequestMethod method = RequestMethod::get) {
        driver.navigation_started(url, method);
        host.stopped_url = url;
        return *this;
    }
    Till& fail(const char* url, LoadFailure failure = LoadFailure::unreachable) {
        handled = driver.load_failed(url, failure, "Could not connect");
        return *this;
    }
    Till& commit(const char* url) {
        driver.document_committed(url);
        host.shown_address = url;
        return *this;
    }
    Till& loaded() {
        driver.document_loaded();
        return *this;
    }
    Till& shell_page_up() {
        driver.shell_page_committed();
        return *this;
    }
    // The store is down: the first load fails and the shell's page commits.
    Till& store_down(const char* url = kStart) { return go(url).fail(url).shell_page_up(); }

    FakeClock clock;
    PaperHost host{clock};
    RecoveryDriver driver;
    bool handled = false;
};

struct Scenario {
    const char* name;
    std::function<void(Till&)> run;
    std::vector<std::string> actions;
};

void run_table(const std::vector<Scenario>& scenarios) {
    for (const Scenario& scenario : scenarios) {
        Till till;
        scenario.run(till);
        EXPECT_EQ(till.host.lines, scenario.actions) << scenario.name;
    }
}

TEST(RecoveryDriver, AStoreThatCannotBeReachedIsRetriedWithBackoffAndNeverWhileTheShellsPageIsOnItsWay) {
    run_table({
        {"back-off until the store answers",
         [](Till& t) {
             t.store_down();
             t.at(2s).go(kStart).fail(kStart).shell_page_up();
             t.at(6s).go(kStart).commit(kStart).loaded();
             // The next outage starts the back-off over.
             t.at(100s).go(kSale).fail(kSale).shell_page_up();
             t.at(10min).commit(kSale);
         },
         {"0 page unreachable " + std::string(kStart), "2000 get " + std::string(kStart),
          "2000 page unreachable " + std::string(kStart), "6000 get " + std::string(kStart),
          "100000 page unreachable " + std::string(kSale), "102000 get " + std::string(kSale)}},
        {"a store that breaks every answer after it began to show still backs off",
         [](Till& t) {
             t.go(kStart).commit(kStart).fail(kStart).shell_page_up();
             t.at(2s).go(kStart).commit(kStart).fail(kStart).shell_page_up();
             t.at(6s).go(kStart).commit(kStart).fail(kStart).shell_page_up();
             t.at(13s);
         },
         {"0 page unreachable " + std::string(kStart), "2000 get " + std::string(kStart),
          "2000 page unreachable " + std::string(kStart), "6000 get " + std::string(kStart),
          "6000 page unreachable " + std::string(kStart)}},
        {"a retry that comes due before the page committed waits for the commit",
         [](Till& t) {
             t.go(kStart).fail(kStart);
             t.at(5s).shell_page_up();
         },
         {"0 page unreachable " + std::string(kStart), "5000 get " + std::string(kStart)}},
        {"the network back while the page is on its way",
         [](Till& t) {
             t.go(kStart).fail(kStart);
             t.at(100ms);
             t.driver.network_changed(true);
             t.at(200ms).shell_page_up();
         },
         {"0 page unreachable " + std::string(kStart), "200 get " + std::string(kStart)}},
        {"a network that comes and goes is left to the back-off",
         [](Till& t) {
             t.store_down();
             t.at(100ms);
             t.driver.network_changed(true);
             t.go(kStart).fail(kStart).shell_page_up();
             t.at(600ms);
             t.driver.network_changed(false);
             t.driver.network_changed(true);
             t.at(3s);
         },
         {"0 page unreachable " + std::string(kStart), "100 get " + std::string(kStart),
          "100 page unreachable " + std::string(kStart), "2100 get " + std::string(kStart)}},
        {"the store's document commits while the page is still on its way",
         [](Till& t) {
             t.go(kStart).fail(kStart);
             t.commit(kStart).shell_page_up();
             t.at(10min);
         },
         {"0 page unreachable " + std::string(kStart)}},
        {"the page's button tries at once, as the shell",
         [](Till& t) {
             t.store_down();
             t.at(1s);
             t.driver.shell_page_button_pressed();
             t.at(1500ms);
         },
         {"0 page unreachable " + std::string(kStart), "1000 get " + std::string(kStart)}},
        {"a certificate is checked again slowly, and at once on a new network",
         [](Till& t) {
             t.go(kStart).fail(kStart, LoadFailure::untrusted).shell_page_up();
             t.at(4min);
             t.driver.network_changed(true);
         },
         {"0 page untrusted " + std::string(kStart), "240000 get " + std::string(kStart)}},
    });
}

TEST(RecoveryDriver, OnlyTheStoresTopLevelFailuresAreTakenOver) {
    Till till;
    till.go(kLocal).fail(kLocal);
    EXPECT_FALSE(till.handled) << "the shell's own pages";
    till.go(kStart).fail(kStart, LoadFailure::other);
    EXPECT_FALSE(till.handled) << "cancelled loads and the server's own answers";
    till.go(kStart).fail(kStart);
    EXPECT_TRUE(till.handled);
    EXPECT_EQ(till.host.lines, std::vector<std::string>{"0 page unreachable " + std::string(kStart)});
}

TEST(RecoveryDriver, AStoreThatAcceptsAndNeverAnswersMeetsTheLoadDeadline) {
    run_table({
        {"stopped after thirty seconds, then the page and the back-off",
         [](Till& t) {
             t.host.log_reasons = true;
             t.go(kStart);
             t.at(31s).shell_page_up();
             t.at(33s);
         },
         {"30000 stop",
          "30000 page unreachable " + std::string(kStart) + " (The store did not answer within 30 seconds.)",
          "32000 get " + std::string(kStart)}},
        {"an answer in time cancels it",
         [](Till& t) {
             t.go(kStart);
             t.at(29s).commit(kStart);
             t.at(10min);
         },
         {}},
        {"the shell's own pages have none",
         [](Till& t) {
             t.go(kLocal);
             t.at(10min);
         },
         {}},
    });
}

TEST(RecoveryDriver, ARequestThatCarriedDataIsNeverSentAgain) {
    run_table({
        {"a failed form: the page says the sale may not have gone through and waits for the cashier",
         [](Till& t) {
             t.commit(kStart);
             t.go(kSale, RequestMethod::with_body).fail(kSale).shell_page_up();
             t.at(10min);
             t.driver.network_changed(true);
             t.at(11min);
             t.driver.shell_page_button_pressed();
         },
         {"0 page unsure " + std::string(kSale) + " opens " + std::string(kStart),
          "660000 get " + std::string(kStart)}},
        {"a form redirected to a GET is an ordinary page",
         [](Till& t) {
             t.go(kSale, RequestMethod::with_body);
             t.driver.navigation_redirected(kStart);
             t.fail(kStart).shell_page_up();
             t.at(2s);
         },
         {"0 page unreachable " + std::string(kStart), "2000 get " + std::string(kStart)}},
        {"the process of a page that answered a form ends: the store opens afresh",
         [](Till& t) {
             t.go(kSale, RequestMethod::with_body).commit(kSale);
             t.driver.web_process_ended("crashed");
         },
         {"0 get " + std::string(kStart)}},
        {"and so does a Reload the cashier chose on such a page",
         [](Till& t) {
             t.go(kSale, RequestMethod::with_body).commit(kSale);
             t.driver.responsiveness_changed(false);
             t.at(10s);
             t.driver.notice_choice(NoticeChoice::reload);
         },
         {"10000 notice unresponsive", "10000 notice none", "10000 end hung page", "10000 get " + std::string(kStart)}},
    });
}

TEST(RecoveryDriver, AnEndedPageProcessReloadsUntilItEndsThreeTimesInAMinute) {
    run_table({
        {"before the first document committed: the start address",
         [](Till& t) {
             t.go(kStart);
             t.driver.web_process_ended("crashed");
         },
         {"0 get " + std::string(kStart)}},
        {"three ends on any page: the shell's page at the address it showed",
         [](Till& t) {
             t.commit(kLocal);
             t.host.shown_address = "perch://localhost/index.html#/till";
             t.driver.web_process_ended("crashed");
             t.at(1s).driver.web_process_ended("crashed");
             t.at(2s).driver.web_process_ended("crashed");
         },
         // Its button opens no page of the shell's own origin: the store's start address instead.
         {"0 reload", "1000 reload",
          "2000 page crashed perch://localhost/index.html#/till opens " + std::string(kStart)}},
        {"spread over more than a minute: reloads",
         [](Till& t) {
             t.commit(kStart);
             for (const milliseconds when : {0s, 40s, 80s, 120s}) t.at(when).driver.web_process_ended("crashed");
         },
         {"0 reload", "40000 reload", "80000 reload", "120000 reload"}},
        {"the shell's page itself lost: up again, its retry still set",
         [](Till& t) {
             t.store_down();
             t.at(1s).driver.web_process_ended("crashed");
             t.shell_page_up();
             t.at(2s);
         },
         {"0 page unreachable " + std::string(kStart), "1000 page unreachable " + std::string(kStart),
          "2000 get " + std::string(kStart)}},
    });
}

TEST(RecoveryDriver, APageThatStopsRespondingIsNeverEndedUnlessTheCashierChooses) {
    run_table({
        {"repeated reports keep the first moment",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             t.at(5s).driver.responsiveness_changed(false);
             t.at(9s).driver.responsiveness_changed(false);
             t.at(60s);
         },
         {"10000 notice unresponsive"}},
        {"one report, then it answers again",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             t.at(5s).driver.responsiveness_changed(true);
             t.at(60s);
         },
         {}},
        {"a print dialog held open does not count",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             t.at(2s).driver.engine_dialog_changed(true);
             t.at(27s).driver.engine_dialog_changed(false);
             t.at(40s);
         },
         {"35000 notice unresponsive"}},
        {"an alert up while the window is minimised does not count",
         [](Till& t) {
             t.commit(kStart);
             t.driver.visibility_changed(false);
             t.driver.responsiveness_changed(false);
             t.at(130s).driver.visibility_changed(true);
             t.at(135s).driver.responsiveness_changed(true);
             t.at(200s);
         },
         {}},
        {"an answer clears the notice",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             t.at(12s).driver.responsiveness_changed(true);
         },
         {"10000 notice unresponsive", "12000 notice none"}},
        {"Wait gives it the full time again",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             t.at(11s).driver.notice_choice(NoticeChoice::wait);
             t.at(30s);
         },
         {"10000 notice unresponsive", "11000 notice none", "21000 notice unresponsive"}},
        {"Reload ends the hung page and loads it again",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             t.at(10s).driver.notice_choice(NoticeChoice::reload);
             t.at(60s);
         },
         {"10000 notice unresponsive", "10000 notice none", "10000 end hung page", "10000 reload"}},
        {"a page process that ends while hung takes its notice with it",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             t.at(10s).driver.web_process_ended("crashed");
             t.at(60s);
         },
         {"10000 notice unresponsive", "10000 notice none", "10000 reload"}},
    });
}

TEST(RecoveryDriver, TheEnginesBrowserProcessIsMadeAgainWithBackoffAndAskedAboutWhenItKeepsEnding) {
    run_table({
        {"two exits are made good, the third within a minute asks",
         [](Till& t) {
             t.commit(kStart);
             t.driver.browser_process_exited();
             t.driver.engine_started();
             t.at(10s).driver.browser_process_exited();
             t.driver.engine_started();
             t.at(20s).driver.browser_process_exited();
             t.at(5min).driver.notice_choice(NoticeChoice::try_again);
             t.driver.engine_started();
         },
         {"0 restart engine", "10000 restart engine", "20000 notice engine failed", "300000 notice none",
          "300000 restart engine"}},
        {"a failing restart is tried again with back-off, and shown after the third failure",
         [](Till& t) {
             t.driver.browser_process_exited();
             t.driver.engine_start_failed();
             t.at(2s).driver.engine_start_failed();
             t.at(6s).driver.engine_start_failed();
             t.at(14s).driver.engine_started();
             t.at(60s);
         },
         {"0 restart engine", "2000 restart engine", "6000 restart engine", "6000 notice engine failed",
          "14000 restart engine", "14000 notice none"}},
    });
}

}  // namespace
}  // namespace perch
