// The till keeps working on WebView2: the shell's page when the store cannot be
// reached, reloads when the page's process ends, a notice in the frame for a
// page that hangs, and the engine made again when its browser process exits.
#include <gtest/gtest.h>

#include <WebView2.h>

#include <algorithm>
#include <thread>

#include "os/wide_text.h"
#include "shell/recovery/recovery_page.h"
#include "shell/win32/recovery_win32.h"
#include "tests/wine/engine/bare_backend.h"
#include "tests/wine/engine/shell_run.h"

namespace engine_test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using perch::Trouble;

constexpr const char* kProduct = "Kestro POS";

std::string headline(Trouble trouble) { return perch::recovery_headline(trouble, kProduct); }

// The page's text as it stands in the page's HTML.
bool page_says(const json& records, std::string_view text) {
    return records["page"].get<std::string>().find(perch::html_escape(text)) != std::string::npos;
}

bool loaded_from_network(const json& records) {
    const Strings loads = records["loads"].get<Strings>();
    return !loads.empty() && loads.back() == std::string("network: ") + kStorePage;
}

void expect_clean(const ShellRun& run) {
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    expect_clean_engine_use(run);
}

void close_main_window(Driver& driver) {
    if (HWND window = driver.main_window()) PostMessageW(window, WM_CLOSE, 0, 0);
}

// Timings whose automatic retry never comes within a scenario.
perch::RecoveryTimings without_retries() {
    perch::RecoveryTimings timings = quick_recovery();
    timings.first_retry = timings.max_retry = 10min;
    return timings;
}

// The frame's notice: its line of text and its buttons, children of the frame.
HWND notice_part(HWND frame, const wchar_t* window_class, std::string_view text) {
    return FindWindowExW(frame, nullptr, window_class, perch::os::wide(text).c_str());
}

bool notice_shown(HWND frame, std::string_view text) {
    HWND label = notice_part(frame, L"Static", text);
    return label != nullptr && IsWindowVisible(label);
}

// Waits until the notice of `frame` (the main window's by default) says `text` (or, with `shown` false, is gone).
bool wait_for_notice(Driver& driver, std::string_view text, bool shown = true, std::chrono::milliseconds limit = 10s,
                     HWND frame = nullptr) {
    return driver.wait_for(
        [&](const json&) { return notice_shown(frame != nullptr ? frame : driver.main_window(), text) == shown; },
        limit);
}

// A button of the frame's notice, once the UI thread has made it (the notice's
// text can be seen before its buttons exist).
HWND notice_button(Driver& driver, std::string_view label, HWND frame = nullptr) {
    HWND button = nullptr;
    driver.wait_for(
        [&](const json&) {
            return (button = notice_part(frame != nullptr ? frame : driver.main_window(), L"Button", label)) != nullptr;
        },
        2s);
    return button;
}

// Presses a button of the frame's notice as a click would.
void press(Driver& driver, std::string_view label, HWND frame = nullptr) {
    if (HWND button = notice_button(driver, label, frame)) SendMessageW(button, BM_CLICK, 0, 0);
}

TEST(EngineRecovery, UnreachableStoreShowsTheShellsPageAndLoadsTheStoreOnceItIsBack) {
    json refused;
    const ShellRun run = run_shell({{"network_failure", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED}},
                                   [&](Driver& driver) {
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::unreachable)); }),
                      "the shell's page never showed");
        const json shown = driver.records();
        driver.expect(shown["source"] == kStorePage, "the page is not at the store's address");
        driver.expect(page_says(shown, "Try again"), "no Try again button");
        driver.expect(page_says(shown, "name could not be resolved"), "no technical reason");
        // The page holds the store's rights, which are none.
        refused = driver.ipc_request(kStorePage, "uninstall_app", "{}", driver.invoke_key());
        control({{"op", "network"}});
        driver.expect(driver.wait_for(loaded_from_network, 10s), "the store did not load again by itself");
        close_main_window(driver);
    });
    EXPECT_EQ(refused["body"], json("Command uninstall_app not allowed by ACL").dump()) << refused.dump();
    for (const auto& removed : run.records["removed_filters"]) EXPECT_EQ(removed, kStorePage);
    EXPECT_FALSE(run.records["removed_filters"].empty());
    // The page and every retry reload the one entry of the start-up navigation,
    // so the outage leaves nothing in the Back history.
    EXPECT_EQ(run.records["navigations"], json({kStorePage}));
    expect_clean(run);
}

// A store behind a proxy that cannot reach it answers 502 with a page of the
// proxy's: the store was not reached. The shell's page names the status, and
// the back-off brings the store once it serves again, in the same entry.
TEST(EngineRecovery, AStoreThatAnswersBadGatewayThreeTimesIsRetriedUntilItServes) {
    json shown;
    const ShellRun run = run_shell({{"server_statuses", {502, 502, 502}}}, [&](Driver& driver) {
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::unreachable)); }, 5s),
                      "the shell's page never showed");
        shown = driver.records();
        driver.expect(driver.wait_for(loaded_from_network, 10s), "the store did not load once it served");
        close_main_window(driver);
    });
    EXPECT_TRUE(page_says(shown, "HTTP status 502")) << "the page does not name the status";
    const Strings loads = run.records["loads"].get<Strings>();
    EXPECT_EQ(std::count(loads.begin(), loads.end(), std::string("network 502: ") + kStorePage), 3)
        << run.records["loads"];
    EXPECT_EQ(run.records["navigations"], json({kStorePage}));
    expect_clean(run);
}

