#include "tests/e2e/recovery_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

// Every way the store can fail the till, end to end through the fast build
// (a 3 s load deadline, retries from 0.2 s): the shell's page, then the store
// page again with nothing added to the history, and no sale sent twice.

namespace kestro::testing {
namespace {

const std::string kUnreachable = "Kestro POS can't reach the store. Check the shop's internet connection.";
const std::string kUnsure =
    "Kestro POS lost the connection to the store, so your last action may not have gone through.";

// How the store fails the till's first load before it comes back.
struct StoreFailure {
    const char* name;
    std::optional<ServerFault> fault;  // nothing: nothing listens, connections are refused
    // The reason the shell's page gives is one of these; none: the engine's words.
    std::vector<std::string> reasons;
    std::optional<int> times = {};     // the store fails this many loads, then serves; none: until told
};

// Named in test listings and failures by its name, not its bytes.
void PrintTo(const StoreFailure& failure, std::ostream* out) { *out << failure.name; }

class StoreFails : public Recovery, public ::testing::WithParamInterface<StoreFailure> {};

TEST_P(StoreFails, TheShellsPageThenTheStorePageWithNothingAddedToTheHistory) {
    const StoreFailure& failure = GetParam();
    std::unique_ptr<LoopbackServer> store;
    if (failure.fault) {
        store = std::make_unique<LoopbackServer>(KESTRO_RECOVERY_STORE_PORT);
        ASSERT_TRUE(store->ok());
        store->serve("/store/login", kStorePage);
        store->fail("/store/login", *failure.fault, failure.times);
    }
    start("kestro-pos-recovery-fast");
    // Read from one document: retries come every few tenths of a second, and
    // a page cut short shows for a moment each time.
    json shown;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         !shown.is_array() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
        shown = run("const h = document.querySelector('h1'), r = document.querySelector('.reason');"
                    "return h && r ? [h.textContent, r.textContent] : null;");
    }
    ASSERT_TRUE(shown.is_array()) << "the shell's page never showed: " << shown;
    EXPECT_EQ(shown[0], kUnreachable);
    if (!failure.reasons.empty()) {
        EXPECT_NE(std::find(failure.reasons.begin(), failure.reasons.end(), shown[1].get<std::string>()),
                  failure.reasons.end())
            << "the reason given: " << shown[1];
    } else {
        EXPECT_FALSE(shown[1].get<std::string>().empty()) << "no reason given";
    }

