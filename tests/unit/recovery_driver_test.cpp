/*
 * Plays scripted window events to a RecoveryDriver and compares the actions it asks for with an
 * expected log. Till passes each event to the driver, the driver answers through PaperHost, and
 * PaperHost writes timestamped lines and keeps the timers. Moving the fake clock fires due timers
 * back into the driver, which may log more actions or set new timers. Host and driver share one
 * clock, so delays are exact to the millisecond and no real time is spent waiting. A logged get or
 * reload starts nothing by itself: the scenario must report the navigation, commit or failure that
 * follows, in the order an engine would.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/recovery/recovery_driver.h"
#include "tests/support/recovery_names.h"
#include "tests/unit/fake_clock.h"

namespace perch {
namespace {

using testing::notice_name;
using testing::trouble_name;

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr const char* kStart = "https://app.kestro.pk/store/login";
constexpr const char* kSale = "https://app.kestro.pk/store/sale";
constexpr const char* kSaleMoved = "https://app.kestro.pk/store/sale/";
constexpr const char* kTill = "https://app.kestro.pk/store/till";
constexpr const char* kLocal = "perch://localhost/index.html";

// Carries out the driver's actions on paper: each becomes a line "TIME action",
// TIME in milliseconds of the fake clock. Timers are kept, not logged: they
// fire when the scenario moves the clock past them, in the order they are due.
class PaperHost final : public RecoveryHost {
public:
    explicit PaperHost(FakeClock& clock) : clock_(clock) {}

    // The "opens" part appears only when the page's button leads somewhere other than the address
    // the page names. The reason is logged only on request, so scenarios without log_reasons do
    // not depend on its wording.
    void show_shell_page(const RecoveryPage& page) override {
        std::string line = std::string("page ") + trouble_name(page.trouble) + " " + page.address;
        if (page.open_address != page.address) line += " opens " + page.open_address;
        if (log_reasons) line += " (" + page.technical_reason + ")";
        log(line);
    }
    void load_with_get(const std::string& address) override { log("get " + address); }
    void reload() override { log("reload"); }
    // Logs before calling back, so "stop" precedes whatever the failure brings. The driver is
    // entered again here while its own call to stop_loading is still running, and must cope with
    // that.
    void stop_loading() override {
        log("stop");
        // WebKit reports the failure of the stopped load before the call returns.
        if (driver != nullptr && stopped_load_reports_failure) {
            driver->load_failed(stopped_url, LoadFailure::other, "Load request cancelled");
        }
    }
    void end_hung_page() override { log("end hung page"); }
    std::string current_address() const override { return shown_address; }
    // Stores the due time, not the delay. There is one entry for each kind of timer, so starting a
    // timer that is already set replaces its due time.
    void start_timer(RecoveryTimer timer, milliseconds delay) override { timers_[timer] = clock_.elapsed() + delay; }
    void cancel_timer(RecoveryTimer timer) override { timers_.erase(timer); }
    void show_notice(Notice notice) override { log(std::string("notice ") + notice_name(notice)); }
    void restart_engine() override { log("restart engine"); }

    // Moves the clock to `until`, firing each timer as it comes due.
    void run_until(milliseconds until) {
        // Searches the map afresh in each round, because a fired timer may set or cancel others,
        // and one newly set within the span has to fire in the same call.
        for (;;) {
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                // A timer due exactly at `until` fires. The strict comparison between due times
                // leaves ties to the map's order, so the outcome is the same in every run.
                if (it->second <= until && (next == timers_.end() || it->second < next->second)) next = it;
            }
            if (next == timers_.end()) break;
            const RecoveryTimer timer = next->first;
            // The clock stands at the due time while the driver reacts, so logged times and new
            // delays count from there and not from `until`. The maximum keeps the clock from going
            // backwards.
            clock_.set(std::max(clock_.elapsed(), next->second));
            // Erased before the driver hears of it: the driver may set the same timer again while
            // handling it, and erasing afterwards would throw the new one away.
            timers_.erase(next);
            driver->timer_fired(timer);
        }
        clock_.set(std::max(clock_.elapsed(), until));
    }

    void log(const std::string& line) { lines.push_back(std::to_string(clock_.elapsed().count()) + " " + line); }

    // Null until Till's constructor body sets it. run_until uses it unchecked, so timers may only
    // be run once it is set.
    RecoveryDriver* driver = nullptr;
    std::vector<std::string> lines;
    // What the driver gets from current_address. Till::commit updates it, and scenarios write to
    // it directly to imitate an address that changes without a new document.
    std::string shown_address = kStart;
    bool log_reasons = false;
    bool stopped_load_reports_failure = true;
    // The address at which a stopped load reports its failure. Till::go and Till::redirect keep it
    // at the load underway.
    std::string stopped_url = kStart;

private:
    FakeClock& clock_;
    std::map<RecoveryTimer, milliseconds> timers_;
};

// One window's recovery, driven through its events.
class Till {
public:
    // The host gets its pointer only after the driver is built, which closes the circle between
    // the two: the driver needs the host in its constructor.
    Till() : driver(host, clock, ProductMark{"Kestro POS", {}}, kStart) { host.driver = &driver; }

    // Fires what is due up to and including `when` before the next event is played. In
    // at(2s).go(url) a retry due at 2 s is therefore logged first, and the navigation then counts
    // as its result.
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
        // Keeps the driver's answer, which says whether it took the failure over, for the test
        // that checks it.
        handled = driver.load_failed(url, failure, "Could not connect");
        return *this;
    }
    Till& redirect(const char* url, int status) {
        driver.navigation_redirected(url, status);
        host.stopped_url = url;
        return *this;
    }
    // The driver is told first, so during document_committed the host still gives the previous
    // address.
    Till& commit(const char* url) {
        driver.document_committed(url);
        host.shown_address = url;
        return *this;
    }
    // The committed document's HTTP status.
    Till& status(const char* url, int code) {
        driver.document_status(url, code);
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

    // The order of these members matters: they are built from top to bottom, the host holds a
    // reference to the clock, and the driver takes both.
    FakeClock clock;
    PaperHost host{clock};
    RecoveryDriver driver;
    bool handled = false;
};

// A line of the paper host's log: "TIME action url".
std::string line(int at, const std::string& action, const char* url = "") {
    return std::to_string(at) + " " + action + url;
}

// The actions are the whole log, in order. An action too many fails a scenario just as a missing
// one does, and an empty list demands that nothing was done.
struct Scenario {
    const char* name;
    std::function<void(Till&)> run;
    std::vector<std::string> actions;
};

void run_table(const std::vector<Scenario>& scenarios) {
    for (const Scenario& scenario : scenarios) {
        // A new Till for each scenario starts the clock at zero and carries no back-off, timers or
        // notices over. A mismatch does not end the loop, so the remaining scenarios still run.
        Till till;
        scenario.run(till);
        EXPECT_EQ(till.host.lines, scenario.actions) << scenario.name;
    }
}

TEST(RecoveryDriver, AStoreThatCannotBeReachedIsRetriedWithBackoffAndNeverWhileTheShellsPageIsOnItsWay) {
    run_table({
        {"back-off until the store answers",
         [](Till& t) {
             // The wait doubles with each failure: failing at 0 brings a get at 2 s, and failing
             // again at 2 s brings the next one 4 s later, at 6 s.
             t.store_down();
             t.at(2s).go(kStart).fail(kStart).shell_page_up();
             t.at(6s).go(kStart).commit(kStart).loaded();
             // The next outage starts the back-off over.
             t.at(100s).go(kSale).fail(kSale).shell_page_up();
             // The clock reaches ten minutes before this commit, yet only one get follows the
             // second outage, at 102 s. A retry is set once for a reported failure and does not
             // repeat itself.
             t.at(10min).commit(kSale);
         },
         {"0 page unreachable " + std::string(kStart), "2000 get " + std::string(kStart),
          "2000 page unreachable " + std::string(kStart), "6000 get " + std::string(kStart),
          "100000 page unreachable " + std::string(kSale), "102000 get " + std::string(kSale)}},
        {"a store that breaks every answer after it began to show still backs off",
         [](Till& t) {
             // A commit without document_loaded must not start the back-off over. If it did, the
             // failure at 2 s would be retried at 4 s, not at 6 s.
             t.go(kStart).commit(kStart).fail(kStart).shell_page_up();
             t.at(2s).go(kStart).commit(kStart).fail(kStart).shell_page_up();
             t.at(6s).go(kStart).commit(kStart).fail(kStart).shell_page_up();
             // Stops one second short of the next retry, which the doubling puts at 6 + 8 = 14 s.
             t.at(13s);
         },
         {"0 page unreachable " + std::string(kStart), "2000 get " + std::string(kStart),
          "2000 page unreachable " + std::string(kStart), "6000 get " + std::string(kStart),
          "6000 page unreachable " + std::string(kStart)}},
        {"a retry that comes due before the page committed waits for the commit",
         [](Till& t) {
             t.go(kStart).fail(kStart);
             // The retry comes due at 2 s but is held until the shell's page commits at 5 s, so it
             // cannot replace a page that is still loading.
             t.at(5s).shell_page_up();
         },
         {"0 page unreachable " + std::string(kStart), "5000 get " + std::string(kStart)}},
        {"the network back while the page is on its way",
         [](Till& t) {
             t.go(kStart).fail(kStart);
             t.at(100ms);
             // The returning network asks for a try at once, but the page has not committed yet.
             // The get goes out with the commit at 200 ms, well before the 2 s of the back-off.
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
             // The first return of the network brought a get at 100 ms; this one, half a second
             // later, brings none. The try that failed at 100 ms is retried by the back-off alone,
             // at 100 + 2000 = 2100 ms.
             t.driver.network_changed(false);
             t.driver.network_changed(true);
             t.at(3s);
         },
         {"0 page unreachable " + std::string(kStart), "100 get " + std::string(kStart),
          "100 page unreachable " + std::string(kStart), "2100 get " + std::string(kStart)}},
        {"the store's document commits while the page is still on its way",
         [](Till& t) {
             t.go(kStart).fail(kStart);
             // The store's document arrived after all, so the pending retry is dropped. A get
             // during the next ten minutes would replace a page that works.
             t.commit(kStart).shell_page_up();
             t.at(10min);
         },
         {"0 page unreachable " + std::string(kStart)}},
        {"the page's button tries at once, as the shell",
         [](Till& t) {
             t.store_down();
             t.at(1s);
             t.driver.shell_page_button_pressed();
             // Ends before the back-off's 2 s, so the get at 1 s can only come from the button.
             t.at(1500ms);
         },
         {"0 page unreachable " + std::string(kStart), "1000 get " + std::string(kStart)}},
        {"a certificate is checked again slowly, and at once on a new network",
         [](Till& t) {
             // An untrusted certificate gets no quick retry: nothing is logged during the first
             // four minutes, where an unreachable store would have been tried many times.
             t.go(kStart).fail(kStart, LoadFailure::untrusted).shell_page_up();
             t.at(4min);
             t.driver.network_changed(true);
         },
         {"0 page untrusted " + std::string(kStart), "240000 get " + std::string(kStart)}},
    });
}

TEST(RecoveryDriver, OnlyTheStoresTopLevelFailuresAreTakenOver) {
    // All three loads go through one driver, so the single line at the end also proves that the
    // first two failures left no action behind.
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
             // The deadline fires at 30 s, the stop reports a cancelled load from within the call,
             // and the page still gives the driver's own reason. The retry counts from the
             // failure, not from the page's commit at 31 s: 30 + 2 = 32 s.
             t.at(31s).shell_page_up();
             t.at(33s);
         },
         {"30000 stop",
          "30000 page unreachable " + std::string(kStart) + " (The store did not answer within 30 seconds.)",
          "32000 get " + std::string(kStart)}},
        {"an answer in time cancels it",
         [](Till& t) {
             t.go(kStart);
             // The commit is what ends the deadline. The document is not reported as loaded here,
             // and ten minutes still bring no stop.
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
             // The request may have reached the store before the connection failed, so sending it
             // again could sell twice. Neither time nor a returning network triggers a try, and
             // the button opens the start address, not the sale's.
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
             // After a 303 the browser goes on with a GET, so the body no longer counts. The
             // failure is an ordinary one, retried after 2 s.
             t.go(kSale, RequestMethod::with_body).redirect(kStart, 303);
             t.fail(kStart).shell_page_up();
             t.at(2s);
         },
         {"0 page unreachable " + std::string(kStart), "2000 get " + std::string(kStart)}},
        {"the process of a page that answered a form ends: the store opens afresh",
         [](Till& t) {
             t.go(kSale, RequestMethod::with_body).commit(kSale);
             // A reload of a page that answered a form would send the form again, so the driver
             // asks for a plain get of the start address where other pages are reloaded.
             t.driver.web_process_ended("crashed");
         },
         {"0 get " + std::string(kStart)}},
        {"and so does a Reload the cashier chose on such a page",
         [](Till& t) {
             t.go(kSale, RequestMethod::with_body).commit(kSale);
             t.driver.responsiveness_changed(false);
             t.at(10s);
             // The notice goes first, then the hung process is ended, then the store opens. The
             // last step is a get for the same reason as after a crash: a reload would repeat the
             // form.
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
             // No document has committed, so there is nothing to reload and the start address is
             // fetched.
             t.driver.web_process_ended("crashed");
         },
         {"0 get " + std::string(kStart)}},
        {"three ends on any page: the shell's page at the address it showed",
         [](Till& t) {
             t.commit(kLocal);
             // Set without a commit, as when a page changes its own fragment. The crash page names
             // this address, which shows that the driver asks the host for it and does not rely on
             // the committed one.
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
             // The ends are 40 s apart, so no minute holds three of them: 0 and 80 s are already
             // too far from each other. Each one is therefore met with a reload.
             for (const milliseconds when : {0s, 40s, 80s, 120s}) t.at(when).driver.web_process_ended("crashed");
         },
         {"0 reload", "40000 reload", "80000 reload", "120000 reload"}},
        {"the shell's page itself lost: up again, its retry still set",
         [](Till& t) {
             t.store_down();
             // Putting the shell's page up again leaves the retry where it was. It goes out at 2
             // s, not 2 s after the crash.
             t.at(1s).driver.web_process_ended("crashed");
             t.shell_page_up();
             t.at(2s);
         },
         {"0 page unreachable " + std::string(kStart), "1000 page unreachable " + std::string(kStart),
          "2000 get " + std::string(kStart)}},
        {"the process ends during a retry: the page, and its retry, again",
         [](Till& t) {
             t.store_down();
             // The retry had started, so its loss counts as a second failure: the next wait is 4
             // s, and 2.5 + 4 gives 6.5 s.
             t.at(2500ms).go(kStart).driver.web_process_ended("crashed");
             t.shell_page_up();
             t.at(10s);
         },
         {line(0, "page unreachable ", kStart), line(2000, "get ", kStart), line(2500, "page unreachable ", kStart),
          line(6500, "get ", kStart)}},
    });
}

TEST(RecoveryDriver, APageThatStopsRespondingIsNeverEndedUnlessTheCashierChooses) {
    run_table({
        {"repeated reports keep the first moment",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             // The notice is due 10 s after the first report. If each report started the count
             // over, it would come at 19 s.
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
             // Time under the dialog is left out: 2 s count before it opens, and the missing 8 s
             // run from its close at 27 s, giving 35 s.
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
             // Nothing counts while the window is hidden. From here only 5 s pass before the page
             // answers, short of the 10 s that a notice needs.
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
             // The count starts again from the choice, so the second notice comes at 11 + 10 = 21
             // s.
             t.at(11s).driver.notice_choice(NoticeChoice::wait);
             t.at(30s);
         },
         {"10000 notice unresponsive", "11000 notice none", "21000 notice unresponsive"}},
        {"Reload on the page that says a sale may not have gone through puts that page up again",
         [](Till& t) {
             t.commit(kStart);
             t.go(kSale, RequestMethod::with_body).fail(kSale).shell_page_up();
             t.driver.responsiveness_changed(false);
             // The page on screen is the shell's own, so it is shown again with its warning and
             // nothing goes to the store. The sale is not repeated, and the cashier does not lose
             // the message.
             t.at(10s).driver.notice_choice(NoticeChoice::reload);
         },
         {line(0, "page unsure ", kSale) + " opens " + kStart, "10000 notice unresponsive", "10000 notice none",
          "10000 end hung page", line(10000, "page unsure ", kSale) + " opens " + kStart}},
        {"Reload ends the hung page and loads it again",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             // The hung process has to end before the reload, which it could not carry out. No
             // second notice follows by 60 s, so the old report does not carry over to the
             // reloaded page.
             t.at(10s).driver.notice_choice(NoticeChoice::reload);
             t.at(60s);
         },
         {"10000 notice unresponsive", "10000 notice none", "10000 end hung page", "10000 reload"}},
        {"Reload where the hung renderer could not be ended: the engine is made again and opens the page",
         [](Till& t) {
             t.go(kTill).commit(kTill).loaded();
             t.driver.responsiveness_changed(false);
             t.at(10s).driver.notice_choice(NoticeChoice::reload);
             // The reload was already asked for when the host reports that the process survived.
             // The driver then falls back to a new engine, which has no document to reload and so
             // is given the address with a get.
             t.driver.renderer_not_ended();
             t.driver.engine_started();
             t.at(60s);
         },
         {"10000 notice unresponsive", "10000 notice none", "10000 end hung page", "10000 reload",
          "10000 restart engine", line(10000, "get ", kTill)}},
        {"Reload on a form's answer where the hung renderer could not be ended: the new engine opens the start",
         [](Till& t) {
             t.go(kSale, RequestMethod::with_body).commit(kSale).loaded();
             t.driver.responsiveness_changed(false);
             t.at(10s).driver.notice_choice(NoticeChoice::reload);
             // The start address is asked for twice: once from the old engine after ending the
             // page, and again from the new one. Neither step goes back to the sale's address.
             t.driver.renderer_not_ended();
             t.driver.engine_started();
             t.at(60s);
         },
         {"10000 notice unresponsive", "10000 notice none", "10000 end hung page", line(10000, "get ", kStart),
          "10000 restart engine", line(10000, "get ", kStart)}},
        {"a page process that ends while hung takes its notice with it",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             // The driver recovers without waiting for a choice. The notice is removed first,
             // because its buttons would refer to a process that is gone.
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
             // Exits at 0, 10 and 20 s make three within a minute, so the driver stops restarting
             // and asks. Nothing happens until the cashier chooses at 5 min, and that choice
             // restarts the engine without a delay.
             t.at(20s).driver.browser_process_exited();
             t.at(5min).driver.notice_choice(NoticeChoice::try_again);
             t.driver.engine_started();
         },
         {"0 restart engine", "0 get " + std::string(kStart), "10000 restart engine",
          "10000 get " + std::string(kStart), "20000 notice engine failed", "300000 notice none",
          "300000 restart engine", "300000 get " + std::string(kStart)}},
        {"a failing restart is tried again with back-off, and shown after the third failure",
         [](Till& t) {
             t.driver.browser_process_exited();
             t.driver.engine_start_failed();
             // The restart due at 2 s goes out before this failure is reported. The waits after
             // failures are 2, 4 and 8 s, which puts the restarts at 0, 2, 6 and 14 s.
             t.at(2s).driver.engine_start_failed();
             t.at(6s).driver.engine_start_failed();
             // The notice shown at 6 s does not halt the back-off, unlike the one after repeated
             // exits: the engine is still tried at 14 s, and its start takes the notice away.
             t.at(14s).driver.engine_started();
             t.at(60s);
         },
         {"0 restart engine", "2000 restart engine", "6000 restart engine", "6000 notice engine failed",
          "14000 restart engine", "14000 notice none", "14000 get " + std::string(kStart)}},
    });
}


TEST(RecoveryDriver, AStoreThatAnswersWithAServerFailureCannotBeReached) {
    run_table({
        {"a proxy answers 502 three times, then the store serves",
         [](Till& t) {
             t.host.log_reasons = true;
             // The proxy's error page commits and even finishes loading, but the status has marked
             // the try as failed. That late document_loaded must neither cancel the retry nor
             // start the back-off over, or the gets would not fall at 2, 6 and 14 s.
             t.go(kStart).commit(kStart).status(kStart, 502).loaded().shell_page_up();
             t.at(2s).go(kStart).commit(kStart).status(kStart, 503).loaded().shell_page_up();
             t.at(6s).go(kStart).commit(kStart).status(kStart, 504).loaded().shell_page_up();
             // Only this answer below 500 counts as the store being back, and no get follows it.
             t.at(14s).go(kStart).commit(kStart).status(kStart, 200).loaded();
             t.at(10min);
         },
         {line(0, "page unreachable ", kStart) + " (The store answered with HTTP status 502.)", line(2000, "get ", kStart),
          line(2000, "page unreachable ", kStart) + " (The store answered with HTTP status 503.)", line(6000, "get ", kStart),
          line(6000, "page unreachable ", kStart) + " (The store answered with HTTP status 504.)",
          line(14000, "get ", kStart)}},
        {"a retry after an outage that gets a 502 keeps trying",
         [](Till& t) {
             t.store_down();
             // Failed connections and server failures share one back-off, so the 502 at 2 s is the
             // second failure and the next get comes at 6 s.
             t.at(2s).go(kStart).commit(kStart).status(kStart, 502).shell_page_up();
             t.at(6s);
         },
         {line(0, "page unreachable ", kStart), line(2000, "get ", kStart), line(2000, "page unreachable ", kStart),
          line(6000, "get ", kStart)}},
        {"a sale answered 503 may not have gone through",
         [](Till& t) {
             t.commit(kStart);
             // The answer shows that the request arrived but not whether the sale was booked, so
             // it is treated like a lost connection: a warning and no retry.
             t.go(kSale, RequestMethod::with_body).commit(kSale).status(kSale, 503).shell_page_up();
             t.at(10min);
         },
         {line(0, "page unsure ", kSale) + " opens " + kStart}},
        {"the store's own answers below 500 are its business",
         [](Till& t) {
             // Such answers come from a store that is working, so its own page stays up, for a
             // plain page as well as for a form.
             t.go(kStart).commit(kStart).status(kStart, 404).loaded();
             t.go(kSale, RequestMethod::with_body).commit(kSale).status(kSale, 422).loaded();
             t.at(10min);
         },
         {}},
    });
}

TEST(RecoveryDriver, ARedirectKeepsTheBodyOnlyWhenItsStatusSaysSo) {
    run_table({
        {"a sale redirected with 308 to a target that resets",
         [](Till& t) {
             t.commit(kStart);
             // A 308 obliges the browser to send the same method and body to the new address. The
             // failure there is still that of a sale, and the page names the redirect's target.
             t.go(kSale, RequestMethod::with_body).redirect(kSaleMoved, 308).fail(kSaleMoved).shell_page_up();
             t.at(10min);
         },
         {line(0, "page unsure ", kSaleMoved) + " opens " + kStart}},
        {"and with 307",
         [](Till& t) {
             t.go(kSale, RequestMethod::with_body).redirect(kSaleMoved, 307).fail(kSaleMoved).shell_page_up();
             t.at(10min);
         },
         {line(0, "page unsure ", kSaleMoved) + " opens " + kStart}},
        {"a redirect whose status the engine does not tell keeps it",
         [](Till& t) {
             // With the status unknown the body is assumed to be kept. Taking it for a GET would
             // show the ordinary page and retry, hiding that the sale may have gone through.
             t.go(kSale, RequestMethod::with_body).redirect(kSaleMoved, 0).fail(kSaleMoved).shell_page_up();
             t.at(10min);
         },
         {line(0, "page unsure ", kSaleMoved) + " opens " + kStart}},
        {"a host that learns the method the engine goes on with",
         [](Till& t) {
             t.go(kSale, RequestMethod::with_body);
             // This overload is given the method itself, so the driver has no status to interpret.
             // It is called past Till::redirect, which is why the scenario sets stopped_url
             // itself.
             t.driver.navigation_redirected(kSaleMoved, RequestMethod::with_body);
             t.host.stopped_url = kSaleMoved;
             t.fail(kSaleMoved).shell_page_up();
             t.at(10min);
         },
         {line(0, "page unsure ", kSaleMoved) + " opens " + kStart}},
        {"a sale answered 308, then 303 to its receipt: a GET",
         [](Till& t) {
             // Each redirect is judged on its own: the 308 keeps the body and the 303 then drops
             // it. What fails is a GET of the receipt, which may be retried after 2 s.
             t.go(kSale, RequestMethod::with_body).redirect(kSaleMoved, 308).redirect(kTill, 303);
             t.fail(kTill).shell_page_up();
             t.at(2s);
         },
         {line(0, "page unreachable ", kTill), line(2000, "get ", kTill)}},
    });
}

TEST(RecoveryDriver, ANewDocumentTakesTheHungNoticeAwayAndGivesThePageTheKeyboard) {
    run_table({
        {"a document commits while the notice is up",
         [](Till& t) {
             t.commit(kStart);
             t.driver.responsiveness_changed(false);
             // The commit alone clears the notice; the page is not reported as responsive. The
             // silence up to 60 s shows that the old hang is not counted against the new document.
             t.at(12s).go(kTill).commit(kTill);
             t.at(60s);
         },
         {"10000 notice unresponsive", "12000 notice none"}},
    });
}

TEST(RecoveryDriver, ASlowSaleIsNeverStoppedWithoutTheCashier) {
    run_table({
        {"after thirty seconds the cashier is asked; Keep waiting asks again after another thirty",
         [](Till& t) {
             t.commit(kStart);
             t.go(kSale, RequestMethod::with_body);
             // A GET would have been stopped at 30 s, but here the driver only asks. The next
             // question counts from the choice, 40 + 30 = 70 s, and the commit at 75 s takes it
             // away.
             t.at(40s).driver.notice_choice(NoticeChoice::keep_waiting);
             t.at(75s).commit(kSale).loaded();
             t.at(10min);
         },
         {"30000 notice slow store", "40000 notice none", "70000 notice slow store", "75000 notice none"}},
        {"Stop: the page that says it may not have gone through",
         [](Till& t) {
             t.host.log_reasons = true;
             t.commit(kStart);
             t.go(kSale, RequestMethod::with_body);
             // The reason gives the 45 s that really passed and not the 30 s after which the
             // question came up. Although the cashier ended the wait, the outcome is unknown, so
             // the page warns and nothing is retried.
             t.at(45s).driver.notice_choice(NoticeChoice::stop);
             t.shell_page_up();
             t.at(10min);
         },
         {"30000 notice slow store", "45000 notice none", "45000 stop",
          line(45000, "page unsure ", kSale) + " opens " + kStart +
              " (The store had not answered after 45 seconds when the wait was stopped.)"}},
        {"a slow sale redirected with 302 to its receipt: the question goes, the receipt has a GET's deadline",
         [](Till& t) {
             t.go(kSale, RequestMethod::with_body);
             // The sale has been answered and the receipt is a GET. The question goes, and a new
             // deadline runs from the redirect, so the load is stopped without asking at 31 + 30 =
             // 61 s.
             t.at(31s).redirect(kTill, 302);
             t.at(61s);
         },
         {"30000 notice slow store", "31000 notice none", "61000 stop", line(61000, "page unreachable ", kTill)}},
        {"a slow sale redirected with 307 is still one",
         [](Till& t) {
             // The body goes on to the new address, so the wait is still that of a sale. The
             // question comes at 30 s, stays up unanswered, and nothing is stopped in three
             // minutes.
             t.go(kSale, RequestMethod::with_body).redirect(kSaleMoved, 307);
             t.at(3min);
         },
         {"30000 notice slow store"}},
        {"a page that hangs while a sale waits: one notice at a time, and the question comes back",
         [](Till& t) {
             t.commit(kStart);
             t.go(kSale, RequestMethod::with_body);
             // The hang reported at 25 s is due at 35 s and takes the place of the sale's
             // question, with no "none" between them. Wait clears it at 40 s, and the page, still
             // hung, brings it back at 50 s.
             t.at(25s).driver.responsiveness_changed(false);
             t.at(40s).driver.notice_choice(NoticeChoice::wait);
             // The page answers, so the hang notice goes, but the sale is still unanswered. Its
             // question returns at 65 s and not in the same moment.
             t.at(55s).driver.responsiveness_changed(true);
             t.at(100s);
         },
         {"30000 notice slow store", "35000 notice unresponsive", "40000 notice none", "50000 notice unresponsive",
          "55000 notice none", "65000 notice slow store"}},
    });
}

TEST(RecoveryDriver, ASlowGetIsTriedAgainWithALongerWaitEachTime) {
    run_table({
        {"30, 60, 120, 240 seconds, then the longest the engine waits",
         [](Till& t) {
             t.host.log_reasons = true;
             // Two series run side by side. The deadlines are 30, 60, 120, 240 and 300 s, and the
             // pauses after them 2, 4, 8, 16 and 30 s. Thus the second try runs from 32 to 92 s
             // and the third starts at 96 s; the last pause would be 32 s if it kept doubling.
             t.go(kStart);
             t.at(30s).shell_page_up();
             t.at(32s).go(kStart);
             t.at(92s).shell_page_up();
             t.at(96s).go(kStart);
             t.at(216s).shell_page_up();
             t.at(224s).go(kStart);
             t.at(464s).shell_page_up();
             t.at(480s).go(kStart);
             t.at(780s).shell_page_up();
             t.at(810s).go(kStart).commit(kStart).loaded();
             // Once the store has loaded, the first wait is thirty seconds again.
             t.at(900s).go(kTill);
             // A timer due exactly at this moment fires, so the stop at 900 + 30 s is still in the
             // log.
             t.at(930s);
         },
         {"30000 stop", line(30000, "page unreachable ", kStart) + " (The store did not answer within 30 seconds.)",
          line(32000, "get ", kStart), "92000 stop",
          line(92000, "page unreachable ", kStart) + " (The store did not answer within 60 seconds.)",
          line(96000, "get ", kStart), "216000 stop",
          line(216000, "page unreachable ", kStart) + " (The store did not answer within 120 seconds.)",
          line(224000, "get ", kStart), "464000 stop",
          line(464000, "page unreachable ", kStart) + " (The store did not answer within 240 seconds.)",
          line(480000, "get ", kStart), "780000 stop",
          line(780000, "page unreachable ", kStart) + " (The store did not answer within 300 seconds.)",
          line(810000, "get ", kStart), "930000 stop",
          line(930000, "page unreachable ", kTill) + " (The store did not answer within 30 seconds.)"}},
    });
}

TEST(RecoveryDriver, OnlyTheFailureOfTheLoadUnderwayTouchesItsDeadline) {
    run_table({
        {"the late cancellation of a load that another replaced",
         [](Till& t) {
             t.go(kStart);
             t.at(5s).go(kTill);
             // This failure belongs to the load given up at 5 s. It must leave the deadline of the
             // current load alone, which runs out at 5 + 30 = 35 s.
             t.fail(kStart, LoadFailure::other);
             t.at(40s);
         },
         {"35000 stop", line(35000, "page unreachable ", kTill)}},
        {"the stop its deadline asked for, reported at another address than the one the load was heard at",
         [](Till& t) {
             t.go(kStart);
             // Makes the stopped load report another address than the one it started with. The
             // driver must still take it as the result of its own stop: one page is shown, and it
             // names the reported address.
             t.host.stopped_url = kTill;
             t.at(40s);
         },
         {"30000 stop", line(30000, "page unreachable ", kTill)}},
        {"the cancellation of a load that another of the same address replaces, reported before the other starts",
         [](Till& t) {
             t.go(kTill);
             // Here the cancelled load was still the current one, so its deadline goes with it.
             // The new load gets a full 30 s, to 35 s, although the address is the same.
             t.at(5s).fail(kTill, LoadFailure::other).go(kTill);
             t.at(40s);
         },
         {"35000 stop", line(35000, "page unreachable ", kTill)}},
    });
}

TEST(RecoveryDriver, ANewBrowserProcessOpensWhatTheOldOneShowed) {
    run_table({
        {"a store page: its address, also one it moved to within its document",
         [](Till& t) {
             t.go(kStart).commit(kStart).loaded();
             // Changed without a commit, so the driver can only get this address by asking the
             // host. The new engine opens it, fragment included.
             t.host.shown_address = std::string(kTill) + "#basket";
             t.driver.browser_process_exited();
             t.driver.engine_started();
         },
         {"0 restart engine", line(0, "get ", kTill) + "#basket"}},
        {"a form's answer: the start address, not the sale's",
         [](Till& t) {
             t.go(kSale, RequestMethod::with_body).commit(kSale).loaded();
             // The address on screen is the sale's, but a form's answer cannot be fetched again
             // without its data, so the new engine opens the start.
             t.driver.browser_process_exited();
             t.driver.engine_started();
         },
         {"0 restart engine", line(0, "get ", kStart)}},
        {"the page that says a sale may not have gone through: that page again, waiting for the cashier",
         [](Till& t) {
             t.commit(kStart);
             t.go(kSale, RequestMethod::with_body).fail(kSale).shell_page_up();
             t.at(1s).driver.browser_process_exited();
             // The warning outlives the engine: the new one is given the same page and no address
             // to load. It stays up for ten minutes, since a sale of unknown outcome gets no
             // retry.
             t.driver.engine_started();
             t.shell_page_up();
             t.at(10min);
         },
         {line(0, "page unsure ", kSale) + " opens " + kStart, "1000 restart engine",
          line(1000, "page unsure ", kSale) + " opens " + kStart}},
        {"the store that could not be reached: tried again",
         [](Till& t) {
             t.store_down();
             t.at(1s).driver.browser_process_exited();
             // A new engine tries the store as soon as it has started, at 1 s, and does not wait
             // for the retry that was due at 2 s.
             t.driver.engine_started();
         },
         {line(0, "page unreachable ", kStart), "1000 restart engine", line(1000, "get ", kStart)}},
        {"the network back while the engine is being made again: the new engine tries",
         [](Till& t) {
             t.store_down();
             t.at(1s).driver.browser_process_exited();
             t.driver.engine_start_failed();
             // With no engine running, neither the retry due at 2 s nor this network change can
             // load anything, so neither logs a get. The engine restarts at 3 s, 2 s after its
             // failed start, and then makes a single try.
             t.at(2500ms).driver.network_changed(true);
             t.at(3s).driver.engine_started();
         },
         {line(0, "page unreachable ", kStart), "1000 restart engine", "3000 restart engine",
          line(3000, "get ", kStart)}},
        {"the new engine's page process ends before its first document: the store opens, nothing is reloaded",
         [](Till& t) {
             t.go(kTill).commit(kTill).loaded();
             t.driver.browser_process_exited();
             t.driver.engine_started();
             // The document the old engine committed does not count for the new one. Nothing has
             // committed there yet, so the start address is fetched as in a fresh window, and not
             // a reload.
             t.driver.web_process_ended("crashed");
         },
         {"0 restart engine", line(0, "get ", kTill), line(0, "get ", kStart)}},
    });
}

}  // namespace
}  // namespace perch
