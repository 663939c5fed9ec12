#pragma once

// One window's recovery on WebView2: the portable driver (shell/recovery) and
// the host that carries out its actions on this window's engine and frame.

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "shell/platform/backend.h"
#include "shell/recovery/recovery_driver.h"
#include "shell/win32/frame_notice_win32.h"

namespace perch::win32 {

class Win32Backend;
struct NativeWindow;

// The clock of every window's recovery.
const Clock& recovery_clock();

// The command ids of the notice's buttons (BN_CLICKED to the frame).
inline constexpr UINT kNoticeWait = 0xE101;
inline constexpr UINT kNoticeReload = 0xE102;
inline constexpr UINT kNoticeTryAgain = 0xE103;
inline constexpr UINT kNoticeKeepWaiting = 0xE104;
inline constexpr UINT kNoticeStop = 0xE105;

// The frame's timer id of each recovery timer.
UINT_PTR timer_id(RecoveryTimer timer);
std::optional<RecoveryTimer> recovery_timer(UINT_PTR id);

// The frame's timer of the wait for a hung page's renderer to end, and how long
// it waits: a renderer ended is reported at once, so one not reported by then
// is taken as not ended (the engine is made again).
inline constexpr UINT_PTR kRendererEndTimer = 30;
inline constexpr std::chrono::milliseconds kRendererEndLimit{5000};

// The shell's page, while it stands in for an address: served once, to the
// reload the shell asked for, through a filter that takes that address only.
struct ShellPageStandIn {
    std::string address;  // in the filters' form
    std::wstring filter;
    std::string html;
    bool filter_added = false;
    bool awaiting_start = true;        // its navigation has not started yet
    std::optional<UINT64> navigation;  // the engine's id of its navigation
    bool served = false;
};

class WindowRecovery final : public RecoveryHost {
public:
    WindowRecovery(Win32Backend& backend, WindowId id, const std::string& start_address);

    RecoveryDriver& driver() { return driver_; }
    FrameNotice& notice() { return notice_; }

    std::optional<ShellPageStandIn> page;

    // The engine's navigation underway, as the driver was told of it.
    std::optional<UINT64> navigation;
    std::string navigation_url;
    std::string navigation_address;  // the same in the filters' form
    bool navigation_with_body = false;
    // The navigation underway whose document is the engine's own error page.
    std::optional<UINT64> error_page_navigation;
    // How the current history entry was requested (a reload repeats it).
    bool entry_with_body = false;
    // The addresses (in the filters' form) of the entries that came from a
    // form: Back or Forward to one of them reaches an answer to a body.
    std::set<std::string> body_addresses;
    bool visible = true;
    bool probing = false;  // a script is out to learn whether the hung page answers again
    // The hung page's renderer is being ended: what the driver asks next waits
    // for the engine's report of its exit (a load started before would be
    // taken into the dying renderer).
    bool ending_renderer = false;
    unsigned renderer_waits = 0;  // the number of that wait, so a late answer to an earlier one is known
    std::function<void()> after_renderer_end;
    // The browser process exited: its failure event came, and its exit event.
    bool browser_failed = false;
    bool browser_exited = false;

    // Takes the filter of the shell's page off the engine, if it is on.
    void remove_page_filter();

    // RecoveryHost
    void show_shell_page(const RecoveryPage& shown) override;
    void load_with_get(const std::string& address) override;
    void reload() override;
    void stop_loading() override;
    void end_hung_page() override;
    std::string current_address() const override;
    void start_timer(RecoveryTimer timer, std::chrono::milliseconds delay) override;
    void cancel_timer(RecoveryTimer timer) override;
    void show_notice(Notice notice) override;
    void restart_engine() override;

    // The renderer's exit came: what waited for it goes ahead.
    void renderer_ended();
    // The renderer could not be ended, or its end did not come within
    // kRendererEndLimit: the engine is made again (`reason` says why).
    void renderer_not_ended(const std::string& reason);

private:
    NativeWindow* window() const;
    // True when `action` must wait for the end of the hung page's renderer (kept until then).
    bool waits_for_renderer(std::function<void()> action);

    Win32Backend& backend_;
    WindowId id_;
    FrameNotice notice_;
    RecoveryDriver driver_;
};

}  // namespace perch::win32