// Each load failure the engine can report: the network ones bring the
// unreachable page, the certificate ones the identity page, both naming the
// status; any other is the engine's to show.
struct LoadFailureCase {
    const char* name;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    std::optional<Trouble> page;  // none: the shell's page must not show
};

void PrintTo(const LoadFailureCase& failure, std::ostream* out) { *out << failure.name; }

class EngineLoadFailure : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(EngineLoadFailure, ShowsThePageForItsKindOrLeavesItToTheEngine) {
    const LoadFailureCase& failure = GetParam();
    const ShellRun run = run_shell({{"network_failure", failure.status}}, [&](Driver& driver) {
        driver.expect(driver.wait_for([](const json& r) { return !r["loads"].empty(); }), "the store was never loaded");
        if (!failure.page) {
            std::this_thread::sleep_for(1s);
        } else {
            driver.expect(driver.wait_for([&](const json& r) { return page_says(r, headline(*failure.page)); }, 5s),
                          "the shell's page never showed");
        }
        close_main_window(driver);
    });
    const std::string status_note = "(WebView2 error status " + std::to_string(static_cast<int>(failure.status)) + ")";
    if (!failure.page) {
        EXPECT_EQ(run.records["page"], "");
    } else {
        EXPECT_TRUE(page_says(run.records, status_note)) << "the page does not name the status " << status_note;
    }
    EXPECT_EQ(run.records["navigations"], json({kStorePage}));
    expect_clean(run);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStatus, EngineLoadFailure,
    ::testing::Values(
        LoadFailureCase{"NameNotResolved", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, Trouble::unreachable},
        LoadFailureCase{"ServerUnreachable", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, Trouble::unreachable},
        LoadFailureCase{"Timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, Trouble::unreachable},
        LoadFailureCase{"Aborted", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, Trouble::unreachable},
        LoadFailureCase{"Reset", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, Trouble::unreachable},
        LoadFailureCase{"Disconnected", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, Trouble::unreachable},
        LoadFailureCase{"CannotConnect", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, Trouble::unreachable},
        LoadFailureCase{"InvalidServerResponse", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE,
                        Trouble::unreachable},
        LoadFailureCase{"CertificateForAnotherName", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
                        Trouble::untrusted},
        LoadFailureCase{"CertificateExpired", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, Trouble::untrusted},
        LoadFailureCase{"ClientCertificate", COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS,
                        Trouble::untrusted},
        LoadFailureCase{"CertificateRevoked", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, Trouble::untrusted},
        LoadFailureCase{"CertificateInvalid", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, Trouble::untrusted},
        LoadFailureCase{"Canceled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, std::nullopt},
        LoadFailureCase{"Unexpected", COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, std::nullopt}),
    [](const ::testing::TestParamInfo<LoadFailureCase>& test) { return std::string(test.param.name); });

TEST(EngineRecovery, TryAgainGoesToTheStoreAtOnce) {
    const ShellRun run = run_shell(
        {{"network_failure", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT}},
        [&](Driver& driver) {
            driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::unreachable)); }),
                          "the shell's page never showed");
            control({{"op", "network"}});
            // The page's button replaces it with its address, as the page itself.
            control({{"op", "navigate_page"}, {"url", kStorePage}, {"ask", true}});
            driver.expect(loaded_from_network(driver.records()), "the page stayed in the way");
            close_main_window(driver);
        },
        kEngineStartLimit, without_retries());
    EXPECT_EQ(run.records["navigations"], json({kStorePage}));
    expect_clean(run);
}

// Back while the shell's page is up leaves it for the store's page before: that
// page's commit is the store's, and nothing retries the failed address after it.
TEST(EngineRecovery, BackWhileTheShellsPageIsUpIsNotTakenForTheShellsPage) {
    const std::string sale = "https://app.kestro.pk/store/sale";
    json back;
    json later;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        control({{"op", "network"}, {"failure", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET}});
        control({{"op", "navigate_page"}, {"url", sale}, {"ask", true}});
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::unreachable)); }, 5s),
                      "the shell's page never showed");
        control({{"op", "network"}});
        control({{"op", "navigate_page"}, {"url", kStorePage}, {"ask", true}});  // Back
        back = driver.records();
        std::this_thread::sleep_for(quick_recovery().first_retry * 5);
        later = driver.records();
        close_main_window(driver);
    });
    EXPECT_EQ(back["source"], kStorePage);
    EXPECT_EQ(later["loads"], back["loads"]) << "the failed address was retried after Back";
    EXPECT_EQ(later["source"], kStorePage);
    expect_clean(run);
}

TEST(EngineRecovery, UntrustedStoreSaysSoAndDoesNotRetrySoon) {
    const ShellRun run = run_shell({{"network_failure", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID}},
                                   [&](Driver& driver) {
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::untrusted)); }),
                      "the identity page never showed");
        const json shown = driver.records();
        std::this_thread::sleep_for(4s);
        const json later = driver.records();
        driver.expect(later["loads"] == shown["loads"], "the store was tried again within seconds");
        close_main_window(driver);
    });
    expect_clean(run);
}

