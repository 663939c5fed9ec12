// The Win32 backend driven without the program's core, for what the core never
// asks of it (several windows of one profile, a session's end).
#pragma once

#include <windows.h>

#include <functional>

#include "shell/win32/backend_win32.h"
#include "tests/wine/engine/shell_run.h"

namespace engine_test {

// Stands in for RegisterApplicationRestart: nothing registered.
inline HRESULT WINAPI no_restart_registration(PCWSTR, DWORD) { return S_OK; }

// A backend's events without the program's core: the run ends once every window
// has gone, and a close request runs what the scenario gives.
class BareEvents final : public perch::BackendEvents {
public:
    explicit BareEvents(perch::win32::Win32Backend& backend) : backend_(backend) {}
    std::function<void()> close_requested;
    int windows = 0;

    perch::BodyPlan plan_request_body(std::string_view, const perch::ProtocolRequest&) override { return {}; }
    void on_protocol_request(std::string_view, perch::ProtocolRequest, perch::ProtocolResponder respond) override {
        respond({404, "Not Found", {}, {}});
    }
    void on_ipc_message(perch::WindowId, std::string, perch::ChannelMessage, perch::ChannelReply) override {}
    bool on_navigation_requested(perch::WindowId, std::string_view, std::string_view) override { return true; }
    void on_page_load_finished(perch::WindowId, std::string) override {}
    void on_window_destroyed(perch::WindowId) override {
        if (--windows == 0) backend_.quit_on_ui_thread(0);
    }
    void on_external_drag(perch::WindowId, perch::DragEvent) override {}
    void on_webview_closed(perch::WindowId) override {}
    void on_window_event(perch::WindowId, perch::WindowEvent event) override {
        if (event.kind == perch::WindowEvent::Kind::close_requested && close_requested) close_requested();
    }
    void on_document_committed(perch::WindowId) override {}
    void on_menu_item_activated(perch::WindowId, std::uint32_t) override {}
    void on_tray_event(std::uint32_t, perch::TrayEvent) override {}
    perch::ProductMark product_mark() const override { return {"Kestro POS", {}}; }
    perch::RecoveryTimings recovery_timings() const override { return quick_recovery(); }

private:
    perch::win32::Win32Backend& backend_;
};

}  // namespace engine_test