    // The store comes back: it opens by itself, and the failures left nothing in the history.
    if (store) {
        store->fail("/store/login", ServerFault::none);
    } else {
        store = std::make_unique<LoopbackServer>(KESTRO_RECOVERY_STORE_PORT);
        ASSERT_TRUE(store->ok());
        store->serve("/store/login", kStorePage);
    }
    const auto report = store->wait_for_report(20s);
    ASSERT_TRUE(report) << "the store never loaded";
    EXPECT_EQ(json::parse(*report), (json{{"visits", 1}, {"history", 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, StoreFails,
    ::testing::Values(StoreFailure{"Refuses", std::nullopt, {}},
                      StoreFailure{"ClosesWithoutAnswering", ServerFault::close_without_answer, {}},
                      // The deadline doubles with each stop, and a busy machine can first read the shell's
                      // page of a later one.
                      StoreFailure{
                          "NeverAnswers",
                          ServerFault::never_answer,
                          {"The store did not answer within 3 seconds.", "The store did not answer within 6 seconds.",
                           "The store did not answer within 12 seconds."}},
                      StoreFailure{"ResetsAfterThePageBeganToShow", ServerFault::reset_after_partial_body, {}},
                      StoreFailure{"AnswersServiceUnavailableThreeTimesThenServes",
                                   ServerFault::service_unavailable,
                                   {"The store answered with HTTP status 503."},
                                   3}),
    [](const ::testing::TestParamInfo<StoreFailure>& failure) { return std::string(failure.param.name); });

// A load the page starts again while the store keeps the first unanswered:
// WebKit reports the first cancelled before the second starts, and the second
// is still stopped at its deadline and tried again.
struct LoadStartedTwice {
    const char* name;
    const char* silent;  // the address that stops answering once the store page is up
    const char* start;   // starts the load, in the store page
};

void PrintTo(const LoadStartedTwice& load, std::ostream* out) { *out << load.name; }

class LoadsStartedTwice : public Recovery, public ::testing::WithParamInterface<LoadStartedTwice> {};

TEST_P(LoadsStartedTwice, TheSecondIsStoppedAtItsDeadlineAndTriedAgain) {
    const LoadStartedTwice& load = GetParam();
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login",
                store_page("document.body.insertAdjacentHTML('beforeend', '<a href=/store/till>t</a>');"));
    start("kestro-pos-recovery-fast");
    ASSERT_TRUE(store.wait_for_report(20s)) << "the store never loaded";

    store.fail(load.silent, ServerFault::never_answer);
    const std::size_t before = store.requests("GET", load.silent).size();
    // The page does it twice itself: the driver waits for a page's load before it runs a script.
    run(std::string("const again = () => { ") + load.start + " }; again(); setTimeout(again, 500); return null;");
    const auto loads = [&] { return store.requests("GET", load.silent).size() - before; };
    ASSERT_TRUE(wait_until([&] { return loads() >= 2; }, 10s)) << "the loads never reached the store";
    // Stopped, the shell's page up, and its retry made.
    EXPECT_TRUE(wait_until([&] { return loads() >= 3; }, 20s))
        << "the second load was never stopped: the till waits on a silent store";
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, LoadsStartedTwice,
    ::testing::Values(LoadStartedTwice{"ALinkFollowedTwice", "/store/till", "document.querySelector('a').click();"},
                      LoadStartedTwice{"APageThatReloadsItselfTwice", "/store/login", "location.reload();"}),
    [](const ::testing::TestParamInfo<LoadStartedTwice>& load) { return std::string(load.param.name); });

TEST_F(Recovery, ANetworkThatComesAndGoesWhileTheStoreIsDownNeverMakesTheTillLoop) {
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", kStorePage);
    store.fail("/store/login", ServerFault::close_without_answer);
    start("kestro-pos-recovery-fast");
    ASSERT_EQ(wait_for_heading(20s), kUnreachable);

    // The network flaps for three seconds, each change right after a failure or during the shell's page's load.
    const std::size_t before = store.requests("GET", "/store/login").size();
    const auto flapping = std::chrono::steady_clock::now();
    for (int flap = 0; flap < 15; ++flap) {
        ASSERT_EQ(std::system("ip route add default dev lo"), 0);
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(std::system("ip route del default dev lo"), 0);
        std::this_thread::sleep_for(100ms);
    }
    // An immediate retry at most once per first retry delay (0.2 s here), and the back-off's own,
    // which each network change starts over: a few loads a second, not a storm (WebKit was seen
    // failing about 250 a second when a retry raced the shell's page).
    const auto flapped = std::chrono::steady_clock::now() - flapping;
    const auto loads = store.requests("GET", "/store/login").size() - before;
    EXPECT_LE(loads, 4u + 12u * static_cast<std::size_t>(std::chrono::ceil<std::chrono::seconds>(flapped).count()))
        << loads << " loads in " << std::chrono::duration_cast<std::chrono::milliseconds>(flapped).count() << " ms";
    EXPECT_EQ(wait_for_heading(5s), kUnreachable) << "the shell's page did not stay up";

    store.fail("/store/login", ServerFault::none);
    const auto report = store.wait_for_report(20s);
    ASSERT_TRUE(report) << "the store never loaded";
    EXPECT_EQ(json::parse(*report), (json{{"visits", 1}, {"history", 1}}));
}

// How long a case watches for a load that must not come: the network's return
// would retry at once, and the back-off of this build (0.2, 0.4, 0.8 and 1.6 s)
// would have come three times over. Nothing marks the absence of a retry.
constexpr auto kRetriesSpan = 3s;

// No address of `addresses` was POSTed to more than once, nor opened with GET.
bool nothing_sent_again(LoopbackServer& store, const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
        if (store.requests("POST", address).size() > 1 || !store.requests("GET", address).empty()) return false;
    }
    return true;
}

// A page with a sale form, which it reports with its visits.
const std::string kFormPage = store_page(
    "document.body.insertAdjacentHTML('beforeend',"
    " '<form method=post action=/store/sale><input name=item value=tea></form>');");

TEST_F(Recovery, ASaleSentToAStoreThatGoesDownIsNeverSentAgainNorTurnedIntoAGet) {
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", kFormPage);
    store.serve("/store/sale", kStorePage);
    start("kestro-pos-recovery-fast");
    ASSERT_TRUE(store.wait_for_report(20s)) << "the store never loaded";

    // The store takes the sale and goes down before it answers.
    store.fail("/store/sale", ServerFault::close_without_answer);
    run("document.forms[0].submit(); return null;");
    EXPECT_EQ(wait_for_heading(20s), kUnsure);
    EXPECT_EQ(run("return document.querySelector('#retry').textContent;"), "Open the store");

    // It comes back, and the network with it: nothing is sent by itself.
    store.fail("/store/sale", ServerFault::none);
    ASSERT_EQ(std::system("ip route add default dev lo"), 0);
    EXPECT_TRUE(holds_throughout([&] { return nothing_sent_again(store, {"/store/sale"}); }, kRetriesSpan))
        << "the sale was sent again, or its address opened with GET";
    EXPECT_EQ(store.requests("POST", "/store/sale").size(), 1u) << "the sale was sent again";
    EXPECT_TRUE(store.requests("GET", "/store/sale").empty()) << "the sale's address was opened with GET";
    EXPECT_EQ(wait_for_heading(1s), kUnsure);

    // The cashier opens the store, at its start address.
    run("document.querySelector('#retry').click(); return null;");
    const auto report = store.wait_for_report(20s);
    ASSERT_TRUE(report) << "the store did not open";
    // In place of the shell's page: the history is what the sale made it, the form and its answer.
    EXPECT_EQ(json::parse(*report), (json{{"visits", 2}, {"history", 2}}));
    EXPECT_EQ(store.requests("POST", "/store/sale").size(), 1u);
    EXPECT_TRUE(store.requests("GET", "/store/sale").empty());
}

// WebKit asks about a frame's navigation that begins while the sale's waits
// for its start, and starts the sale with the view still at the form's address.
TEST_F(Recovery, ASaleSentAsAFrameOfItsPageNavigatesIsStillTheSale) {
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", kFormPage);
    store.serve("/store/sale", kStorePage);
    store.serve("/store/ping", "<!doctype html><title>ping</title>");
    start("kestro-pos-recovery-fast");
    ASSERT_TRUE(store.wait_for_report(20s)) << "the store never loaded";

    store.fail("/store/sale", ServerFault::close_without_answer);
    run("const frame = document.body.appendChild(document.createElement('iframe'));"
        "document.forms[0].submit(); setTimeout(() => { frame.src = '/store/ping'; }, 0); return null;");
    EXPECT_EQ(wait_for_heading(20s), kUnsure);
    store.fail("/store/sale", ServerFault::none);
    EXPECT_TRUE(holds_throughout([&] { return nothing_sent_again(store, {"/store/sale"}); }, kRetriesSpan))
        << "the sale was sent again, or its address opened with GET";
    EXPECT_EQ(store.requests("POST", "/store/sale").size(), 1u);
}

// The same for a link: WebKit reports the stop the deadline asks for at the
// link's address, not the frame's.
TEST_F(Recovery, ALinkFollowedAsAFrameOfItsPageNavigatesIsStillStoppedAtItsDeadline) {
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login",
                store_page("document.body.insertAdjacentHTML('beforeend', '<a href=/store/till>t</a>');"));
    store.serve("/store/ping", "<!doctype html><title>ping</title>");
    store.fail("/store/till", ServerFault::never_answer);
    start("kestro-pos-recovery-fast");
    ASSERT_TRUE(store.wait_for_report(20s)) << "the store never loaded";

    run("const frame = document.body.appendChild(document.createElement('iframe'));"
        "document.querySelector('a').click(); setTimeout(() => { frame.src = '/store/ping'; }, 0); return null;");
    // Stopped, the shell's page up, and its retry made.
    EXPECT_TRUE(wait_until([&] { return store.requests("GET", "/store/till").size() >= 2; }, 20s))
        << "the load was never stopped: the till waits on a silent store";
}

TEST_F(Recovery, ASaleRedirectedWith308ToATargetThatResetsIsSentOnceAndNeverAsAGet) {
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", kFormPage);
    // A trailing-slash rule in front of a backend that is gone.
    store.redirect("/store/sale", 308, "/store/sale/");
    store.serve("/store/sale/", kStorePage);
    store.fail("/store/sale/", ServerFault::reset_without_answer);
    start("kestro-pos-recovery-fast");
    ASSERT_TRUE(store.wait_for_report(20s)) << "the store never loaded";

    run("document.forms[0].submit(); return null;");
    EXPECT_EQ(wait_for_heading(20s), kUnsure);
    // The backend comes back: nothing is sent by itself.
    store.fail("/store/sale/", ServerFault::none);
    const auto sent_once = [&] { return nothing_sent_again(store, {"/store/sale", "/store/sale/"}); };
    EXPECT_TRUE(holds_throughout(sent_once, kRetriesSpan))
        << "the sale was sent again, or an address of it opened with GET";
    // Nor is the shell's page taken for a load of the redirect's address, slow to answer.
    EXPECT_FALSE(wait_until([&] { return occurrences(driver_->standard_error(), "[perch] notice: ") > 0; }, 2s))
        << driver_->standard_error();
    EXPECT_EQ(wait_for_heading(1s), kUnsure);
    EXPECT_EQ(store.requests("POST", "/store/sale").size(), 1u);
    EXPECT_EQ(store.requests("POST", "/store/sale/").size(), 1u) << "the redirect sent the sale on once";
    EXPECT_TRUE(store.requests("GET", "/store/sale").empty()) << "the sale's address was opened with GET";
    EXPECT_TRUE(store.requests("GET", "/store/sale/").empty()) << "the sale's new address was opened with GET";
}

TEST_F(Recovery, TryAgainKeepsTheStoresStrictSessionCookie) {
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", kStorePage, "Set-Cookie: session=till-7; SameSite=Strict; Path=/\r\n");
    start("kestro-pos-recovery-fast");
    ASSERT_TRUE(store.wait_for_report(20s)) << "the store never loaded";

    store.fail("/store/login", ServerFault::close_without_answer);
    run("location.reload(); return null;");
    ASSERT_EQ(wait_for_heading(20s), kUnreachable);
    store.fail("/store/login", ServerFault::none);
    run("document.querySelector('#retry').click(); return null;");
    const auto report = store.wait_for_report(20s);
    ASSERT_TRUE(report) << "Try again did not open the store";
    EXPECT_EQ(json::parse(*report), (json{{"visits", 2}, {"history", 1}}));
    const std::vector<std::string> opened = store.requests("GET", "/store/login");
    ASSERT_GE(opened.size(), 2u);
    EXPECT_NE(opened.back().find("session=till-7"), std::string::npos) << "no session cookie:\n" << opened.back();
}

// Without a driver: a WebDriver session does not survive the end of the page's process.
// The pages walk by themselves: the sale is sent, its answer opens another page,
// which goes Back to the answer; then the page's process ends.
TEST_F(StorePageShell, BackToASalesAnswerThenAnEndedPageProcessNeverSendsTheSaleAgain) {
    // A store page that walks on once its visit is reported.
    const auto walking_page = [](const std::string& then) {
        return "<!doctype html><html><head><title>store</title></head><body><script>"
               "const visits = Number(localStorage.getItem('visits') || 0) + 1;"
               "localStorage.setItem('visits', String(visits));"
               "fetch('/report', {method: 'POST', body: JSON.stringify({visits, history: history.length})})"
               ".then(() => {" + then + "});</script></body></html>";
    };
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", walking_page(
        "if (visits === 1) {"
        "  document.body.insertAdjacentHTML('beforeend',"
        "    '<form method=post action=/store/sale><input name=item value=tea></form>');"
        "  document.forms[0].submit();"
        "}"));
    store.serve("/store/sale", walking_page("if (visits === 2) location.href = '/store/till';") +
                "<script>addEventListener('pageshow', e => {"
                " if (e.persisted) fetch('/report', {method: 'POST', body: '{\"back\":1}'}); });</script>");
    store.serve("/store/till", walking_page("if (visits === 3) history.back();"));
    const auto shell = launch(options(), "kestro-pos-recovery-fast");
    for (int visit = 1; visit <= 3; ++visit) {
        const auto report = store.wait_for_report(30s);
        ASSERT_TRUE(report) << "page " << visit << " never loaded: " << shell->standard_error();
        EXPECT_EQ(json::parse(*report)["visits"], visit);
    }
    // Back at the sale's answer (from the page cache, or its script runs again).
    ASSERT_TRUE(store.wait_for_report(30s)) << "Back did not return to the sale's answer";
    ASSERT_EQ(store.requests("POST", "/store/sale").size(), 1u);