// A store that accepts the connection and never answers: the load is stopped
// at its deadline, the shell's page says why, and the back-off brings the store
// once it answers.
TEST(EngineRecovery, AStoreThatNeverAnswersIsStoppedAtItsDeadlineAndRetried) {
    perch::RecoveryTimings timings = quick_recovery();
    // The network comes back before the retry, however busy the machine: a
    // retry still unanswered would rightly be stopped at its own deadline.
    timings.first_retry = timings.max_retry;
    std::chrono::steady_clock::time_point shown;
    const auto started = std::chrono::steady_clock::now();
    const ShellRun run = run_shell(
        {{"network_silent", true}},
        [&](Driver& driver) {
            driver.expect(
                driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::unreachable)); }, 10s),
                "the shell's page never showed");
            shown = std::chrono::steady_clock::now();
            driver.expect(page_says(driver.records(), "The store did not answer within 3 seconds."), "no reason given");
            control({{"op", "network"}});
            driver.expect(driver.wait_for(loaded_from_network, 10s), "the store did not load again by itself");
            close_main_window(driver);
        },
        kEngineStartLimit, timings);
    EXPECT_GE(shown - started, timings.load_deadline);
    EXPECT_EQ(run.records["calls"].value("ICoreWebView2::Stop", 0), 1);
    EXPECT_EQ(run.records["loads"][0], std::string("waiting: ") + kStorePage);
    expect_clean(run);
}

// A load of the page's own address that replaces one still unanswered (a
// link to the page shown, pressed twice): the first ends as cancelled after
// the second started, and the second is still stopped at its deadline.
TEST(EngineRecovery, ALoadThatReplacesAnUnansweredOneOfTheSameAddressKeepsItsDeadline) {
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        control({{"op", "network"}, {"silent", true}});
        for (int press = 1; press <= 2; ++press) {
            control({{"op", "navigate_page"}, {"url", kStorePage}, {"ask", true}, {"wait", false}});
            driver.expect(driver.wait_for([&](const json& r) {
                const Strings loads = r["loads"].get<Strings>();
                return std::count(loads.begin(), loads.end(), std::string("waiting: ") + kStorePage) == press;
            }),
                          "the load never reached the store");
        }
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::unreachable)); }, 10s),
                      "the second load was never stopped: the shell's page never showed");
        driver.expect(page_says(driver.records(), "The store did not answer within 3 seconds."), "no reason given");
        close_main_window(driver);
    });
    expect_clean(run);
}

// How a navigation was sent shows in its document request: the shell sees every
// web document's, also one of another origin, and passes it on at once; no
// subresource of any origin comes to the UI thread.
TEST(EngineRecovery, EveryWebDocumentRequestIsSeenAndNoSubresource) {
    const struct {
        const char* url;
        const char* context;
        const char* outcome;
    } requests[] = {
        {"https://app.kestro.pk/store/sale", "document", "sent to the network"},
        {"https://pay.example.com/checkout", "document", "sent to the network"},
        {"http://pay.example.com/checkout", "document", "sent to the network"},
        {"https://app.kestro.pk/store/logo.png", "fetch", "not filtered"},
        {"https://pay.example.com/api/charge", "fetch", "not filtered"},
    };
    std::vector<json> answers;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        for (const auto& request : requests) {
            answers.push_back(
                control({{"op", "request"}, {"url", request.url}, {"method", "POST"}, {"context", request.context}}));
        }
        close_main_window(driver);
    });
    expect_clean(run);
    ASSERT_EQ(answers.size(), std::size(requests));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].value("outcome", ""), requests[i].outcome) << requests[i].url << ": " << answers[i].dump();
    }
}

// The engine's filters compare their wildcard string with the request's URI
// without its fragment: the shell's page must be served at an address with a
// fragment, `*` or `?` all the same, once, and the failure must not loop. The
// addresses are of another origin than the store's (a payment page), whose
// documents no other filter of the shell takes.
struct FilterCase {
    const char* name;
    const char* address;
};

void PrintTo(const FilterCase& filter, std::ostream* out) { *out << filter.name; }

class EngineRecoveryFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(EngineRecoveryFilter, TheShellsPageIsServedOnceAtTheFailedAddress) {
    const std::string address = GetParam().address;
    json shown;
    json later;
    const ShellRun run = run_shell(
        {},
        [&](Driver& driver) {
            driver.expect(driver.wait_for_first_load(), "the store page never loaded");
            control({{"op", "network"}, {"failure", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET}});
            control({{"op", "navigate_page"}, {"url", address}, {"ask", true}});
            driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::unreachable)); }, 5s),
                          "the shell's page never showed");
            shown = driver.records();
            std::this_thread::sleep_for(1s);
            later = driver.records();
            close_main_window(driver);
        },
        kEngineStartLimit, without_retries());
    const Strings loads = later["loads"].get<Strings>();
    EXPECT_EQ(std::count(loads.begin(), loads.end(), "failed: " + address), 1) << later["loads"].dump();
    EXPECT_EQ(std::count(loads.begin(), loads.end(), "shell: " + address), 1) << later["loads"].dump();
    EXPECT_EQ(later["reloads"], shown["reloads"]) << "the failure reloaded again and again";
    EXPECT_EQ(later["source"], address);
    expect_clean(run);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, EngineRecoveryFilter,
    ::testing::Values(FilterCase{"Fragment", "https://pay.example.com/checkout#cart"},
                      FilterCase{"StarInPath", "https://pay.example.com/items/*/price"},
                      FilterCase{"QuestionMarkInQuery", "https://pay.example.com/find?q=why?&x=*"},
                      FilterCase{"AllOfThem", "https://pay.example.com/a*b?c=d?#e*f?"}),
    [](const ::testing::TestParamInfo<FilterCase>& test) { return std::string(test.param.name); });

