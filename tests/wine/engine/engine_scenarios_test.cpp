// The Win32 backend's whole engine path, against the stand-in engine: one
// scenario per process (each test case runs alone), on a private display.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "shell/base/protocol.h"
#include "src/lib/uninstall.h"
#include "tests/wine/engine/shell_run.h"

namespace engine_test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Checks both halves of a clean close: the engine was closed exactly once, and no recorded call
// came after it. The count alone would miss a shell that closes once and then goes on using the
// closed engine.
void expect_closed_once(const ShellRun& run) {
    EXPECT_EQ(run.records["close_calls"], 1);
    const Strings order = run.records["order"].get<Strings>();
    // Calls made on a closed engine are listed with the prefix "after Close", as in "after Close:
    // IStream::Read", so matching the prefix catches such a call whichever method it was.
    EXPECT_EQ(std::count_if(order.begin(), order.end(), [](const std::string& call) { return call.starts_with("after Close"); }), 0)
        << run.records["order"].dump(2);
}

// Client coordinates start at the client area's own corner, so left and top are 0 and right and
// bottom are the width and height. The rectangle starts zeroed and stays so if the window is
// already gone.
RECT client_rect(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client;
}

// The order left, top, right, bottom has to match the recorded "bounds" array, because JSON arrays
// compare element by element.
json rect_json(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// Drives to the first load, runs `step`, then closes the main window as a user would.
std::function<void(Driver&)> after_first_load(std::function<void(Driver&)> step) {
    // The returned function owns the step by move, but whatever the step captured by reference
    // still belongs to the test. Tests therefore declare their answers before calling run_shell
    // and read them after it returns.
    return [step = std::move(step)](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        step(driver);
        // The message is posted, not sent, so the driver does not wait for the close to be
        // handled. The null test matters: PostMessageW with a null window would post to the
        // calling thread's own queue instead.
        if (HWND window = driver.main_window()) PostMessageW(window, WM_CLOSE, 0, 0);
    };
}

// The bounds are compared inside the step because the window must still exist to be measured.
// Everything else is read from the records after the shell has ended.
TEST(EngineStartup, EverythingIsInPlaceBeforeTheSingleNavigationToTheStore) {
    const ShellRun run = run_shell({}, after_first_load([](Driver& driver) {
        const json records = driver.records();
        driver.expect(records["bounds"] == rect_json(client_rect(driver.main_window())),
                      "controller bounds " + records["bounds"].dump() + " differ from the client area");
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    const json& records = run.records;
    // Comparing the whole array proves that there was one navigation and no other: a second one,
    // even to the same page, would make the arrays differ.
    EXPECT_EQ(records["navigations"], json::array({kStorePage}));

    // The expected profile folder is built from this process's own LOCALAPPDATA, so the test does
    // not depend on the account it runs under.
    wchar_t local_data[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local_data, MAX_PATH), 0u);
    // One UTF-16 unit becomes at most three bytes of UTF-8 (a surrogate pair takes four bytes for
    // two units), so MAX_PATH * 3 bytes hold any path that fits in local_data, with its
    // terminator.
    char folder[MAX_PATH * 3];
    WideCharToMultiByte(CP_UTF8, 0, local_data, -1, folder, sizeof(folder), nullptr, nullptr);
    EXPECT_EQ(records["environment"]["user_data_folder"], std::string(folder) + "\\pk.kestro.pos");
    EXPECT_EQ(records["environment"]["arguments"],
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required");
    wchar_t language[32] = {};
    // Turns the user's UI language number into a locale name; 0x0409, for instance, gives "en-US".
    // The flag lets a language without a region come back under its neutral name.
    LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), language, 32, LOCALE_ALLOW_NEUTRAL_NAMES);
    char language_text[64];
    WideCharToMultiByte(CP_UTF8, 0, language, -1, language_text, sizeof(language_text), nullptr, nullptr);
    EXPECT_EQ(records["environment"]["language"], language_text);

    const json& at_navigate = records["at_navigate"];
    // The settings are compared as a whole object, so a setting that is missing, added or changed
    // fails here. A new setting in the shell has to be added to this list too.
    EXPECT_EQ(at_navigate["settings"], json({{"IsScriptEnabled", true},
                                             {"AreDevToolsEnabled", false},
                                             {"AreDefaultContextMenusEnabled", true},
                                             {"IsStatusBarEnabled", false},
                                             {"IsZoomControlEnabled", false},
                                             {"IsWebMessageEnabled", true},
                                             {"AreBrowserAcceleratorKeysEnabled", true},
                                             {"IsGeneralAutofillEnabled", true},
                                             {"IsPinchZoomEnabled", false},
                                             {"IsSwipeNavigationEnabled", false},
                                             {"IsNonClientRegionSupportEnabled", true}}));
    EXPECT_EQ(at_navigate["allow_external_drop"], false);
    EXPECT_EQ(at_navigate["injected_scripts"], 4);
    // This is an array, so the order of registration counts as well as the content. The two local
    // hosts are matched in all contexts and from all sources, while the general http and https
    // filters cover only some contexts.
    EXPECT_EQ(at_navigate["filters"], json({"http://perch.localhost/* (all contexts, all sources)",
                                            "http://ipc.localhost/* (all contexts, all sources)",
                                            "http://* (some contexts)", "https://* (some contexts)"}));
    // The numbers count the handlers registered per event. A handler added twice would show as 2
    // and fail, as would an event missing from the list.
    EXPECT_EQ(at_navigate["handlers"], json({{"AcceleratorKeyPressed", 1},
                                             {"ContentLoading", 1},
                                             {"FrameNavigationStarting", 1},
                                             {"NavigationCompleted", 1},
                                             {"NavigationStarting", 1},
                                             {"ProcessFailed", 1},
                                             {"WebMessageReceived", 1},
                                             {"WebResourceRequested", 1},
                                             {"WindowCloseRequested", 1}}));
    expect_closed_once(run);
    expect_clean_engine_use(run);
}

TEST(EngineStartup, ControllerBoundsFollowTheClientAreaThroughResizesAndDpiChanges) {
    const ShellRun run = run_shell({}, after_first_load([](Driver& driver) {
        HWND window = driver.main_window();
        const int notified = driver.records()["parent_position_notifications"].get<int>();
        // SetWindowPos returns only after the window has handled the resulting size and move
        // messages, so the records can be read on the next line without waiting.
        SetWindowPos(window, nullptr, 40, 30, 1200, 800, SWP_NOZORDER | SWP_NOACTIVATE);
        driver.expect(driver.records()["bounds"] == rect_json(client_rect(window)), "bounds after a resize");
        // SWP_NOSIZE makes the call ignore the zero width and height: the window moves and keeps
        // its size.
        SetWindowPos(window, nullptr, 90, 60, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        driver.expect(driver.records()["parent_position_notifications"].get<int>() > notified,
                      "the engine was not told that its parent moved");
        // A move to a monitor of twice the scale: the window takes the suggested rectangle.
        RECT suggested{100, 80, 100 + 1400, 80 + 1000};
        // The count is read again here so that notifications from the earlier resize and move
        // cannot satisfy the check after the DPI change.
        const int before_dpi = driver.records()["parent_position_notifications"].get<int>();
        // 192 is twice the standard 96 DPI, hence the double scale. The message is sent, not
        // posted, so the shell has finished with it, and with the pointer to the local rectangle,
        // when the call returns.
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
        const json after = driver.records();
        // The comparison is with the client area, not with the suggested rectangle: that one
        // describes the outer window, 1400 by 1000 with its frame, and the engine fills only the
        // inside.
        driver.expect(after["bounds"] == rect_json(client_rect(window)), "bounds after a DPI change");
        driver.expect(after["parent_position_notifications"].get<int>() > before_dpi,
                      "the engine was not told of the DPI change's move");
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    expect_clean_engine_use(run);
}

// With an older runtime the shell has to do without what later interfaces offer, and this must not
// count as a failed start: the run still ends with 0.
TEST(EngineStartup, OlderRuntimeWithoutLaterInterfacesStillRuns) {
    const ShellRun run = run_shell({{"old_runtime", true}}, after_first_load([](Driver&) {}));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    // The same four filters in the same order as on a current runtime, but the two local hosts are
    // registered without naming the request sources.
    EXPECT_EQ(run.records["at_navigate"]["filters"],
              json({"http://perch.localhost/* (all contexts)", "http://ipc.localhost/* (all contexts)",
                    "http://* (some contexts)", "https://* (some contexts)"}));
    // A setting the old runtime does not know is left out, not treated as an error, while one that
    // it does have, such as the developer tools switch below, is still applied.
    EXPECT_FALSE(run.records["at_navigate"]["settings"].contains("IsPinchZoomEnabled"));
    EXPECT_EQ(run.records["at_navigate"]["settings"]["AreDevToolsEnabled"], false);
    expect_clean_engine_use(run);
}

// --- the shell's own protocols ----------------------------------------------

TEST(EngineProtocols, PackagedFilesAreServedWithThePolicyAndUnknownPathsFallBackToTheStandByPage) {
    // The answers are collected while the shell runs and judged after it has ended. The run's own
    // result is asserted first, so a failed start is reported as such and not as an empty answer.
    json index;
    json missing;
    const ShellRun run = run_shell({}, after_first_load([&](Driver&) {
        index = control({{"op", "request"}, {"url", "http://perch.localhost/index.html"}, {"method", "GET"}});
        missing = control({{"op", "request"}, {"url", "http://perch.localhost/nothing-here.js"}, {"method", "GET"}});
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(index["status"], 200) << index.dump();
    EXPECT_TRUE(index["headers"].contains("Content-Security-Policy")) << index.dump();
    EXPECT_NE(index["body"].get<std::string>().find("<html"), std::string::npos);
    // The path ends in .js and names no packaged file, yet the status is 200 and the type is HTML:
    // the headers describe the page that is served, not the name that was asked for.
    EXPECT_EQ(missing["status"], 200) << missing.dump();
    EXPECT_EQ(missing["headers"]["Content-Type"], "text/html; charset=utf-8") << missing.dump();
    EXPECT_NE(missing["body"].get<std::string>().find("<html"), std::string::npos);
    expect_clean_engine_use(run);
}

// One call on the ipc protocol and the reply it must get. The page, the key and the presence of a
// body vary from case to case; the command is the same in all of them.
struct IpcCase {
    const char* name;
    const char* page;
    // When false, the call carries thirty-two "x" characters in place of the key.
    bool right_key;
    // When false, the body is taken out of an otherwise complete call.
    bool with_body;
    int status;
    const char* reply_header;  // Perch-Ipc-Response, "" when the shell gives no reply
    // Compared as exact text. An error reply is a JSON string, so its expected body includes the
    // quotation marks, which is why the cases build it with dump().
    std::string body;
};

// Found by GoogleTest through the type's namespace, so a failing case is printed by its name and
// not as raw bytes of the struct.
void PrintTo(const IpcCase& ipc, std::ostream* out) { *out << ipc.name; }

class EngineIpc : public testing::TestWithParam<IpcCase> {};

// Builds a complete call first and then spoils at most one thing about it, so that each case
// differs from a good call only in what it is about.
TEST_P(EngineIpc, AnswersEveryRequestLocally) {
    const IpcCase& ipc = GetParam();
    json answer;
    const ShellRun run = run_shell({}, after_first_load([&](Driver& driver) {
        driver.page_navigates(ipc.page);
        const std::string key = ipc.right_key ? driver.invoke_key() : std::string(32, 'x');
        // Checked in every case, also where the key is not used. Otherwise a key that could not be
        // found would be sent empty, and the failure would look like a refusal by the shell.
        driver.expect(!driver.invoke_key().empty(), "no invoke key in the injected scripts");
        json request = driver.ipc_call(ipc.page, "uninstall_app", "{}", key);
        if (!ipc.with_body) request.erase("body");
        answer = control(request);
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(answer["outcome"], "answered") << answer.dump();
    EXPECT_EQ(answer["status"], ipc.status) << answer.dump();
    EXPECT_EQ(answer["headers"].value("Perch-Ipc-Response", ""), ipc.reply_header) << answer.dump();
    EXPECT_EQ(answer["body"], ipc.body);
    // The page gets an empty body for a wrong key, so the only place that states the reason is the
    // shell's standard error.
    if (!ipc.right_key) {
        EXPECT_NE(run.standard_error.find("wrong invoke key"), std::string::npos) << run.standard_error;
    }
    expect_clean_engine_use(run);
}

// Two kinds of refusal are told apart. A call that was taken and failed gets status 200 with the
// reply header "error", whether the command itself failed or the page may not run it. A call
// dropped earlier, for a lost body or a wrong key, gets 400 or 403 and no reply header.
INSTANTIATE_TEST_SUITE_P(
    Calls, EngineIpc,
    testing::Values(
        IpcCase{"LocalPageReachesTheRouter", kLocalPage, true, true, 200, "error",
                json(std::string(kestro::kNoInstallerRegistered)).dump()},
        IpcCase{"StorePageIsRefused", kStorePage, true, true, 200, "error",
                json("Command uninstall_app not allowed by ACL").dump()},
        IpcCase{"BodyLostByTheEngineRunsNothing", kLocalPage, true, false, 400, "",
                "the web engine delivered this call without its body"},
        IpcCase{"WrongKeyGetsNoReply", kLocalPage, false, true, 403, "", ""}),
    [](const testing::TestParamInfo<IpcCase>& test) { return test.param.name; });

// A page decides how large a body it sends, up to the shell's limit and past
// it: the UI thread keeps answering while the body is read (the stand-in
// records a violation when its message loop does not turn between reads of
// more than a megabyte), and the call is answered as any other.
struct LargeBodyCase {
    const char* name;
    std::size_t padding;  // spaces after "{}"
    std::string body;     // the answer's body
};

void PrintTo(const LargeBodyCase& large, std::ostream* out) { *out << large.name; }

class EngineLargeBody : public testing::TestWithParam<LargeBodyCase> {};

// The padding is spaces after "{}", so the payload is still valid JSON of the same meaning. The
// eight megabyte call therefore ends with the same command error as the small one in the ipc
// cases.
TEST_P(EngineLargeBody, IsReadWhileTheUiThreadKeepsAnswering) {
    json answer;
    const ShellRun run = run_shell({}, after_first_load([&](Driver& driver) {
        driver.page_navigates(kLocalPage);
        json call = driver.ipc_call(kLocalPage, "uninstall_app", "{}", driver.invoke_key());
        call["body_padding"] = GetParam().padding;
        // Gives the call sixty seconds, since the shell has to take megabytes of body before it
        // can answer.
        call["timeout_seconds"] = 60;
        answer = control(call);
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    // The failure text is cut to 400 characters to keep a long answer from flooding the log.
    EXPECT_EQ(answer["status"], 200) << answer.dump().substr(0, 400);
    EXPECT_EQ(answer["headers"].value("Perch-Ipc-Response", ""), "error") << answer.dump().substr(0, 400);
    EXPECT_EQ(answer["body"], GetParam().body);
    expect_clean_engine_use(run);
}

// The padding comes on top of the two bytes of "{}". The second case sends kMaxRequestBody - 1 + 2
// bytes, one more than the limit, whereas kMaxRequestBody - 2 would fill it exactly. Going past
// the limit is still answered with 200 and an error that states the limit.
INSTANTIATE_TEST_SUITE_P(
    Sizes, EngineLargeBody,
    testing::Values(LargeBodyCase{"EightMegabytes", std::size_t{8} << 20, json(std::string(kestro::kNoInstallerRegistered)).dump()},
                    LargeBodyCase{"OneBytePastTheLimit", perch::kMaxRequestBody - 1,
                                  json("the call's payload is larger than the limit of " +
                                       std::to_string(perch::kMaxRequestBody) + " bytes")
                                      .dump()}),
    [](const testing::TestParamInfo<LargeBodyCase>& test) { return test.param.name; });

TEST(EngineProtocols, PreflightIsAnsweredWithoutRunningAnything) {
    json answer;
    const ShellRun run = run_shell({}, after_first_load([&](Driver&) {
        // The request carries an Origin but no invoke key: a preflight has to be answered without
        // one. Status 204 means that there is no body, so the permission is given in the headers
        // alone.
        answer = control({{"op", "request"},
                          {"url", std::string(kIpcOrigin) + "/uninstall_app"},
                          {"method", "OPTIONS"},
                          {"headers", {{"Origin", "https://app.kestro.pk"}}}});
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(answer["status"], 204) << answer.dump();
    EXPECT_EQ(answer["headers"]["Access-Control-Allow-Methods"], "POST");
    expect_clean_engine_use(run);
}

TEST(EngineProtocols, BuiltinAnsweredFromTheBackgroundWorkerReleasesTheEngineOnTheUiThread) {
    json answer;
    const ShellRun run = run_shell({}, after_first_load([&](Driver& driver) {
        driver.page_navigates(kLocalPage);
        // Not an image: decoding fails on the worker, and the refusal comes back from there.
        answer = driver.ipc_request(kLocalPage, "plugin:image|from_bytes", R"({"bytes":[1,2,3,4]})", driver.invoke_key());
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(answer["status"], 200) << answer.dump();
    EXPECT_EQ(answer["headers"]["Perch-Ipc-Response"], "error") << answer.dump();
    expect_clean_engine_use(run);
}

TEST(EngineMessages, MessageChannelCallIsAnsweredThroughThePagesCallback) {
    const ShellRun run = run_shell({}, after_first_load([&](Driver& driver) {
        driver.page_navigates(kLocalPage);
        // The callback numbers are distinctive so that a text search through the executed scripts
        // finds the reply. uninstall_app fails here, so the reply must name the error callback
        // 4343, not 4242.
        const json call = {{"cmd", "uninstall_app"}, {"callback", 4242}, {"error", 4343},
                           {"payload", json::object()}, {"invokeKey", driver.invoke_key()}};
        control({{"op", "message"}, {"source", kLocalPage}, {"text", call.dump()}});
        // The reply arrives as a script at some later moment, so the records are polled for up to
        // five seconds instead of being read once.
        driver.expect(driver.wait_for([](const json& records) {
            for (const auto& script : records["executed_scripts"]) {
                if (script.get<std::string>().find("4343") != std::string::npos) return true;
            }
            return false;
        }, 5s), "the reply never reached the page's error callback");
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    expect_clean_engine_use(run);
}

// The engine may add some headers after WebResourceRequested, Origin among
// them: a call that arrives without one cannot be placed, so it stays refused,
// and the shell says why once instead of failing silently.
TEST(EngineProtocols, CallsWithoutAnOriginAreRefusedAndTheReasonIsWrittenOnce) {
    json first;
    json second;
    const ShellRun run = run_shell({}, after_first_load([&](Driver& driver) {
        driver.page_navigates(kLocalPage);
        const std::string key = driver.invoke_key();
        // The final argument leaves the Origin header out. The page and the key are right, so the
        // missing header is the only reason for the refusal.
        first = driver.ipc_request(kLocalPage, "uninstall_app", "{}", key, false);
        second = driver.ipc_request(kLocalPage, "uninstall_app", "{}", key, false);
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    for (const json& answer : {first, second}) {
        EXPECT_EQ(answer["body"], json("Command uninstall_app not allowed by ACL").dump()) << answer.dump();
    }
    // The first search finds the message and the second, starting one character later, must find
    // no other. If the first finds nothing, at + 1 wraps round to 0 and the second search passes
    // too, so the EXPECT_NE is what reports a missing message.
    const std::string said = "without an Origin header";
    const std::size_t at = run.standard_error.find(said);
    EXPECT_NE(at, std::string::npos) << run.standard_error;
    EXPECT_EQ(run.standard_error.find(said, at + 1), std::string::npos) << run.standard_error;
    expect_clean_engine_use(run);
}

// A named pipe the test writes to: the image command's background read waits on it.
class SlowFile {
public:
    // The pipe must exist before the command opens its path. It is opened for overlapped use so
    // that waiting for a reader, or writing to it, can be given a time limit.
    SlowFile() {
        pipe_ = CreateNamedPipeW(kName, PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                 4096, 0, nullptr);
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    // finish() comes first because it still waits on the event. Running it here also lets go of a
    // reader that would otherwise hang when a test ends early; after an earlier finish() it does
    // nothing.
    ~SlowFile() { finish(); CloseHandle(event_); }
    // Copies would share the two handles and close them twice.
    SlowFile(const SlowFile&) = delete;
    SlowFile& operator=(const SlowFile&) = delete;

    // The same pipe name in two encodings, wide for CreateNamedPipeW and narrow for the call's
    // payload; change both together. The name is fixed and the pipe allows a single instance, so
    // two of these objects cannot be used at the same time.
    static constexpr const wchar_t* kName = L"\\\\.\\pipe\\kestro-slow-image";
    static constexpr const char* kPath = "\\\\.\\pipe\\kestro-slow-image";

    // Whether a reader opened it within a few seconds.
    bool opened() {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        // An overlapped connect normally reports "pending" and signals the event once a reader
        // comes. ERROR_PIPE_CONNECTED is a success as well: the reader opened the pipe between its
        // creation and this call.
        if (ConnectNamedPipe(pipe_, &overlapped)) return true;
        const DWORD code = GetLastError();
        if (code == ERROR_PIPE_CONNECTED) return true;
        if (code != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(event_, 10000) == WAIT_OBJECT_0) return true;
        CancelIo(pipe_);
        return false;
    }
    // Ends the file: the reader gets bytes that are no image, then the end.
    void finish() {
        // Makes a second call harmless. Tests call finish() themselves, and the destructor calls
        // it again.
        if (pipe_ == INVALID_HANDLE_VALUE) return;
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        DWORD written = 0;
        // Eight bytes are the text without its terminator. The write may complete later, in which
        // case the event is waited for, up to five seconds.
        if (!WriteFile(pipe_, "no image", 8, &written, &overlapped) && GetLastError() == ERROR_IO_PENDING) {
            WaitForSingleObject(event_, 5000);
        }
        // Waits until the reader has taken the bytes. Closing the pipe straight after the write
        // would throw away whatever had not been read yet.
        FlushFileBuffers(pipe_);
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }

private:
    // The two empty values differ because the system calls do: CreateNamedPipeW reports failure
    // with INVALID_HANDLE_VALUE and CreateEventW with null.
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
};

// Counts scripts, not occurrences: a script that contains the text twice adds one.
std::size_t scripts_mentioning(const json& records, const std::string& text) {
    std::size_t count = 0;
    for (const auto& script : records["executed_scripts"]) count += script.get<std::string>().find(text) != std::string::npos;
    return count;
}

// Replies on the message channel come back as scripts, which run in whatever
// document is current: a reply to a call of a document that has since been
// replaced must not run in the next one.
TEST(EngineMessages, AReplyToACallOfAReplacedDocumentIsDropped) {
    // Declared outside the driver's step so that the pipe outlives the whole run, including the
    // shell's end.
    SlowFile slow;
    std::size_t before = 0;
    const ShellRun run = run_shell({}, after_first_load([&](Driver& driver) {
        driver.page_navigates(kLocalPage);
        const json call = {{"cmd", "plugin:image|from_path"}, {"callback", 5151}, {"error", 5252},
                           {"payload", {{"path", SlowFile::kPath}}}, {"invokeKey", driver.invoke_key()}};
        control({{"op", "message"}, {"source", kLocalPage}, {"text", call.dump()}});
        // The order matters: the document may be replaced only once the command is known to be
        // reading. Otherwise the call might not have begun, and there would be no late reply to
        // drop.
        driver.expect(slow.opened(), "the command never opened the file");
        driver.page_navigates(kLocalPage);  // a new document replaces the caller
        // The baseline is taken after the new document is in place and before the worker can
        // answer, so any increase at the end can only come from a later script.
        before = scripts_mentioning(driver.records(), "5252");
        slow.finish();
        // There is no event to wait for when something must not happen, so the worker's reply is
        // given a second to arrive before the window closes.
        std::this_thread::sleep_for(1s);
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(scripts_mentioning(run.records, "5252"), before) << "the reply ran in the new document";
    // The success callback must not appear either: the bytes written are no image, so the command
    // cannot succeed.
    EXPECT_EQ(scripts_mentioning(run.records, "5151"), 0u);
    expect_clean_engine_use(run);
}

// A call on the ipc protocol holds the engine's request and deferral while the
// background worker reads; the engine closes before the worker answers (the
// page closes its web view, or the window closes and the shell ends with the
// read outstanding). The request is still answered while the engine can take
// it, and every engine object goes on the UI thread.
class EngineClosesBeforeTheWorkerAnswers : public testing::TestWithParam<bool> {};

TEST_P(EngineClosesBeforeTheWorkerAnswers, TheCallIsAnsweredWhileTheEngineCanTakeIt) {
    // True closes the window itself and lets the shell end; false has the page close its web view
    // while the window stays.
    const bool window_closes = GetParam();
    SlowFile slow;
    json answer;
    // Set by the calling thread and polled by the driver, hence atomic. The answer itself needs no
    // such care, because it is read only after the thread has been joined.
    std::atomic<bool> call_ended{false};
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        driver.page_navigates(kLocalPage);
        json call = driver.ipc_call(kLocalPage, "plugin:image|from_path", json({{"path", SlowFile::kPath}}).dump(),
                                    driver.invoke_key());
        call["timeout_seconds"] = 60;
        // The call is sent from its own thread because it stays unanswered until the pipe is
        // finished, and the driver has to do that. The thread writes to the test's locals, so it
        // must be joined before they go.
        std::thread calling([&answer, &call_ended, call] {
            answer = control(call);
            call_ended = true;
        });
        driver.expect(slow.opened(), "the command never opened the file");
        HWND window = driver.main_window();
        if (window_closes) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (IsWindow(window) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
            // The window has to be gone while the read is still outstanding; finishing the pipe
            // sooner would let the worker answer before the close.
            driver.expect(IsWindow(window) == FALSE, "the window did not close");
            slow.finish();  // the shell's end waits for the worker's read
        } else {
            control({{"op", "close_requested"}});
            // Waits until the engine is recorded as closed before the read is released, so that
            // the worker's answer is certain to come after the close.
            driver.expect(driver.wait_for([](const json& records) { return records["close_calls"] == 1; }),
                          "the engine was not closed");
            slow.finish();
            // The worker's late answer reaches the UI thread while the window is still there.
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (!call_ended && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
            driver.expect(call_ended, "the call never ended");
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        calling.join();
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(answer.value("outcome", ""), "answered") << answer.dump();
    expect_clean_engine_use(run);
}

INSTANTIATE_TEST_SUITE_P(Closes, EngineClosesBeforeTheWorkerAnswers, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& given) {
                             // Gives the two cases readable names in place of a bare index.
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must differ.
                             return std::string(given.param ? "TheWindowClosesAndTheShellEnds"
                                                            : "ThePageClosesItsWebView");
                         });

// An uninstaller may delete the profile right after the window has closed:
// the program ends only once the engine's browser process has let go of it.
TEST(EngineExit, TheProgramEndsOnceTheBrowserProcessHasExited) {
    // The empty step means that the window is closed as soon as the first page has loaded, which
    // is the plainest complete life of the program.
    const ShellRun run = run_shell({}, after_first_load([](Driver&) {}));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    EXPECT_EQ(run.records["browser_exits_heard"], 1);
    EXPECT_EQ(run.records["browser_running"], false);
    expect_closed_once(run);
    expect_clean_engine_use(run);
}

TEST(EngineNavigation, StorePageCannotTakeTheWindowToTheShellsOwnOrigin) {
    json refused;
    json allowed;
    const ShellRun run = run_shell({}, after_first_load([&](Driver&) {
        // The first navigation must be cancelled and the second let through. The second is the
        // counter-check: a shell that cancelled everything would pass the first alone.
        refused = control({{"op", "navigate_page"}, {"url", kLocalPage}, {"ask", true}});
        allowed = control({{"op", "navigate_page"}, {"url", "https://app.kestro.pk/store/sales"}, {"ask", true}});
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(refused.value("cancelled", false), true) << refused.dump();
    EXPECT_EQ(allowed.value("cancelled", false), false) << allowed.dump();
    expect_clean_engine_use(run);
}

// --- closing --------------------------------------------------------------------

TEST(EngineClose, PagesCloseRequestRemovesTheWebViewAndKeepsTheWindow) {
    const ShellRun run = run_shell({}, after_first_load([](Driver& driver) {
        control({{"op", "close_requested"}});
        // Read once, without polling: the engine has to be closed by the time the page's request
        // returns.
        driver.expect(driver.records()["close_calls"] == 1, "the engine was not closed");
        driver.expect(IsWindow(driver.main_window()) != FALSE, "the main window went with the page");
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    // The window is closed after the step, when the engine is already gone. A count of one shows
    // that this second way of closing does not close the engine again.
    expect_closed_once(run);
    expect_clean_engine_use(run);
}

TEST(EngineClose, WindowClosesAfterTheGracePeriodWhenThePageNeverAnswers) {
    std::chrono::steady_clock::time_point asked;
    const ShellRun run = run_shell({{"scripts_never_answer", true}}, after_first_load([&](Driver&) {
        // Taken as the last act of the step, just before the close message is posted, so the
        // measured time covers the grace period and the shell's whole end.
        asked = std::chrono::steady_clock::now();
    }));
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    // The lower bound shows that the shell did give the page time to answer, the upper one that it
    // does not wait for ever. The gap between them leaves room for a slow machine.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 10s);
    expect_closed_once(run);
    expect_clean_engine_use(run);
}

TEST(EngineClose, CloseWhileTheEngineStartsIsHonouredOnceItHasStarted) {
    // The usual helper cannot be used: no page loads while the controller is held back, so this
    // step waits for the window and posts the close message itself.
    const ShellRun run = run_shell({{"controller_held", true}}, [](Driver& driver) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (driver.main_window() == nullptr && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        driver.expect(driver.wait_for([](const json& r) {
            for (const auto& call : r["order"]) if (call == "CreateCoreWebView2Controller") return true;
            return false;
        }), "the controller was never asked for");
        PostMessageW(driver.main_window(), WM_CLOSE, 0, 0);
        // Leaves the shell time to take the close while the controller is still held back.
        // Releasing it at once could let the engine start first, and the test would then cover an
        // ordinary close.
        std::this_thread::sleep_for(200ms);
        control({{"op", "release_controller"}});
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    expect_closed_once(run);
    expect_clean_engine_use(run);
}

// --- focus ------------------------------------------------------------------------

TEST(EngineFocus, KeyboardFocusStaysInThePageThroughActivationAndAltTab) {
    const ShellRun run = run_shell({}, after_first_load([](Driver& driver) {
        HWND window = driver.main_window();
        // The engine's child window is recorded as an integer, so it has to be turned back into a
        // handle before it can be compared.
        const auto child = reinterpret_cast<HWND>(driver.records()["child"].get<std::uintptr_t>());
        SetForegroundWindow(window);
        std::this_thread::sleep_for(200ms);
        driver.expect(focus_of(window) == child, "focus is not in the page after activation");

        // Another program's window takes the foreground, then ours comes back (Alt+Tab).
        HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(other);
        std::this_thread::sleep_for(200ms);
        SetForegroundWindow(window);
        std::this_thread::sleep_for(200ms);
        driver.expect(focus_of(window) == child, "focus is not in the page after switching back");
        // Focus given to the frame itself (a click on its border) goes on into the page.
        SendMessageW(window, WM_SETFOCUS, 0, 0);
        // No pause is needed here: WM_SETFOCUS was sent, not posted, so the shell has already
        // passed the focus on when the call returns.
        driver.expect(focus_of(window) == child, "focus stayed on the frame");
        // A window can be destroyed only by the thread that created it, so this belongs in the
        // same step as its creation.
        DestroyWindow(other);
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    expect_clean_engine_use(run);
}

// --- process failures ---------------------------------------------------------------

TEST(EngineProcessFailed, RendererExitReloadsThePage) {
    const ShellRun run = run_shell({}, after_first_load([](Driver& driver) {
        control({{"op", "process_failed"}, {"kind", 1}});
        // The reload may follow after the control call has returned, so it is waited for, up to
        // five seconds.
        driver.expect(driver.wait_for([](const json& r) { return r["reloads"] == 1; }, 5s), "the page was not reloaded");
    }));
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    expect_clean_engine_use(run);
}

// --- engine failures during start-up --------------------------------------------------

struct FailureCase {
    const char* name;
    // The options given to the engine for this run; they decide which step of the start-up fails.
    json engine;
    const char* error;  // a part of the start-up error
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class EngineFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(EngineFailure, EndsWindowCreationWithAnErrorNamingTheStep) {
    const FailureCase& failure = GetParam();
    // The step is empty because there is no page to drive: the start-up is meant to fail before
    // the first navigation.
    const ShellRun run = run_shell(failure.engine, [](Driver&) {}, 3s);
    ASSERT_FALSE(run.result.ok());
    EXPECT_NE(run.result.error().message.find(failure.error), std::string::npos) << run.result.error().message;
    // A failed step must stop the start-up. A page loaded after, say, a refused filter would run
    // in an engine that is only partly set up.
    EXPECT_EQ(run.records["navigations"], json::array());
    EXPECT_EQ(run.records["violations"], json::array()) << run.records["violations"].dump(2);
    EXPECT_EQ(run.records["not_implemented"], json::array()) << run.records["not_implemented"].dump(2);
}

// The cases cover the environment, the controller, the time limit, a setting, a filter and an
// event. Under "failing_methods" a key is the interface and method, and its value the result that
// the method returns. Each expected text is a fragment that singles out the step, so the rest of
// the message may be reworded.
INSTANTIATE_TEST_SUITE_P(
    Startup, EngineFailure,
    testing::Values(
        FailureCase{"EnvironmentRefused", {{"environment_result", E_ACCESSDENIED}}, "create its environment"},
        FailureCase{"ControllerRefused", {{"controller_result", E_FAIL}}, "create its controller"},
        FailureCase{"EnvironmentNeverAnswers", {{"environment_never_answers", true}}, "did not start within"},
        FailureCase{"SettingRefused",
                    {{"failing_methods", {{"ICoreWebView2Settings::put_IsScriptEnabled", E_FAIL}}}},
                    "IsScriptEnabled"},
        FailureCase{"FilterRefused",
                    {{"failing_methods",
                      {{"ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds", E_INVALIDARG}}}},
                    "filter"},
        FailureCase{"EventRefused", {{"failing_methods", {{"ICoreWebView2::add_WebMessageReceived", E_FAIL}}}},
                    "WebMessageReceived"}),
    [](const testing::TestParamInfo<FailureCase>& test) { return test.param.name; });

TEST(EngineFailure, MissingRuntimeShowsTheDialogAndEndsCreation) {
    bool dialog_seen = false;
    const ShellRun run = run_shell({{"runtime_missing", true}}, [&](Driver&) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            // Looks for a top-level window by its title alone, whatever its class. The dialog
            // appears at an unknown moment, so the search is repeated every 50 ms for up to twenty
            // seconds.
            if (HWND dialog = FindWindowW(nullptr, L"Error")) {
                dialog_seen = true;
                PostMessageW(dialog, WM_CLOSE, 0, 0);
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    // Checked before the run's result, so that a dialog that never appeared is reported even when
    // the ASSERT below ends the test.
    EXPECT_TRUE(dialog_seen);
    ASSERT_FALSE(run.result.ok());
    EXPECT_NE(run.result.error().message.find("Could not find the webview runtime, make sure it is installed"),
              std::string::npos)
        << run.result.error().message;
    // The missing runtime has to be noticed before an environment is asked for. A method that was
    // never called has no entry, hence the default of 0.
    EXPECT_EQ(run.records["calls"].value("CreateCoreWebView2EnvironmentWithOptions", 0), 0);
}

}  // namespace
}  // namespace engine_test
