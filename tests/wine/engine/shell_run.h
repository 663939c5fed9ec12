// Runs the Kestro shell on the calling thread against the stand-in engine,
// with a scenario driving it from a thread of its own.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/base/result.h"
#include "shell/recovery/recovery.h"

namespace engine_test {

using nlohmann::json;

// One command to the stand-in (see standin_control.h). Off the shell's thread,
// once the shell's loop has ended, it answers {"error"} at once: nothing would
// run it. "progress", which needs no thread of the shell's, always answers.
// A call's error id no earlier call of this test program used: the shell runs
// a call with a (callback, error) pair it has seen once per document.
std::string fresh_error_id();

json control(const json& command);

// The window that has the keyboard in `window`'s thread.
HWND focus_of(HWND window);

// What a scenario's driver thread can do while the shell runs.
class Driver {
public:
    // The main window, once it exists.
    HWND main_window();
    // Polls the stand-in's records until `done` holds or `limit` passes.
    bool wait_for(const std::function<bool(const json&)>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool wait_for_first_load();
    json records() { return control({{"op", "records"}, {"timeout_seconds", 2}}); }
    // The invoke key, as the injected scripts carry it.
    std::string invoke_key();
    // A POST to the ipc protocol of `command` with `body`, as a page at `page_url` sends it
    // (`with_origin` false: without the Origin header, which the engine may leave out),
    // with an error id of its own: the stand-in's request, for control() to send once
    // a case has added to it (a body's padding, a longer wait), and the answer to it sent at once.
    json ipc_call(const std::string& page_url, const std::string& command, const std::string& body,
                  const std::string& key, bool with_origin = true);
    json ipc_request(const std::string& page_url, const std::string& command, const std::string& body,
                     const std::string& key, bool with_origin = true);
    // Moves the page to `url` as if the page had navigated there itself.
    void page_navigates(const std::string& url);
    // Notes a failed expectation; the scenario fails with every note.
    void expect(bool holds, const std::string& what);
    std::vector<std::string> failures;
    std::atomic<bool> shell_ended{false};  // waits give up once the shell's loop has ended
};

struct ShellRun {
    perch::Result<int> result = perch::Error{perch::ErrorKind::internal, "the shell did not run"};
    json records;                   // the stand-in's records after the shell ended
    std::vector<std::string> failures;  // the driver's notes
    std::string standard_error;     // what the shell wrote to standard error
    // The shell's registrations for a restart by Windows: {"command_line" (null: none),
    // "flags", "window_shown": whether the main window was on screen then}.
    json restart_registrations = json::array();
    int restart_withdrawals = 0;  // how often it took the registration back
};

// Recovery's waits ten times shorter than the product's, so no scenario waits real 10-second spans.
perch::RecoveryTimings quick_recovery();

// How long the shell waits for each step of the engine's start in scenarios
// that are not about that wait: generous, since a machine running every suite
// at once can hold a Wine process up for seconds.
inline constexpr std::chrono::milliseconds kEngineStartLimit = std::chrono::seconds(30);

// Configures the stand-in with `engine`, runs the shell until its loop ends and
// returns what happened. The driver runs once the loop has started.
ShellRun run_shell(const json& engine, const std::function<void(Driver&)>& drive,
                   std::chrono::milliseconds engine_start_limit = kEngineStartLimit,
                   const perch::RecoveryTimings& timings = quick_recovery());

// What every scenario that ran the engine must show of the shell's use of it:
// no breach of the engine's contract, nothing it lacks, every object and
// handler released, and no failed note from the driver.
void expect_clean_engine_use(const ShellRun& run);

// The local page's address and the store's.
inline constexpr const char* kLocalPage = "http://perch.localhost/index.html";
inline constexpr const char* kStorePage = "https://app.kestro.pk/store/login";
inline constexpr const char* kIpcOrigin = "http://ipc.localhost";

}  // namespace engine_test