// A form sent to a store that went down: the page says the sale may not have
// gone through, and nothing sends it again, not even as a GET, unless the
// cashier opens the store. The page comes without the engine's form
// resubmission prompt (a reload of the failed entry would raise it), and once
// it is up the cashier's next sale reaches the store. The same for a form the
// store's page sends to a payment service of another origin.
struct FailedFormCase {
    const char* name;
    const char* sale;
};

void PrintTo(const FailedFormCase& form, std::ostream* out) { *out << form.name; }

class EngineFailedForm : public ::testing::TestWithParam<FailedFormCase> {};

TEST_P(EngineFailedForm, GetsTheUnsurePageAndIsNeverSentAgain) {
    const std::string sale = GetParam().sale;
    json shown;
    json later;
    json redone;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        control({{"op", "network"}, {"failure", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET}});
        control({{"op", "navigate_page"}, {"url", sale}, {"method", "POST"}, {"ask", true}});
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::unsure)); }, 5s),
                      "the unsure page never showed");
        shown = driver.records();
        control({{"op", "network"}});
        std::this_thread::sleep_for(2s);  // ten first retries' worth
        later = driver.records();
        // The cashier sends the sale again from the page: it reaches the store.
        control({{"op", "navigate_page"}, {"url", sale}, {"method", "POST"}, {"ask", true}});
        redone = driver.records();
        // Its button opens the store's start address, with GET.
        control({{"op", "navigate_page"}, {"url", kStorePage}, {"ask", true}});
        driver.expect(loaded_from_network(driver.records()), "the button did not open the store");
        close_main_window(driver);
    });
    EXPECT_NE(shown["page"].get<std::string>().find(std::string("data-address=\"") + kStorePage + "\""), std::string::npos)
        << "the page's button does not open the store's start address";
    // Served as a response, the page carries its policy as a header too.
    EXPECT_EQ(shown["page_headers"].value("Content-Security-Policy", ""),
              perch::recovery_page_policy() + "; frame-ancestors 'none'");
    EXPECT_FALSE(later["resubmission_prompt"].get<bool>()) << "the engine asks the cashier to send the form again";
    EXPECT_EQ(later["loads"], json({std::string("network: ") + kStorePage, "failed POST: " + sale, "shell: " + sale}));
    EXPECT_EQ(later["source"], sale);
    const Strings redone_loads = redone["loads"].get<Strings>();
    EXPECT_EQ(redone_loads.back(), "network POST: " + sale) << "the filter of the shell's page answered the next sale";
    EXPECT_EQ(run.records["navigations"], json({kStorePage, sale}));
    expect_clean(run);
}

INSTANTIATE_TEST_SUITE_P(
    FormTargets, EngineFailedForm,
    ::testing::Values(FailedFormCase{"ToTheStore", "https://app.kestro.pk/store/sale"},
                      FailedFormCase{"ToAPaymentServiceOfAnotherOrigin", "https://pay.example.com/checkout"}),
    [](const ::testing::TestParamInfo<FailedFormCase>& test) { return std::string(test.param.name); });

// Back to the answer of a sale brings it from the cache; when the page's process
// then ends, the sale is not sent again (nor asked about by the engine): the
// store opens afresh.
TEST(EngineRecovery, BackToASalesAnswerThenAnEndedRendererDoesNotSendTheSaleAgain) {
    const std::string sale = "https://app.kestro.pk/store/sale";
    std::size_t after_back = 0;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        control({{"op", "navigate_page"}, {"url", sale}, {"method", "POST"}, {"ask", true}});
        control({{"op", "navigate_page"}, {"url", kStorePage}, {"ask", true}});
        control({{"op", "navigate_page"}, {"url", sale}, {"ask", true}, {"history", "POST"}});  // Back
        after_back = driver.records()["loads"].size();
        control({{"op", "process_failed"}, {"kind", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED}});
        driver.expect(driver.wait_for(loaded_from_network, 5s), "the store did not open afresh");
        close_main_window(driver);
    });
    const Strings loads = run.records["loads"].get<Strings>();
    for (std::size_t index = after_back; index < loads.size(); ++index) {
        EXPECT_EQ(loads[index].find("POST"), std::string::npos) << "the sale was sent again: " << run.records["loads"];
    }
    EXPECT_FALSE(run.records["resubmission_prompt"].get<bool>());
    expect_clean(run);
}

TEST(EngineRecovery, RendererEndsAreReloadedUntilThreeInAMinuteThenThePageAsks) {
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        for (int end = 1; end <= 2; ++end) {
            control({{"op", "process_failed"}, {"kind", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED}});
            driver.expect(driver.wait_for([end](const json& r) { return r["reloads"] == end; }, 5s),
                          "no reload after end " + std::to_string(end));
        }
        control({{"op", "process_failed"}, {"kind", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED}});
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::crashed)); }, 5s),
                      "the third end did not bring the shell's page");
        close_main_window(driver);
    });
    EXPECT_EQ(run.records["error_pages"], 0) << "the engine's own error page showed";
    expect_clean(run);
}

// The engine recovers from the ends of its other processes by itself: the page
// the user is on stays as it is.
TEST(EngineRecovery, OtherProcessEndsLeaveThePageAlone) {
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        for (const auto kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                                COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
                                COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED,
                                COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
                                COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED,
                                COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED,
                                COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED}) {
            control({{"op", "process_failed"}, {"kind", kind}});
        }
        std::this_thread::sleep_for(1s);
        close_main_window(driver);
    });
    EXPECT_EQ(run.records["reloads"], 0);
    EXPECT_EQ(run.records["page"], "");
    EXPECT_EQ(run.records["navigations"], json({kStorePage}));
    expect_clean(run);
}

