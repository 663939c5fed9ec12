#include "tests/wine/engine/shell_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/kestro_config.h"
#include "config/packaged_files.h"
#include "os/command_interpreter.h"
#include "os/registry.h"
#include "os/wide_text.h"
#include "shell/builder/builder.h"
#include "shell/win32/backend_win32.h"
#include "src/lib/command_router.h"
#include "src/lib/setup_hook.h"
#include "tests/wine/engine/standin/standin_control.h"

namespace engine_test {
namespace {

using namespace std::chrono_literals;

// Standard error of this process goes to a file while the shell runs.
class CapturedStandardError {
public:
    CapturedStandardError() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"err", 0, path_);
        // Sharing for reading lets text() open the file by name while this write handle is still
        // open.
        file_ = CreateFileW(path_, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        previous_ = GetStdHandle(STD_ERROR_HANDLE);
        SetStdHandle(STD_ERROR_HANDLE, file_);
    }
    ~CapturedStandardError() {
        // The old handle goes back first, so that nobody is given a closed one. The file is
        // deleted last, since the open handle does not share deletion.
        SetStdHandle(STD_ERROR_HANDLE, previous_);
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        DeleteFileW(path_);
    }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    wchar_t path_[MAX_PATH]{};
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE previous_ = nullptr;
};

// Stands in for RegisterApplicationRestart, which Wine has only as a stub. UI thread.
json g_restart_registrations = json::array();

// Looks the window up at the moment of the call, so the record shows whether registration came
// before or after the window was shown. A null command line is kept as JSON null, distinct from an
// empty one.
HRESULT WINAPI record_restart_registration(PCWSTR command_line, DWORD flags) {
    HWND window = FindWindowW(L"KestroPosWindow", L"Kestro POS");
    g_restart_registrations.push_back(
        {{"command_line", command_line != nullptr ? json(perch::os::narrow(command_line)) : json()},
         {"flags", flags},
         {"window_shown", window != nullptr && IsWindowVisible(window) != FALSE}});
    return S_OK;
}

// Stands in for UnregisterApplicationRestart. UI thread.
int g_restart_withdrawals = 0;

HRESULT WINAPI record_restart_withdrawal() {
    ++g_restart_withdrawals;
    return S_OK;
}

// The thread running the shell, and whether its loop has ended.
std::atomic<DWORD> g_shell_thread{0};
// Kept beside Driver::shell_ended because control() is a free function and has no driver to ask.
// run_shell clears it for each run.
std::atomic<bool> g_shell_ended{false};

}  // namespace

json control(const json& command) {
    // "progress" is answered on the calling thread, so it still answers after the end.
    const bool needs_the_shell = command.value("op", "") != "progress";
    if (needs_the_shell && g_shell_ended && GetCurrentThreadId() != g_shell_thread)
        return {{"error", "the shell has ended"}};
    char* answer = standin_control(command.dump().c_str());
    // A null answer becomes an empty object, and text that is not JSON becomes a discarded value
    // instead of an exception.
    json parsed = json::parse(answer != nullptr ? answer : "{}", nullptr, false);
    standin_free(answer);
    return parsed;
}

