// The unmodified kestro-pos.exe, run from a folder where the stand-in engine
// is its WebView2Loader.dll: the real entry point, context thread, window and
// exit code under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Passes the process id into the EnumWindows callback and the match back out; the callback
// captures nothing, so the LPARAM is its one way to reach them.
struct Search {
    DWORD process;
    HWND found = nullptr;
};

HWND main_window_of(DWORD process) {
    Search search{process};
    // Returning FALSE ends the enumeration, so the first match is kept. With no match, found stays
    // null and the caller polls again.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t title[64] = {};
            GetWindowTextW(window, title, 64);
            if (owner == wanted->process && IsWindowVisible(window) && std::wstring(title) == L"Kestro POS") {
                wanted->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST(RealProgram, OpensItsCentredWindowOnTheStandInEngineAndClosingItExitsWithZero) {
    const std::wstring folder = ENGINE_TEST_DIR;
    const std::wstring report = folder + L"\\real-program-report.json";
    // A report left by an earlier run would otherwise be read as this run's result.
    DeleteFileW(report.c_str());
    // Must come before CreateProcessW: the child gets a copy of this environment as it is at that
    // moment.
    SetEnvironmentVariableW(L"STANDIN_REPORT", report.c_str());

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // A mutable string, because CreateProcessW may write into its command line. The quotes keep a
    // folder with spaces in one argument.
    std::wstring command = L"\"" + folder + L"\\kestro-pos.exe\" --an-argument-it-ignores";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                               &process));
    HWND window = nullptr;
    for (auto until = std::chrono::steady_clock::now() + 30s; window == nullptr && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        window = main_window_of(process.dwProcessId);
    }
    ASSERT_NE(window, nullptr) << "no window titled Kestro POS";

    RECT client{};
    GetClientRect(window, &client);
    // 96 DPI is scale 1. At 144 DPI the scale is 1.5, so the client area must be 2049 by 1350
    // pixels.
    const double scale = GetDpiForWindow(window) / 96.0;
    EXPECT_EQ(client.right, static_cast<LONG>(1366 * scale));
    EXPECT_EQ(client.bottom, static_cast<LONG>(900 * scale));
    RECT frame{};
    GetWindowRect(window, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // Compares the gaps on both sides within the work area. One pixel of difference is allowed
    // because an odd remainder cannot be halved: 537 spare pixels split into 268 and 269.
    EXPECT_LE(std::abs((frame.left - monitor.rcWork.left) - (monitor.rcWork.right - frame.right)), 1);
    EXPECT_LE(std::abs((frame.top - monitor.rcWork.top) - (monitor.rcWork.bottom - frame.bottom)), 1);

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0) << "the program did not end";
    // Starts at 1 so that a failed query cannot pass for a zero exit.
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exit_code, 0u);

    std::ifstream file{std::filesystem::path(report)};
    std::stringstream text;
    text << file.rdbuf();
    // With exceptions off, a missing, empty or broken report parses to a discarded value, which
    // the next check turns into a failure.
    const json records = json::parse(text.str(), nullptr, false);
    ASSERT_FALSE(records.is_discarded()) << "the stand-in wrote no report";
    EXPECT_EQ(records["navigations"], json::array({"https://app.kestro.pk/store/login"}));
    EXPECT_EQ(records["violations"], json::array()) << records["violations"].dump(2);
    EXPECT_EQ(records["not_implemented"], json::array()) << records["not_implemented"].dump(2);
    EXPECT_EQ(records["close_calls"], 1);
    EXPECT_EQ(records["live_objects"], 0);
}

}  // namespace