// A page that stops responding is never ended unless the cashier chooses: the
// engine repeats its report every few seconds while the page hangs, and the
// notice comes once, after the grace, counted from the first report.
TEST(EngineRecovery, AHungPageGetsTheNoticeOnceAfterTheGraceAndWaitAndReloadWork) {
    const perch::RecoveryTimings timings = quick_recovery();
    std::chrono::steady_clock::time_point hung;
    std::chrono::steady_clock::time_point noticed;
    json before_wait;
    json after_wait;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        hung = std::chrono::steady_clock::now();
        control({{"op", "hang"}, {"cadence_ms", 150}});
        driver.expect(wait_for_notice(driver, perch::kUnresponsiveNoticeText), "no notice");
        noticed = std::chrono::steady_clock::now();
        HWND frame = driver.main_window();
        driver.expect(notice_button(driver, perch::kWaitChoice) != nullptr, "no Wait");
        driver.expect(notice_button(driver, perch::kReloadChoice) != nullptr, "no Reload");
        // The web view gives the strip its room.
        RECT client{};
        GetClientRect(frame, &client);
        driver.expect(driver.wait_for([&](const json& r) { return r["bounds"][3].get<int>() < client.bottom; }, 2s),
                      "the page is under the notice");
        // Wait: the notice goes, and comes back after another full grace.
        before_wait = driver.records();
        press(driver, perch::kWaitChoice);
        driver.expect(wait_for_notice(driver, perch::kUnresponsiveNoticeText, false, 2s), "Wait left the notice up");
        driver.expect(wait_for_notice(driver, perch::kUnresponsiveNoticeText), "no notice after waiting again");
        after_wait = driver.records();
        // Reload: the hung renderer is ended (a reload alone would stay stuck
        // in it), the page is loaded again and commits, the notice goes and
        // the page gets its room back.
        const int documents = driver.records()["documents"].get<int>();
        press(driver, perch::kReloadChoice);
        driver.expect(driver.wait_for([&](const json& r) { return r["reloads"] == before_wait["reloads"].get<int>() + 1; },
                                      5s),
                      "Reload did not reload the page");
        driver.expect(driver.wait_for([](const json& r) { return r["renderer_ends"] == 1; }, 5s),
                      "the hung page's renderer was not ended");
        driver.expect(driver.wait_for([&](const json& r) { return r["documents"].get<int>() > documents; }, 5s),
                      "the page did not come back");
        driver.expect(wait_for_notice(driver, perch::kUnresponsiveNoticeText, false, 2s), "the notice stayed");
        driver.expect(driver.wait_for([&](const json& r) { return r["bounds"][3].get<int>() == client.bottom; }, 2s),
                      "the page did not get its room back");
        close_main_window(driver);
    });
    EXPECT_GE(noticed - hung, timings.unresponsive_grace);
    EXPECT_EQ(after_wait["reloads"], before_wait["reloads"]) << "Wait reloaded the page";
    EXPECT_EQ(run.records["page"], "") << "a hung page gets a notice, never the shell's page";
    expect_clean(run);
}

// The notice takes the keyboard while it asks: Tab moves between its choices and
// Enter chooses.
TEST(EngineRecovery, TheHungPageNoticeIsReachedWithTheKeyboard) {
    HWND wait_button = nullptr;
    HWND reload_button = nullptr;
    HWND first_focus = nullptr;
    HWND after_tab = nullptr;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        HWND frame = driver.main_window();
        SetForegroundWindow(frame);
        driver.expect(driver.wait_for([&](const json&) { return GetForegroundWindow() == frame; }, 2s),
                      "the window did not come to the front");
        control({{"op", "hang"}, {"cadence_ms", 150}});
        driver.expect(wait_for_notice(driver, perch::kUnresponsiveNoticeText), "no notice");
        wait_button = notice_button(driver, perch::kWaitChoice);
        reload_button = notice_button(driver, perch::kReloadChoice);
        driver.wait_for([&](const json&) { return focus_of(frame) == wait_button; }, 2s);
        first_focus = focus_of(frame);
        PostMessageW(first_focus, WM_KEYDOWN, VK_TAB, 1);
        driver.wait_for([&](const json&) { return focus_of(frame) == reload_button; }, 2s);
        after_tab = focus_of(frame);
        PostMessageW(after_tab, WM_KEYDOWN, VK_RETURN, 1);
        driver.expect(driver.wait_for([](const json& r) { return r["reloads"] == 1; }, 5s), "Enter did not reload");
        driver.expect(wait_for_notice(driver, perch::kUnresponsiveNoticeText, false, 2s), "the notice stayed");
        close_main_window(driver);
    });
    EXPECT_NE(wait_button, nullptr);
    EXPECT_EQ(first_focus, wait_button) << "the notice did not take the keyboard";
    EXPECT_EQ(after_tab, reload_button) << "Tab did not move to the next choice";
    expect_clean(run);
}

TEST(EngineRecovery, APageThatAnswersAgainAfterOneReportGetsNoNotice) {
    const perch::RecoveryTimings timings = quick_recovery();
    bool ever_shown = false;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        control({{"op", "hang"}, {"cadence_ms", 5000}});
        std::this_thread::sleep_for(timings.unresponsive_grace / 2);
        control({{"op", "recover"}});
        const auto until = std::chrono::steady_clock::now() + timings.unresponsive_grace * 3;
        while (std::chrono::steady_clock::now() < until) {
            ever_shown = ever_shown || notice_shown(driver.main_window(), perch::kUnresponsiveNoticeText);
            std::this_thread::sleep_for(20ms);
        }
        close_main_window(driver);
    });
    EXPECT_FALSE(ever_shown);
    EXPECT_EQ(run.records["reloads"], 0);
    expect_clean(run);
}

