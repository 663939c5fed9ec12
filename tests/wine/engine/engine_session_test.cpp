// The end of a Windows session (sign-out, shutdown, an installer's Restart
// Manager) and the registration for a restart, on the Win32 backend against
// the stand-in engine. Windows sends the messages to each top-level window,
// as the scenarios' driver does here.
#include <gtest/gtest.h>

#include <shellapi.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>

#include "shell/win32/backend_win32.h"
#include "shell/win32/tray_win32.h"
#include "tests/wine/engine/bare_backend.h"
#include "tests/wine/engine/shell_run.h"

namespace engine_test {
namespace {

using namespace std::chrono_literals;

// Windows offers to end a program that has not answered the end of the session
// within about 5 seconds; the shell's own waits take at most 4.2 of them.
constexpr auto kWindowsPatience = 5s;

// What the engine saw so far, read at once whatever the shell's UI thread is doing.
json progress() { return control({{"op", "progress"}}); }

// Whether the notification area holds icon `id` of `owner`: it accepts a change to it.
bool notification_area_holds(HWND owner, UINT id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = owner;
    data.uID = id;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The page puts an icon in the notification area; answers the window that owns it.
HWND show_tray_icon(Driver& driver) {
    driver.page_navigates(kLocalPage);
    const json options = {{"options",
                           {{"id", "till"},
                            {"tooltip", "Kestro POS"},
                            {"icon", {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}}}}}};
    const json answer = driver.ipc_request(kLocalPage, "plugin:tray|new", options.dump(), driver.invoke_key());
    driver.expect(answer.value("headers", json::object()).value("Perch-Ipc-Response", "") == "ok",
                  "the tray icon was refused: " + answer.dump());
    return FindWindowW(perch::win32::kTrayWindowClass, nullptr);
}

TEST(SessionEnd, TheQueryIsAgreedToAndNothingCloses) {
    const ShellRun run = run_shell({}, [](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        HWND window = driver.main_window();
        for (const LPARAM reason : {LPARAM{0}, LPARAM{ENDSESSION_CLOSEAPP}, LPARAM{ENDSESSION_LOGOFF}}) {
            driver.expect(SendMessageW(window, WM_QUERYENDSESSION, 0, reason) == TRUE,
                          "the shell held up the end of the session (" + std::to_string(reason) + ")");
        }
        // A session whose end was called off goes on as before.
        SendMessageW(window, WM_ENDSESSION, FALSE, 0);
        driver.expect(IsWindowVisible(window) != FALSE, "the window went with a query alone");
        driver.expect(progress() == json({{"close_calls", 0}, {"pagehides", 0}, {"browser_exits_heard", 0}}),
                      "the engine was touched: " + progress().dump());
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    expect_clean_engine_use(run);
}

// Another program refused the end: each top-level window hears it called off,
// and the next end, a real one, is carried out whole.
TEST(SessionEnd, AnEndCalledOffLeavesTheNextOneWhole) {
    json called_off;
    json at_return;
    bool window_left = true;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        HWND window = driver.main_window();
        HWND tasks = FindWindowW(L"KestroPosTasks", nullptr);
        for (HWND told : {window, tasks}) {
            SendMessageW(told, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            SendMessageW(told, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
        }
        called_off = progress();
        driver.expect(IsWindowVisible(window) != FALSE, "the window went with an end that was called off");
        SendMessageW(window, WM_QUERYENDSESSION, 0, 0);
        SendMessageW(window, WM_ENDSESSION, TRUE, 0);
        at_return = progress();
        window_left = IsWindow(window) != FALSE;
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    EXPECT_EQ(called_off["close_calls"], 0) << called_off.dump();
    EXPECT_FALSE(window_left);
    EXPECT_EQ(at_return["pagehides"], 1) << at_return.dump();
    EXPECT_EQ(at_return["close_calls"], 1) << at_return.dump();
    EXPECT_EQ(at_return["browser_exits_heard"], 1) << at_return.dump();
    expect_clean_engine_use(run);
}

struct SessionEndCase {
    const char* name;
    LPARAM reason;           // WM_ENDSESSION's lParam
    bool browser_exits;      // whether the engine's browser process exits once closed
};

// Names the case in test lists, instead of its bytes.
void PrintTo(const SessionEndCase& given, std::ostream* out) { *out << given.name; }

class SessionEnd : public testing::TestWithParam<SessionEndCase> {};

// When WM_ENDSESSION returns, Windows may end the process at once: by then the
// page has had its pagehide, the engine is closed, its browser process has
// exited (or the bounded wait for it is over) and the icons are gone.
TEST_P(SessionEnd, EverythingIsStoredAndRemovedBeforeTheMessageReturns) {
    const SessionEndCase given = GetParam();
    json at_return;
    bool window_left = true;
    bool icon_left = true;
    std::chrono::steady_clock::duration took{};
    const ShellRun run = run_shell({{"browser_never_exits", !given.browser_exits}}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        HWND tray_window = show_tray_icon(driver);
        driver.expect(tray_window != nullptr && notification_area_holds(tray_window, 1),
                      "the notification area does not hold the icon");
        HWND window = driver.main_window();
        driver.expect(SendMessageW(window, WM_QUERYENDSESSION, 0, given.reason) == TRUE, "the end was held up");
        const auto asked = std::chrono::steady_clock::now();
        SendMessageW(window, WM_ENDSESSION, TRUE, given.reason);
        took = std::chrono::steady_clock::now() - asked;
        at_return = progress();
        window_left = IsWindow(window) != FALSE;
        icon_left = notification_area_holds(tray_window, 1);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    EXPECT_FALSE(window_left) << "the window was still there";
    EXPECT_FALSE(icon_left) << "the icon was still in the notification area";
    EXPECT_EQ(at_return["pagehides"], 1) << at_return.dump();
    EXPECT_EQ(at_return["close_calls"], 1) << at_return.dump();
    EXPECT_EQ(at_return["browser_exits_heard"], given.browser_exits ? 1 : 0) << at_return.dump();
    EXPECT_LT(took, kWindowsPatience);
    if (given.browser_exits) {
        EXPECT_LT(took, perch::win32::Win32Backend::kBrowserExitLimit)
            << "the shell waited on after the browser process had exited";
    } else {
        EXPECT_GE(took, perch::win32::Win32Backend::kBrowserExitLimit);
        EXPECT_NE(run.standard_error.find("browser process did not exit within 3000 ms"), std::string::npos)
            << run.standard_error;
    }
    EXPECT_NE(run.standard_error.find("Windows is ending the session"), std::string::npos) << run.standard_error;
    EXPECT_EQ(run.restart_withdrawals, 0) << "the end of the session took back the restart after an update";
    expect_clean_engine_use(run);
}

INSTANTIATE_TEST_SUITE_P(Reasons, SessionEnd,
                         testing::Values(SessionEndCase{"ShutdownOrRestart", 0, true},
                                         SessionEndCase{"RestartManager", ENDSESSION_CLOSEAPP, true},
                                         SessionEndCase{"SignOutWithABrowserProcessThatNeverExits", ENDSESSION_LOGOFF, false}),
                         [](const testing::TestParamInfo<SessionEndCase>& named) { return std::string(named.param.name); });

// Whether the controller has been asked for (the engine's start is under way).
bool controller_asked(const json& records) {
    for (const auto& call : records["order"]) {
        if (call == "CreateCoreWebView2Controller") return true;
    }
    return false;
}

// The session ends while the main window's engine is still starting.
struct EndDuringStart {
    bool window_left = true;
    std::chrono::steady_clock::duration took{};
};

ShellRun end_session_during_start(EndDuringStart& seen) {
    return run_shell({{"controller_held", true}}, [&](Driver& driver) {
        driver.expect(driver.wait_for(controller_asked), "the controller was never asked for");
        HWND window = driver.main_window();
        const auto asked = std::chrono::steady_clock::now();
        SendMessageW(window, WM_ENDSESSION, TRUE, 0);
        seen.took = std::chrono::steady_clock::now() - asked;
        seen.window_left = IsWindow(window) != FALSE;
        // The engine answers late; a start that went on would show the window now.
        control({{"op", "release_controller"}, {"timeout_seconds", 5}});
    });
}

TEST(SessionEnd, AWindowWhoseEngineIsStartingClosesWithTheSession) {
    EndDuringStart seen;
    const ShellRun run = end_session_during_start(seen);
    EXPECT_FALSE(seen.window_left) << "the window was still there when the end of the session returned";
    EXPECT_LT(seen.took, kWindowsPatience);
    EXPECT_EQ(run.standard_error.find("still starting"), std::string::npos) << "the end waited for a window that cannot close";
}

// The end of a session is no failure of the program: it ends as a closed one
// does, with exit code 0, and reports no fault.
TEST(SessionEnd, AStartUnderWayEndsQuietlyShowsNothingAndRegistersNoRestart) {
    EndDuringStart seen;
    const ShellRun run = end_session_during_start(seen);
    ASSERT_TRUE(run.result.ok()) << "the end of the session was taken for a failure: " << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    EXPECT_EQ(run.restart_registrations, json::array()) << "a window that never showed registered for a restart";
    EXPECT_LT(seen.took, kWindowsPatience);
    EXPECT_EQ(run.records["violations"], json::array()) << run.records["violations"].dump(2);
    EXPECT_EQ(run.failures, std::vector<std::string>{});
}

// Windows may end the process during the waits: the icons go before them, so
// that no dead icon stays in the notification area.
TEST(SessionEnd, TheIconsGoBeforeTheWaits) {
    bool icon_left_during_wait = true;
    const ShellRun run = run_shell({{"browser_never_exits", true}}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        HWND tray_window = show_tray_icon(driver);
        HWND window = driver.main_window();
        std::thread ending([window] { SendMessageW(window, WM_ENDSESSION, TRUE, 0); });
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (progress()["close_calls"] == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        icon_left_during_wait = notification_area_holds(tray_window, 1);
        ending.join();
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_FALSE(icon_left_during_wait) << "the icon was still shown while the shell waited for the engine";
    expect_clean_engine_use(run);
}

// A second top-level window of the shell hears of the end while the first is
// still closing things: it returns only once the orderly end is over, since
// Windows may end the process as soon as it has.
TEST(SessionEnd, ASecondWindowToldOfTheEndReturnsOnlyOnceEverythingIsStored) {
    std::chrono::steady_clock::duration first_took{};
    std::chrono::steady_clock::duration second_returned{};
    json at_second_return;
    bool icon_left = true;
    const ShellRun run = run_shell({{"browser_never_exits", true}}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        HWND tray_window = show_tray_icon(driver);
        HWND window = driver.main_window();
        HWND tasks = FindWindowW(L"KestroPosTasks", nullptr);
        driver.expect(tasks != nullptr, "the shell's other top-level window was not found");
        const auto asked = std::chrono::steady_clock::now();
        std::thread second([&] {
            // Once the first has closed the engine, the bounded wait for its browser process is under way.
            const auto until = asked + 5s;
            while (progress()["close_calls"] == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
            SendMessageW(tasks, WM_ENDSESSION, TRUE, 0);
            second_returned = std::chrono::steady_clock::now() - asked;
            at_second_return = progress();
            icon_left = notification_area_holds(tray_window, 1);
        });
        SendMessageW(window, WM_ENDSESSION, TRUE, 0);
        first_took = std::chrono::steady_clock::now() - asked;
        second.join();
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(at_second_return["close_calls"], 1) << at_second_return.dump();
    EXPECT_EQ(at_second_return["pagehides"], 1) << at_second_return.dump();
    EXPECT_FALSE(icon_left);
    EXPECT_GE(second_returned, perch::win32::Win32Backend::kBrowserExitLimit)
        << "the second window returned before the wait for the browser process was over";
    EXPECT_LT(first_took, kWindowsPatience);
    EXPECT_LT(second_returned, kWindowsPatience);
    expect_clean_engine_use(run);
}

// --- the backend alone, for what the program's core never asks of it -----------

std::size_t environments_made(const json& records) {
    std::size_t made = 0;
    for (const auto& call : records["order"]) made += call == "CreateCoreWebView2EnvironmentWithOptions" ? 1 : 0;
    return made;
}

// A handler of the close request opens a window while the session ends: no
// window opens and no engine starts (one that did would hold the end for its
// whole start limit: the second environment here never answers).
TEST(SessionEnd, AWindowAskedForWhileTheWindowsCloseIsRefusedAndStartsNoEngine) {
    control({{"op", "configure"}, {"environment_faults", {{"2", {{"never", true}}}}}});
    perch::win32::Win32Backend backend(10s, &no_restart_registration);
    BareEvents events(backend);
    std::optional<perch::Result<perch::WindowId>> late;
    events.close_requested = [&] {
        if (late) return;
        perch::WindowSpec spec;
        spec.label = "late";
        spec.title = "Opened late";
        late = backend.create_window_on_ui_thread(spec, nullptr, kStorePage, {});
        if (late->ok()) ++events.windows;
    };
    constexpr std::string_view protocols[] = {"perch", "ipc"};
    const perch::Result<void> ready = backend.initialize(events, protocols, {"pk.kestro.session-test"});
    ASSERT_TRUE(ready.ok()) << ready.error().message;

    Driver driver;
    std::chrono::steady_clock::duration took{};
    bool late_window_left = true;
    std::thread driving([&] {
        driver.expect(driver.wait_for_first_load(), "the first page never finished loading");
        const auto asked = std::chrono::steady_clock::now();
        SendMessageW(driver.main_window(), WM_ENDSESSION, TRUE, 0);
        took = std::chrono::steady_clock::now() - asked;
        HWND left = FindWindowW(L"KestroPosWindow", L"Opened late");
        late_window_left = left != nullptr;
        // Whatever is left closes, which ends the run.
        for (HWND window : {left, driver.main_window()}) {
            if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
        }
    });
    std::optional<perch::Error> main_failed;
    backend.run_event_loop([&] {
        perch::WindowSpec spec;
        spec.title = "Kestro POS";
        const perch::Result<perch::WindowId> created =
            backend.create_window_on_ui_thread(spec, nullptr, kStorePage, {});
        if (created.ok()) {
            ++events.windows;
            return;
        }
        main_failed = created.error();
        backend.quit_on_ui_thread(1);
    });
    driver.shell_ended = true;
    driving.join();
    ASSERT_FALSE(main_failed.has_value()) << main_failed->message;

    ASSERT_TRUE(late.has_value()) << "the close request never came";
    ASSERT_FALSE(late->ok()) << "a window opened while the session ended";
    EXPECT_NE(late->error().message.find("Windows is ending the session"), std::string::npos) << late->error().message;
    EXPECT_FALSE(late_window_left);
    EXPECT_LT(took, kWindowsPatience);
    const json records = control({{"op", "records"}});
    EXPECT_EQ(environments_made(records), 1U) << records["order"].dump();
    EXPECT_EQ(records["violations"], json::array()) << records["violations"].dump(2);
    EXPECT_EQ(driver.failures, std::vector<std::string>{});
}

HRESULT WINAPI no_restart_withdrawal() { return S_OK; }

// Stand in for ShutdownBlockReasonCreate and ShutdownBlockReasonDestroy.
std::atomic<int> g_reasons_shown{0};
std::atomic<int> g_reasons_taken_back{0};
BOOL WINAPI record_reason_shown(HWND, LPCWSTR) {
    ++g_reasons_shown;
    return TRUE;
}
BOOL WINAPI record_reason_taken_back(HWND) {
    ++g_reasons_taken_back;
    return TRUE;
}

struct ReasonCase {
    const char* name;
    bool close_handler_throws;  // the first close request fails, which leaves the end early
};

void PrintTo(const ReasonCase& given, std::ostream* out) { *out << given.name; }

class SessionEndReason : public testing::TestWithParam<ReasonCase> {};

// The shutdown screen names the program while the end is under way, and the
// name goes once it is over, however the end left.
TEST_P(SessionEndReason, IsShownOnceAndTakenBackBeforeTheMessageReturns) {
    const ReasonCase given = GetParam();
    g_reasons_shown = 0;
    g_reasons_taken_back = 0;
    perch::win32::Win32Backend backend(10s, &no_restart_registration, &no_restart_withdrawal,
                                       {&record_reason_shown, &record_reason_taken_back});
    BareEvents events(backend);
    bool thrown = false;
    events.close_requested = [&] {
        if (given.close_handler_throws && !std::exchange(thrown, true))
            throw std::runtime_error("a close handler failed");
    };
    constexpr std::string_view protocols[] = {"perch", "ipc"};
    const perch::Result<void> ready = backend.initialize(events, protocols, {"pk.kestro.session-test"});
    ASSERT_TRUE(ready.ok()) << ready.error().message;

    Driver driver;
    int shown = -1;
    int taken_back = -1;
    std::thread driving([&] {
        driver.expect(driver.wait_for_first_load(), "the first page never finished loading");
        HWND window = driver.main_window();
        SendMessageW(window, WM_ENDSESSION, TRUE, 0);
        shown = g_reasons_shown;
        taken_back = g_reasons_taken_back;
        if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    backend.run_event_loop([&] {
        perch::WindowSpec spec;
        spec.title = "Kestro POS";
        if (backend.create_window_on_ui_thread(spec, nullptr, kStorePage, {}).ok()) {
            ++events.windows;
        } else {
            backend.quit_on_ui_thread(1);
        }
    });
    driver.shell_ended = true;
    driving.join();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(taken_back, 1) << "the shutdown screen still named the program after the end";
    EXPECT_EQ(g_reasons_shown, 1);
    EXPECT_EQ(g_reasons_taken_back, 1);
    EXPECT_EQ(driver.failures, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndReason,
                         testing::Values(ReasonCase{"Orderly", false}, ReasonCase{"ACloseHandlerThrows", true}),
                         [](const testing::TestParamInfo<ReasonCase>& named) { return std::string(named.param.name); });

TEST(Restart, TheProgramRegistersOnceWithoutArgumentsOnceItsWindowIsShown) {
    const ShellRun run = run_shell({}, [](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        PostMessageW(driver.main_window(), WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.restart_registrations, json::array({{{"command_line", nullptr}, {"flags", 0}, {"window_shown", true}}}));
    // Closed by the cashier: Windows is not to bring it back at the next sign-in.
    EXPECT_EQ(run.restart_withdrawals, 1);
    expect_clean_engine_use(run);
}

}  // namespace
}  // namespace engine_test
