// Many of the largest calls at once from a frame, which has no invoke key:
// the shell reads none of their bodies, its memory stays where it was, and it
// keeps answering the top document meanwhile. (How the bytes of keyed calls are
// bounded is the unit suite's body_gate_test.)
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <thread>

#include "shell/base/protocol.h"
#include "tests/wine/engine/shell_run.h"

namespace engine_test {
namespace {


constexpr int kCalls = 16;
constexpr const char* kVersion = "plugin%3Aapp%7Cversion";  // a command the top document may call
constexpr std::size_t kMiB = std::size_t{1} << 20;
// What the shell's process may come to hold beyond what it held before the
// calls: less than one of their bodies (the whole of each would be read
// and held, 16 x 64 MiB, if the key were checked after the body). Wine's
// counter of private bytes stays at 0, so the process's peak working set (all
// of it the process's own memory here) is what is measured.
constexpr std::size_t kBound = 48 * kMiB;

std::size_t peak_working_set() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

struct FloodCase {
    const char* name;
    bool declared;  // the engine states the bodies' length
};

void PrintTo(const FloodCase& flood, std::ostream* out) { *out << flood.name; }

class EngineRequestBodies : public testing::TestWithParam<FloodCase> {};

TEST_P(EngineRequestBodies, SixteenLargestCallsAtOnceStayBoundedAndTheTopDocumentIsAnswered) {
    const FloodCase& flood = GetParam();
    std::vector<json> answers(kCalls);
    json top_answer;
    json after_answer;
    std::size_t working_set_before = 0;
    std::size_t working_set_after = 0;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        driver.page_navigates(kLocalPage);
        const std::string key = driver.invoke_key();
        json headers = {{"Content-Type", "application/json"},
                        {"Origin", "https://ads.example"},
                        {"Perch-Callback", "21"},
                        {"Perch-Error", fresh_error_id()}};
        if (flood.declared) headers["Content-Length"] = std::to_string(perch::kMaxRequestBody);
        const json call = {{"op", "request"},
                           {"url", std::string(kIpcOrigin) + "/" + kVersion},
                           {"method", "POST"},
                           {"headers", headers},
                           {"body", "{}"},
                           {"body_padding", perch::kMaxRequestBody - 2},
                           {"timeout_seconds", 100}};

        working_set_before = peak_working_set();
        std::vector<std::thread> callers;
        for (int i = 0; i < kCalls; ++i) callers.emplace_back([&, i] { answers[i] = control(call); });
        // The top document's own call, sent while the frame's are being taken.
        top_answer = driver.ipc_request(kLocalPage, kVersion, "{}", key);
        for (std::thread& caller : callers) caller.join();
        working_set_after = peak_working_set();
        after_answer = driver.ipc_request(kLocalPage, kVersion, "{}", key);
        if (HWND window = driver.main_window()) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;

    const std::size_t grew = working_set_after - working_set_before;
    std::cout << "[ measured ] peak working set " << working_set_before / kMiB << " MiB before the calls, +" << grew / kMiB
              << " MiB with them" << std::endl;
    EXPECT_LT(grew, kBound);

    for (const json& answer : answers) {
        // Dropped as a call with a wrong key is, before a byte of its body was read.
        ASSERT_EQ(answer.value("outcome", ""), "answered") << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["status"], 403) << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["headers"].value("Perch-Ipc-Response", ""), "");
        EXPECT_EQ(answer["body_bytes_read"], 0);
    }
    EXPECT_NE(run.standard_error.find("wrong invoke key"), std::string::npos) << run.standard_error;
    for (const json& answer : {top_answer, after_answer}) {
        ASSERT_EQ(answer.value("outcome", ""), "answered") << answer.dump();
        EXPECT_EQ(answer["status"], 200) << answer.dump();
        EXPECT_EQ(answer["headers"].value("Perch-Ipc-Response", ""), "ok") << answer.dump();
    }
    expect_clean_engine_use(run);
}

// A call of the top document whose large body is still being read when the
// window closes: the shell stops reading the closed engine's stream, which the
// engine no longer serves, and lets go of the request.
TEST(EngineRequestBodies, AWindowClosedWhileACallsBodyIsReadIsReadNoFurther) {
    json answer;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        driver.page_navigates(kLocalPage);
        json call = driver.ipc_call(kLocalPage, kVersion, "{}", driver.invoke_key());
        call["body_padding"] = perch::kMaxRequestBody - 2;
        call["timeout_seconds"] = 100;
        std::thread caller([&] { answer = control(call); });
        driver.expect(
            driver.wait_for([](const json& records) { return records["calls"].value("IStream::Read", 0) > 0; }),
            "the shell never began to read the call's body");
        if (HWND window = driver.main_window()) PostMessageW(window, WM_CLOSE, 0, 0);
        caller.join();
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    const auto order = run.records["order"].get<std::vector<std::string>>();
    EXPECT_EQ(std::count(order.begin(), order.end(), "after Close: IStream::Read"), 0) << run.records["order"].dump(2);
    expect_clean_engine_use(run);
    // On a busy machine the shell may take the whole body before the close
    // arrives; then the close found nothing to stop.
    if (answer.value("body_bytes_read", 0) == perch::kMaxRequestBody) {
        GTEST_SKIP() << "the whole body was read before the window closed";
    }
}

INSTANTIATE_TEST_SUITE_P(Floods, EngineRequestBodies,
                         testing::Values(FloodCase{"FrameWithoutTheKey", false},
                                         FloodCase{"FrameWithoutTheKeyDeclaringTheLength", true}),
                         [](const testing::TestParamInfo<FloodCase>& test) { return test.param.name; });

}  // namespace
}  // namespace engine_test
