// The till keeps working on WebView2: the shell's page when the store cannot be
// reached, reloads when the page's process ends, an offer to reload a page
// that hangs.
#include <gtest/gtest.h>

#include <WebView2.h>

#include <thread>

#include "shell/recovery/recovery_page.h"
#include "tests/wine/engine/shell_run.h"

namespace engine_test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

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

TEST(EngineRecovery, UnreachableStoreShowsTheShellsPageAndLoadsTheStoreOnceItIsBack) {
    json refused;
    const ShellRun run = run_shell({{"network_failure", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED}},
                                   [&](Driver& driver) {
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, perch::kUnreachableText); }),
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

// Each load failure the engine can report: the network ones bring the
// unreachable page, the certificate ones the identity page, both naming the
// status; any other is the engine's to show.
struct LoadFailureCase {
    const char* name;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    std::string_view page_text;  // empty: the shell's page must not show
};

void PrintTo(const LoadFailureCase& failure, std::ostream* out) { *out << failure.name; }

class EngineLoadFailure : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(EngineLoadFailure, ShowsThePageForItsKindOrLeavesItToTheEngine) {
    const LoadFailureCase& failure = GetParam();
    const ShellRun run = run_shell({{"network_failure", failure.status}}, [&](Driver& driver) {
        driver.expect(driver.wait_for([](const json& r) { return !r["loads"].empty(); }), "the store was never loaded");
        if (failure.page_text.empty()) {
            std::this_thread::sleep_for(1s);
        } else {
            driver.expect(driver.wait_for([&](const json& r) { return page_says(r, failure.page_text); }, 5s),
                          "the shell's page never showed");
        }
        close_main_window(driver);
    });
    const std::string status_note = "(WebView2 error status " + std::to_string(static_cast<int>(failure.status)) + ")";
    if (failure.page_text.empty()) {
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
        LoadFailureCase{"NameNotResolved", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, perch::kUnreachableText},
        LoadFailureCase{"ServerUnreachable", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, perch::kUnreachableText},
        LoadFailureCase{"Timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, perch::kUnreachableText},
        LoadFailureCase{"Aborted", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, perch::kUnreachableText},
        LoadFailureCase{"Reset", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, perch::kUnreachableText},
        LoadFailureCase{"Disconnected", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, perch::kUnreachableText},
        LoadFailureCase{"CannotConnect", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, perch::kUnreachableText},
        LoadFailureCase{"CertificateForAnotherName", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
                        perch::kUntrustedText},
        LoadFailureCase{"CertificateExpired", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, perch::kUntrustedText},
        LoadFailureCase{"ClientCertificate", COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS,
                        perch::kUntrustedText},
        LoadFailureCase{"CertificateRevoked", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, perch::kUntrustedText},
        LoadFailureCase{"CertificateInvalid", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, perch::kUntrustedText},
        LoadFailureCase{"Canceled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, {}},
        LoadFailureCase{"Unexpected", COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, {}}),
    [](const ::testing::TestParamInfo<LoadFailureCase>& test) { return std::string(test.param.name); });

TEST(EngineRecovery, TryAgainGoesToTheStoreAtOnce) {
    const ShellRun run = run_shell({{"network_failure", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT}}, [&](Driver& driver) {
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, perch::kUnreachableText); }),
                      "the shell's page never showed");
        control({{"op", "network"}});
        // The page's button reloads its address.
        control({{"op", "request"}, {"url", kStorePage}, {"method", "GET"}, {"context", "document"}});
        driver.expect(driver.records()["removed_filters"] == json({kStorePage}), "the page stayed in the way");
        close_main_window(driver);
    });
    EXPECT_EQ(run.records["navigations"], json({kStorePage}));
    expect_clean(run);
}

TEST(EngineRecovery, UntrustedStoreSaysSoAndDoesNotRetrySoon) {
    const ShellRun run = run_shell({{"network_failure", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID}},
                                   [&](Driver& driver) {
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, perch::kUntrustedText); }),
                      "the identity page never showed");
        std::this_thread::sleep_for(4s);
        const json later = driver.records();
        driver.expect(later["removed_filters"] == json::array(), "the store was tried again within seconds");
        close_main_window(driver);
    });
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
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, perch::kCrashedText); }, 5s),
                      "the third end did not bring the shell's page");
        close_main_window(driver);
    });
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

TEST(EngineRecovery, PageUnresponsiveForTenSecondsGetsAReloadOffer) {
    std::chrono::steady_clock::time_point hung;
    std::chrono::steady_clock::time_point offered;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        hung = std::chrono::steady_clock::now();
        control({{"op", "process_failed"}, {"kind", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE}});
        driver.expect(driver.wait_for([](const json& r) { return page_says(r, perch::kUnresponsiveText); }, 20s),
                      "no reload offer");
        offered = std::chrono::steady_clock::now();
        close_main_window(driver);
    });
    EXPECT_GE(offered - hung, 9500ms);
    expect_clean(run);
}

TEST(EngineRecovery, BrowserProcessExitMakesTheEngineAgainInTheSameWindowExactlyAsAtStartUp) {
    HWND before = nullptr;
    HWND after = nullptr;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never loaded");
        before = driver.main_window();
        control({{"op", "process_failed"}, {"kind", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED}});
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

}  // namespace
}  // namespace engine_test