// The wait is counted only while the cashier can see the page.
TEST(EngineRecovery, AHungPageIsNotCountedWhileTheWindowIsMinimised) {
    const perch::RecoveryTimings timings = quick_recovery();
    bool shown_while_minimised = false;
    std::chrono::steady_clock::time_point restored;
    std::chrono::steady_clock::time_point noticed;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        HWND frame = driver.main_window();
        ShowWindow(frame, SW_MINIMIZE);
        driver.expect(IsIconic(frame) != FALSE, "the window did not minimise");
        control({{"op", "hang"}, {"cadence_ms", 150}});
        const auto until = std::chrono::steady_clock::now() + timings.unresponsive_grace * 3;
        while (std::chrono::steady_clock::now() < until) {
            shown_while_minimised = shown_while_minimised || notice_shown(frame, perch::kUnresponsiveNoticeText);
            std::this_thread::sleep_for(20ms);
        }
        restored = std::chrono::steady_clock::now();
        ShowWindow(frame, SW_RESTORE);
        driver.expect(wait_for_notice(driver, perch::kUnresponsiveNoticeText), "no notice once the window was back");
        noticed = std::chrono::steady_clock::now();
        control({{"op", "recover"}});
        driver.expect(wait_for_notice(driver, perch::kUnresponsiveNoticeText, false, 2s),
                      "the notice stayed after the page answered again");
        close_main_window(driver);
    });
    EXPECT_FALSE(shown_while_minimised);
    EXPECT_GE(noticed - restored, timings.unresponsive_grace * 9 / 10);
    EXPECT_EQ(run.records["reloads"], 0) << "the page was ended";
    expect_clean(run);
}

// Reload on the hung-page notice ends the renderer of that window's main frame
// and no other. Where the engine cannot say which renderer that is, or the end
// it was asked for never comes, the window's engine is made again instead.
// Either way the page comes back, and the shell's later loads go through.
struct HungReloadCase {
    const char* name;
    json engine;           // the stand-in's configuration
    bool other_window;     // another window of the profile, opened first, shares the browser process
    int renderer_ends;     // of the hung window's renderer
    bool made_again;       // the hung window's engine is made again
    bool waits_out_limit;  // only the limit of the wait for the renderer's end brings the page back
};

void PrintTo(const HungReloadCase& given, std::ostream* out) { *out << given.name; }

class EngineHungReload : public ::testing::TestWithParam<HungReloadCase> {};

constexpr const char* kTills[] = {"Till one", "Till two"};

TEST_P(EngineHungReload, EndsOnlyThatWindowsRendererOrMakesItsEngineAgain) {
    const HungReloadCase given = GetParam();
    json configure = given.engine;
    configure["op"] = "configure";
    control(configure);
    perch::win32::Win32Backend backend(kEngineStartLimit, &no_restart_registration);
    BareEvents events(backend);
    constexpr std::string_view protocols[] = {"perch", "ipc"};
    const perch::Result<void> ready = backend.initialize(events, protocols, {"pk.kestro.recovery-test"});
    ASSERT_TRUE(ready.ok()) << ready.error().message;
    // The hung window is the one opened last, as is its engine.
    const std::size_t windows = given.other_window ? 2 : 1;
    const int hung = static_cast<int>(windows);

    Driver driver;
    std::chrono::steady_clock::duration took{};
    json before;
    json after;
    std::thread driving([&] {
        const auto all_loaded = [&](const json& r) {
            const json& engines = r["engines"];
            return engines.size() == windows && r["navigation_completed"] == true &&
                   std::all_of(engines.begin(), engines.end(), [](const json& engine) {
                       return engine["source"] == kStorePage && engine["documents"].get<int>() > 0;
                   });
        };
        driver.expect(driver.wait_for(all_loaded, 30s), "the windows' pages never loaded");
        HWND frame = FindWindowW(L"KestroPosWindow", perch::os::wide(kTills[windows - 1]).c_str());
        control({{"op", "hang"}, {"engine", hung}, {"cadence_ms", 150}});
        driver.expect(wait_for_notice(driver, perch::kUnresponsiveNoticeText, true, 10s, frame), "no notice");
        before = driver.records();
        const auto pressed = std::chrono::steady_clock::now();
        press(driver, perch::kReloadChoice, frame);
        // The page comes back in the hung window: its engine, the last made, shows the store again and hangs no more.
        const auto back = [&](const json& r) {
            const json& last = r["engines"].back();
            return r["documents"].get<int>() > before["documents"].get<int>() && last["source"] == kStorePage &&
                   last["hung"] == false && r["navigation_completed"] == true;
        };
        driver.expect(driver.wait_for(back, 30s), "the page did not come back");
        took = std::chrono::steady_clock::now() - pressed;
        driver.expect(wait_for_notice(driver, perch::kUnresponsiveNoticeText, false, 5s, frame), "the notice stayed");
        // A later load of the shell's is not held: the store cannot be reached, and the shell's page comes.
        control({{"op", "network"}, {"failure", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT}});
        control({{"op", "navigate_page"}, {"url", kStorePage}, {"ask", true}});
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::unreachable)); }, 10s),
                      "a later load of the shell's was held");
        after = driver.records();
        for (const char* title : kTills) {
            if (HWND window = FindWindowW(L"KestroPosWindow", perch::os::wide(title).c_str())) {
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
        }
    });
    backend.run_event_loop([&] {
        for (std::size_t index = 0; index < windows; ++index) {
            perch::WindowSpec spec;
            spec.title = kTills[index];
            if (backend.create_window_on_ui_thread(spec, nullptr, kStorePage, {}).ok()) ++events.windows;
        }
        if (events.windows == 0) backend.quit_on_ui_thread(1);
    });
    driver.shell_ended = true;
    driving.join();

    ShellRun run;
    run.result = 0;
    run.records = control({{"op", "records"}});
    run.failures = driver.failures;
    expect_clean(run);
    ASSERT_TRUE(after.is_object() && after.contains("engines")) << "the scenario did not get to its end";
    const json& engines = after["engines"];
    ASSERT_EQ(engines.size(), windows + (given.made_again ? 1 : 0)) << engines.dump();
    EXPECT_EQ(engines[hung - 1]["renderer_ends"], given.renderer_ends) << engines.dump();
    if (given.other_window) {
        // The other window's renderer stays, and its page is left alone.
        EXPECT_EQ(engines[0]["renderer_ends"], 0) << engines.dump();
        EXPECT_EQ(engines[0]["host_navigations"], before["engines"][0]["host_navigations"]) << engines.dump();
        EXPECT_EQ(engines[0]["hung"], false);
    }
    if (given.waits_out_limit) {
        EXPECT_GE(took, perch::win32::kRendererEndLimit);
    } else {
        EXPECT_LT(took, perch::win32::kRendererEndLimit) << "the page waited out the limit for nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineHungReload,
    ::testing::Values(
        HungReloadCase{"TwoWindowsOfOneProfile", json::object(), true, 1, false, false},
        HungReloadCase{
            "RuntimeWithoutFrameIdsOrProcessLists", {{"runtime_before_frame_ids", true}}, false, 0, true, false},
        HungReloadCase{"MainFrameInNoRenderersList", {{"main_frame_unlisted", true}}, false, 0, true, false},
        HungReloadCase{"RendererEndNeverReported", {{"renderer_end_unreported", true}}, false, 1, true, true},
        // The page's new renderer, which holds the same main frame, is left alone.
        HungReloadCase{
            "RendererEndsByItselfWhileListed", {{"renderer_ends_while_listed", true}}, false, 1, false, false}),
    [](const ::testing::TestParamInfo<HungReloadCase>& named) { return std::string(named.param.name); });

