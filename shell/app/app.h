#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <thread>

#include "bridge/invoke.h"
#include "bridge/receiver.h"
#include "shell/app/background_worker.h"
#include "shell/app/startup_context.h"
#include "shell/base/resource_table.h"
#include "shell/base/ui_thread.h"
#include "shell/commands/command_host.h"
#include "shell/menus/menu_host.h"
#include "shell/platform/backend.h"

namespace perch {

class App;

// A window as the setup hook sees it; valid while the window exists.
struct WindowRef {
    WindowId id = 0;
    std::string label;
};

struct PageLoad {
    std::string window_label;
    std::string url;
};

using SetupHook = std::function<Result<void>(App&)>;
using PageLoadListener = std::function<void(App&, const PageLoad&)>;

struct AppHandlers {
    CommandHandler command;
    SetupHook setup;
    PageLoadListener page_load;
};

// The running shell: owns the startup context and the backend, creates the
// start-up windows when the event loop starts, runs the setup hook once and
// serves the shell's own protocols.
class App final : private BackendEvents, public CommandHost {
public:
    App(StartupContext context, std::unique_ptr<Backend> backend, AppHandlers handlers);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const StartupContext& context() const { return context_; }
    const std::optional<Image>& default_window_icon() const { return context_.default_window_icon; }

    // The window that hosts the web view labelled `label`, if every web view it
    // hosts carries the window's own label.
    std::optional<WindowRef> webview_window(std::string_view label) const;
    // UI thread: sets a window's icon at once.
    Result<void> set_window_icon(const WindowRef& window, const Image& icon);
    // UI thread: ends the event loop.
    void exit(int exit_code);

    // Initialises the backend and runs the event loop on the calling thread.
    // Returns the loop's exit code, or the error that stopped start-up.
    Result<int> run();

    // The address a window's web view starts at.
    std::string start_url(const WindowSpec& spec) const;

    // For the built-in commands (UI thread) ----------------------------------
    const AppIdentity& identity() const override {
        PERCH_ASSERT_UI_THREAD();
        return context_.identity;
    }
    const ShellConfig& config() const override {
        PERCH_ASSERT_UI_THREAD();
        return context_.config;
    }
    std::optional<std::string> window_title(std::string_view label) const override;
    std::uint32_t listen(std::string event, std::optional<std::string> target, WindowId window,
                         std::uint32_t handler) override;
    void unlisten(std::string_view event, std::uint32_t id) override;
    void emit(const std::string& event, const nlohmann::json& payload,
              const std::optional<std::string>& target) override;
    std::optional<WindowId> window_id(std::string_view label) const override;
    std::vector<std::string> window_labels() const override;
    std::vector<WebviewRef> webviews() const override;
    Backend& backend() override {
        PERCH_ASSERT_UI_THREAD();
        return *backend_;
    }
    ResourceTable& resources() override {
        PERCH_ASSERT_UI_THREAD();
        return resources_;
    }
    MenuHost& menus() override {
        PERCH_ASSERT_UI_THREAD();
        return menus_;
    }
    void run_in_background(std::function<void()> task) override {
        PERCH_ASSERT_UI_THREAD();
        worker_.post(std::move(task));
    }

private:
    struct WindowEntry {
        WindowId id;
        std::string label;
        std::vector<std::string> webview_labels;
        std::uint64_t document = 0;  // counts the documents its web view has committed
        ReceivedCalls received{};    // the calls its current document has sent
    };

    struct EventListener {
        std::uint32_t id;
        std::string event;
        std::optional<std::string> target;
        WindowId window;
        std::uint32_t handler;
    };

#ifdef PERCH_BODIES_IN_PARTS
    BodyPlan plan_request_body(std::string_view protocol, const ProtocolRequest& head) override;
#endif
    void on_protocol_request(std::string_view protocol, ProtocolRequest request, ProtocolResponder respond) override;
    void on_ipc_message(WindowId window, std::string document_url, ChannelMessage message,
                        ChannelReply reply) override;
    bool on_navigation_requested(WindowId window, std::string_view committed_url, std::string_view target_url) override;
    void answer_ipc_request(ProtocolRequest request, ProtocolResponder respond);
    void on_page_load_finished(WindowId window, std::string url) override;
    void on_window_destroyed(WindowId window) override;
    void on_webview_closed(WindowId window) override;
    void on_external_drag(WindowId window, DragEvent event) override;
    void on_window_event(WindowId window, WindowEvent event) override;
    void on_document_committed(WindowId window) override;
    void on_menu_item_activated(WindowId window, std::uint32_t key) override;
    void on_tray_event(std::uint32_t tray, TrayEvent event) override;
    ProductMark product_mark() const override {
        PERCH_ASSERT_UI_THREAD();
        return {context_.config.productName, context_.product_icon_png};
    }
    RecoveryTimings recovery_timings() const override {
        PERCH_ASSERT_UI_THREAD();
        return context_.recovery_timings;
    }

    Result<void> create_startup_windows();
    void run_predefined(WindowId window, PredefinedAction action);
    const WindowEntry* window_entry(WindowId id) const;
    WindowEntry* window_entry(WindowId id);
    CallSite call_site(WindowId window, std::string page_url);
    // A responder whose answer reaches `deliver` on the UI thread, from any thread.
    InvokeResponder responder(std::function<void(InvokeResponse)> deliver);

    StartupContext context_;
    std::unique_ptr<Backend> backend_;
    MenuHost menus_;  // after the backend: it takes its tray icons away before the backend goes
    AppHandlers handlers_;
    std::vector<WindowEntry> windows_;
    std::string invoke_key_;
    std::optional<OwnOrigins> own_origins_;
    std::unique_ptr<Receiver> receiver_;
#ifdef PERCH_BODIES_IN_PARTS
    std::optional<BodyGate> body_gate_;
#endif
    std::vector<EventListener> listeners_;
    std::uint32_t next_listener_ = 1;
    std::thread::id ui_thread_;
    std::optional<Theme> reported_app_theme_;
    bool said_origin_missing_ = false;  // the diagnostic about calls without an Origin is written once
    ResourceTable resources_;
    BackgroundWorker worker_;  // last: its tasks may use everything above
};

}  // namespace perch