// Asks about the window's thread explicitly, because GetFocus would see just the calling thread's
// own input state. If the query fails, the zeroed structure gives null.
HWND focus_of(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

HWND Driver::main_window() { return FindWindowW(L"KestroPosWindow", L"Kestro POS"); }

// An error answer, such as a timed-out records command, counts as not yet and never reaches
// `done`. The limit is checked between polls, so a slow records call can overrun it by up to its
// own two-second wait.
bool Driver::wait_for(const std::function<bool(const json&)>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until && !shell_ended) {
        const json now = records();
        if (!now.contains("error") && done(now)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool Driver::wait_for_first_load() {
    return wait_for([](const json& r) { return r.value("navigated", false) && r.value("navigation_completed", false); });
}

// Takes the text between the marker and the next quote, so a script holding const invokeKey =
// "abc" gives abc. The result is empty when no injected script has the marker.
std::string Driver::invoke_key() {
    // The transport script holds the key as a JSON string literal.
    for (const std::string& script : records().value("injected_scripts", std::vector<std::string>{})) {
        const std::string marker = "const invokeKey = \"";
        const std::size_t start = script.find(marker);
        if (start == std::string::npos) continue;
        const std::size_t end = script.find('"', start + marker.size());
        return script.substr(start + marker.size(), end - start - marker.size());
    }
    return {};
}

std::string fresh_error_id() {
    static std::atomic<unsigned> next{1000};
    return std::to_string(next++);
}

json Driver::ipc_call(const std::string& page_url, const std::string& command, const std::string& body,
                      const std::string& key, bool with_origin) {
    // The callback id is the same for each call, so the fresh error id alone keeps the pair
    // unique.
    json headers = {{"Content-Type", "application/json"},
                    {"Perch-Callback", "11"},
                    {"Perch-Error", fresh_error_id()},
                    {"Perch-Invoke-Key", key}};
    if (with_origin) headers["Origin"] = page_url.substr(0, page_url.find('/', page_url.find("//") + 2));
    return {{"op", "request"},
            {"url", std::string(kIpcOrigin) + "/" + command},
            {"method", "POST"},
            {"headers", headers},
            {"body", body}};
}

json Driver::ipc_request(const std::string& page_url, const std::string& command, const std::string& body,
                         const std::string& key, bool with_origin) {
    return control(ipc_call(page_url, command, body, key, with_origin));
}

// Sends no "ask", so the shell's NavigationStarting handlers are not consulted. The call returns
// when the load is over or the command times out.
void Driver::page_navigates(const std::string& url) { control({{"op", "navigate_page"}, {"url", url}}); }

void Driver::expect(bool holds, const std::string& what) {
    if (holds) return;
    // Shown at once too, so that the log has it even when the case stops later on an answer it cannot read.
    std::printf("[ scenario ] %s\n", what.c_str());
    std::fflush(stdout);
    failures.push_back(what);
}

// Divides the listed waits in place through pointers to the members, in whole milliseconds: 10000
// becomes 1000. A wait missing from the list keeps its full length.
perch::RecoveryTimings quick_recovery() {
    perch::RecoveryTimings timings;
    for (std::chrono::milliseconds* wait :
         {&timings.first_retry, &timings.max_retry, &timings.untrusted_retry, &timings.process_end_window,
          &timings.unresponsive_grace, &timings.load_deadline, &timings.longest_load_deadline}) {
        *wait /= 10;
    }
    return timings;
}

ShellRun run_shell(const json& engine, const std::function<void(Driver&)>& drive,
                   std::chrono::milliseconds engine_start_limit, const perch::RecoveryTimings& timings) {
    json configure = engine;
    configure["op"] = "configure";
    control(configure);

    ShellRun run;
    Driver driver;
    g_shell_thread = GetCurrentThreadId();
    g_shell_ended = false;
    std::thread driving;
    {
        CapturedStandardError standard_error;
        perch::Result<perch::StartupContext> context = kestro::build_startup_context(kestro::packaged_files());
        if (!context) {
            run.result = context.error();
            // Leaves before the driver thread exists, so there is nothing to join and the records
            // stay null.
            return run;
        }
        context.value().recovery_timings = timings;
        perch::Builder builder;
        builder.set_command_handler(
            [router = kestro::CommandRouter(perch::os::make_platform_registry(),
                                            perch::os::make_platform_command_interpreter())](perch::Invoke& call) {
                return router.dispatch(call);
            });
        builder.set_setup_hook(&kestro::set_main_window_icon);
        g_restart_registrations = json::array();
        g_restart_withdrawals = 0;
        builder.set_backend(std::make_unique<perch::win32::Win32Backend>(
            engine_start_limit, &record_restart_registration, &record_restart_withdrawal));
        // A scenario that trips over an answer it did not expect (a JSON
        // value of another type) fails with the reason and ends the shell,
        // rather than ending the test program.
        driving = std::thread([&] {
            // An exception leaving a thread's function would terminate the whole process.
            try {
                drive(driver);
            } catch (const std::exception& error) {
                driver.expect(false, std::string("the scenario stopped: ") + error.what());
                // Without this the loop would keep running and build_and_run would not return.
                PostMessageW(driver.main_window(), WM_CLOSE, 0, 0);
            }
        });
        run.result = std::move(builder).build_and_run(std::move(context).value());
        // Both flags must be set before the join. A driver still polling would otherwise wait out
        // its limit, with commands queued to a thread that no longer runs them.
        driver.shell_ended = true;
        g_shell_ended = true;
        driving.join();
        // Read inside the block, because leaving it deletes the file.
        run.standard_error = standard_error.text();
    }
    run.records = control({{"op", "records"}});
    if (!run.result) {
        std::printf("[ scenario ] the shell ended with: %s\n", run.result.error().message.c_str());
        std::fflush(stdout);
    }
    // Needs no lock: the driver thread, which appends the notes, has been joined.
    run.failures = driver.failures;
    run.restart_registrations = g_restart_registrations;
    run.restart_withdrawals = g_restart_withdrawals;
    return run;
}

void expect_clean_engine_use(const ShellRun& run) {
    EXPECT_EQ(run.records["violations"], json::array()) << run.records["violations"].dump(2);
    EXPECT_EQ(run.records["not_implemented"], json::array()) << run.records["not_implemented"].dump(2);
    EXPECT_EQ(run.records["live_objects"], 0) << "engine objects the shell never released";
    EXPECT_EQ(run.records["handlers_held"], 0);
    EXPECT_EQ(run.failures, std::vector<std::string>{});
}

}  // namespace engine_test