// Both events of a browser process's exit come, in either order: the engine is
// made again only after both, in the same window, exactly as at start-up.
class EngineBrowserExit : public ::testing::TestWithParam<bool> {};

TEST_P(EngineBrowserExit, MakesTheEngineAgainInTheSameWindowExactlyAsAtStartUp) {
    const bool exited_event_first = GetParam();
    HWND before = nullptr;
    HWND after = nullptr;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        before = driver.main_window();
        control({{"op", "browser_exit"}, {"exited_event_first", exited_event_first}});
        driver.expect(driver.wait_for([](const json& r) { return r["at_each_navigate"].size() == 2; }, 10s),
                      "the engine was not made again");
        after = driver.main_window();
        close_main_window(driver);
    });
    EXPECT_EQ(before, after);
    const json& states = run.records["at_each_navigate"];
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1], states[0]);
    EXPECT_EQ(run.records["navigations"], json({kStorePage, kStorePage}));
    EXPECT_EQ(run.records["close_calls"], 2);  // the dead instance, then the new one at exit
    expect_clean(run);
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, EngineBrowserExit, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return std::string(test.param ? "ExitedEventFirst" : "ProcessFailedFirst");
                         });

// What the new engine opens after the browser process exits: a store page at
// its address, the store's start page in place of a form's answer (never the
// form again), and the unsure page stays up until the cashier chooses.
struct ShownAtExit {
    const char* name;
    const char* method;  // of the last navigation before the exit
    bool store_down;     // the form fails: the unsure page is up
    std::string reopened_load;
    std::string reopened_address;
};

class EngineBrowserExitReopens : public ::testing::TestWithParam<ShownAtExit> {};

TEST_P(EngineBrowserExitReopens, WhatTheDriverSays) {
    const ShownAtExit& shown = GetParam();
    const std::string orders = "https://app.kestro.pk/store/orders";
    std::size_t loads_before = 0;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        if (shown.store_down) control({{"op", "network"}, {"failure", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET}});
        control({{"op", "navigate_page"}, {"url", orders}, {"method", shown.method}, {"ask", true}});
        if (shown.store_down) {
            driver.expect(driver.wait_for([](const json& r) { return page_says(r, headline(Trouble::unsure)); }, 5s),
                          "the unsure page never showed");
            control({{"op", "network"}});
        }
        const std::size_t navigations = driver.records()["navigations"].size();
        loads_before = driver.records()["loads"].size();
        control({{"op", "browser_exit"}, {"exited_event_first", false}});
        driver.expect(driver.wait_for(
                          [&](const json& r) {
                              const Strings loads = r["loads"].get<Strings>();
                              return r["navigations"].size() == navigations + 1 && loads.size() > loads_before &&
                                     loads.back() == shown.reopened_load;
                          },
                          10s),
                      "the new engine did not open what was expected");
        close_main_window(driver);
    });
    const Strings loads = run.records["loads"].get<Strings>();
    for (std::size_t index = loads_before; index < loads.size(); ++index) {
        EXPECT_EQ(loads[index].find("POST"), std::string::npos) << "the form was sent again: " << run.records["loads"];
    }
    EXPECT_EQ(run.records["navigations"].back(), shown.reopened_address);
    if (shown.store_down) {
        EXPECT_TRUE(page_says(run.records, headline(Trouble::unsure))) << "the unsure page went";
    }
    EXPECT_FALSE(run.records["resubmission_prompt"].get<bool>());
    expect_clean(run);
}