    const std::vector<pid_t> web = children_named(shell->pid(), "WebKitWebProcess");
    ASSERT_EQ(web.size(), 1u) << "no single web process";
    ASSERT_EQ(kill(web[0], SIGKILL), 0);
    // The store opens afresh at its start address.
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         store.requests("GET", "/store/login").size() < 2 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(store.requests("GET", "/store/login").size(), 2u) << shell->standard_error();
    EXPECT_EQ(store.requests("POST", "/store/sale").size(), 1u) << "the sale was sent again" << shell->standard_error();
    EXPECT_TRUE(store.requests("GET", "/store/sale").empty()) << "the sale's address was opened with GET";
}

TEST_F(StorePageShell, APageProcessThatEndsBeforeTheFirstPageOpensTheStartAddress) {
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", kStorePage);
    store.fail("/store/login", ServerFault::never_answer);
    const auto shell = launch(options(), "kestro-pos-recovery-fast");

    // The first load is underway, unanswered, when the page's process ends.
    std::vector<pid_t> web;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         (web.empty() || store.requests("GET", "/store/login").empty()) && std::chrono::steady_clock::now() < until;
         web = children_named(shell->pid(), "WebKitWebProcess")) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(web.size(), 1u) << shell->standard_error();
    store.fail("/store/login", ServerFault::none);
    ASSERT_EQ(kill(web[0], SIGKILL), 0);
    const auto report = store.wait_for_report(20s);
    ASSERT_TRUE(report) << "the till stayed blank: " << shell->standard_error();
    EXPECT_EQ(json::parse(*report), (json{{"visits", 1}, {"history", 1}}));
}

}  // namespace
}  // namespace kestro::testing