INSTANTIATE_TEST_SUITE_P(
    Shown, EngineBrowserExitReopens,
    ::testing::Values(ShownAtExit{"AStorePage", "GET", false, "network: https://app.kestro.pk/store/orders",
                                  "https://app.kestro.pk/store/orders"},
                      ShownAtExit{"AFormsAnswer", "POST", false, std::string("network: ") + kStorePage, kStorePage},
                      ShownAtExit{"TheUnsurePage", "POST", true, "shell: https://app.kestro.pk/store/orders",
                                  "https://app.kestro.pk/store/orders"}),
    [](const ::testing::TestParamInfo<ShownAtExit>& test) { return std::string(test.param.name); });

TEST(EngineRecovery, KeyboardFocusGoesBackToThePageAfterTheEngineIsMadeAgain) {
    HWND focused = nullptr;
    HWND child = nullptr;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        SetForegroundWindow(driver.main_window());
        const auto first_child = driver.records()["child"];
        control({{"op", "browser_exit"}, {"exited_event_first", false}});
        driver.expect(driver.wait_for([&](const json& r) { return r["at_each_navigate"].size() == 2 && r["child"] != first_child; },
                                      10s),
                      "the engine was not made again");
        child = reinterpret_cast<HWND>(driver.records()["child"].get<std::uintptr_t>());
        driver.wait_for([&](const json&) { return focus_of(driver.main_window()) == child; }, 2s);
        focused = focus_of(driver.main_window());
        close_main_window(driver);
    });
    EXPECT_EQ(focused, child) << "the keyboard is not in the new page";
    expect_clean(run);
}

// Making the engine again fails (it refuses, or never answers): it is tried
// again with back-off by itself, and after the third failure the frame says so
// and offers to try again.
struct RestartCase {
    const char* name;
    json engine;
};

void PrintTo(const RestartCase& restart, std::ostream* out) { *out << restart.name; }

class EngineRestartFailure : public ::testing::TestWithParam<RestartCase> {};

TEST_P(EngineRestartFailure, IsRetriedWithBackoffThenTheFrameOffersToTryAgain) {
    std::vector<std::chrono::steady_clock::time_point> attempts;
    const ShellRun run = run_shell(
        GetParam().engine,
        [&](Driver& driver) {
            driver.expect(driver.wait_for_first_load(), "the store page never loaded");
            control({{"op", "browser_exit"}, {"exited_event_first", true}});
            driver.expect(wait_for_notice(driver, perch::kEngineFailedNoticeText, true, 20s), "no notice of the engine");
            driver.expect(notice_button(driver, perch::kTryAgainChoice) != nullptr, "no Try again");
            press(driver, perch::kTryAgainChoice);
            driver.expect(driver.wait_for([](const json& r) { return r["at_each_navigate"].size() == 2; }, 20s),
                          "the engine was not made again");
            driver.expect(wait_for_notice(driver, perch::kEngineFailedNoticeText, false, 2s), "the notice stayed");
            close_main_window(driver);
        },
        std::chrono::milliseconds(1500));
    EXPECT_GE(run.records["calls"].value("CreateCoreWebView2EnvironmentWithOptions", 0), 5);
    EXPECT_EQ(run.records["navigations"], json({kStorePage, kStorePage}));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.records["violations"], json::array()) << run.records["violations"].dump(2);
    EXPECT_EQ(run.records["not_implemented"], json::array()) << run.records["not_implemented"].dump(2);
    EXPECT_EQ(run.failures, Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Creations, EngineRestartFailure,
    ::testing::Values(
        RestartCase{"Refused",
                    {{"environment_faults",
                      {{"2", {{"result", E_FAIL}}}, {"3", {{"result", E_FAIL}}}, {"4", {{"result", E_FAIL}}}}}}},
        RestartCase{"NeverAnswers",
                    {{"environment_faults",
                      {{"2", {{"never", true}}}, {"3", {{"result", E_FAIL}}}, {"4", {{"never", true}}}}}}}),
    [](const ::testing::TestParamInfo<RestartCase>& test) { return std::string(test.param.name); });

TEST(EngineRecovery, AWindowClosedWhileTheEngineIsMadeAgainCloses) {
    const ShellRun run = run_shell(
        {{"environment_faults", {{"2", {{"never", true}}}}}},
        [&](Driver& driver) {
            driver.expect(driver.wait_for_first_load(), "the store page never loaded");
            control({{"op", "browser_exit"}, {"exited_event_first", false}});
            driver.expect(driver.wait_for([](const json& r) {
                              return r["calls"].value("CreateCoreWebView2EnvironmentWithOptions", 0) == 2;
                          }, 10s),
                          "the engine was not being made again");
            close_main_window(driver);
        },
        std::chrono::milliseconds(1500));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    EXPECT_EQ(run.records["navigations"], json({kStorePage}));
    EXPECT_EQ(run.records["calls"].value("CreateCoreWebView2EnvironmentWithOptions", 0), 2) << "made again after the close";
    EXPECT_EQ(run.records["violations"], json::array()) << run.records["violations"].dump(2);
    EXPECT_EQ(run.failures, Strings{});
}

}  // namespace
}  // namespace engine_test
