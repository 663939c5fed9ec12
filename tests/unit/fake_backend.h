#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform/backend.h"

namespace perch::testing {

// A backend without a display: records what the core asks of it and, once the
// loop has started, optionally closes every window as a user would.
class FakeBackend final : public Backend {
public:
    struct Log {
        std::vector<std::string> created;  // labels, in creation order
        std::vector<std::string> start_urls;
        int icons_set = 0;
        const std::uint8_t* last_icon_pixels = nullptr;
        std::vector<std::string> events;  // "create main", "setup", ...
        std::vector<std::string> scripts;  // evaluated in a page
        std::vector<std::string> injected;  // the bridge scripts of the last window created
    };

    explicit FakeBackend(Log& log) : log_(log) {}

    std::optional<std::string> fail_creating;  // label whose creation fails
    std::optional<std::string> fail_setting_icon;  // error text of set_window_icon
    bool close_windows_after_start = false;
    WindowState state;
    std::vector<Monitor> monitors;

    Result<void> initialize(BackendEvents& events, std::span<const std::string_view>, const ProfileLocation&) override {
        events_ = &events;
        return {};
    }
    ProtocolUrlForm url_form() const override { return ProtocolUrlForm::custom_scheme; }
    // Calls on the reply form come through message(window, url, ChannelMessage, ChannelReply).
    bool channel_replies() const override { return false; }
    bool runs_edit_command(EditCommand) const override { return true; }

    Result<WindowId> create_window_on_ui_thread(const WindowSpec& spec, const Image*, const std::string& url,
                                               const std::vector<std::string>& scripts) override {
        if (fail_creating == spec.label) return Error{ErrorKind::os, "the display refused"};
        log_.injected = scripts;
        log_.created.push_back(spec.label);
        log_.start_urls.push_back(url);
        log_.events.push_back("create " + spec.label);
        return next_id_++;
    }
    Result<void> set_window_icon_on_ui_thread(WindowId, const Image& icon) override {
        if (fail_setting_icon) return Error{ErrorKind::os, *fail_setting_icon};
        ++log_.icons_set;
        log_.last_icon_pixels = icon.rgba().data();
        return {};
    }
    void evaluate_script_on_ui_thread(WindowId, const std::string& script) override { log_.scripts.push_back(script); }
    std::string window_title_on_ui_thread(WindowId) override { return "title"; }
    std::optional<WindowState> window_state_on_ui_thread(WindowId) override { return state; }
    std::vector<Monitor> monitors_on_ui_thread() override { return monitors; }
    std::optional<Monitor> window_monitor_on_ui_thread(WindowId) override {
        return monitors.empty() ? std::nullopt : std::optional<Monitor>(monitors.front());
    }
    std::optional<PhysicalPosition> cursor_position_on_ui_thread() override { return PhysicalPosition{5, 6}; }
    void toggle_maximize_on_ui_thread(WindowId) override {
        actions.push_back("maximize");
        state.maximized = !state.maximized;
    }
    std::optional<WebviewBounds> webview_bounds_on_ui_thread(WindowId) override {
        return WebviewBounds{{0, 0}, state.inner_size};
    }
    // Menus and tray icons as the shell last showed them.
    std::map<WindowId, MenuView> window_menus;
    int window_menu_builds = 0;
    std::vector<std::pair<MenuView, std::optional<Position>>> popups;
    std::map<std::uint32_t, TrayView> trays;
    std::optional<std::string> fail_showing_tray;  // error text of show_tray
    std::vector<std::string> actions;  // "copy", "minimize", "close", "maximize" in the order asked

    void run_edit_command_on_ui_thread(WindowId, EditCommand command) override {
        static const char* const kNames[] = {"undo", "redo", "cut", "copy", "paste", "select_all"};
        actions.push_back(kNames[static_cast<int>(command)]);
    }
    void minimize_on_ui_thread(WindowId) override { actions.push_back("minimize"); }
    void request_close_on_ui_thread(WindowId) override { actions.push_back("close"); }
    Result<void> set_window_menu_on_ui_thread(WindowId window, const MenuView* menu) override {
        ++window_menu_builds;
        if (menu != nullptr) {
            window_menus[window] = *menu;
        } else {
            window_menus.erase(window);
        }
        return {};
    }
    Result<void> popup_menu_on_ui_thread(WindowId, const MenuView& menu, std::optional<Position> at) override {
        popups.emplace_back(menu, at);
        return {};
    }
    Result<void> show_tray_on_ui_thread(std::uint32_t tray, const TrayView& view) override {
        if (fail_showing_tray) return Error{ErrorKind::os, *fail_showing_tray};
        trays[tray] = view;
        return {};
    }
    void remove_tray_on_ui_thread(std::uint32_t tray) override { trays.erase(tray); }
    // What the window system reports to the shell.
    BackendEvents& events() { return *events_; }
    // A web view's request on one of the shell's protocols.
    void request(std::string_view protocol, ProtocolRequest request, ProtocolResponder respond) {
        events_->on_protocol_request(protocol, std::move(request), std::move(respond));
    }
    // A text on a window's message channel, sent while `document_url` is committed.
    void message(WindowId window, std::string document_url, std::string text) {
        events_->on_ipc_message(window, std::move(document_url), ChannelMessage{std::move(text)}, {});
    }
    // A call on a message channel that has a reply form.
    void message(WindowId window, std::string document_url, ChannelMessage message, ChannelReply reply) {
        events_->on_ipc_message(window, std::move(document_url), std::move(message), std::move(reply));
    }
    // Whether the shell lets a window that shows `committed_url` go to `target_url`.
    bool navigate(WindowId window, std::string_view committed_url, std::string_view target_url) {
        return events_->on_navigation_requested(window, committed_url, target_url);
    }
    // Tasks from other threads wait until the test runs them, as on a real UI thread.
    void post_to_ui_thread(std::function<void()> task) override {
        const std::lock_guard lock(posted_mutex_);
        posted_.push_back(std::move(task));
    }
    // Runs what other threads posted; returns how many tasks ran.
    int run_posted_tasks() {
        std::vector<std::function<void()>> tasks;
        {
            const std::lock_guard lock(posted_mutex_);
            tasks.swap(posted_);
        }
        for (auto& task : tasks) task();
        return static_cast<int>(tasks.size());
    }
    int run_event_loop(std::function<void()> at_start) override {
        at_start();
        if (close_windows_after_start && !quit_) {
            for (WindowId id = 1; id < next_id_; ++id) events_->on_window_destroyed(id);
        }
        return exit_code_;
    }
    void quit_on_ui_thread(int exit_code) override {
        quit_ = true;
        exit_code_ = exit_code;
    }

private:
    Log& log_;
    BackendEvents* events_ = nullptr;
    WindowId next_id_ = 1;
    int exit_code_ = -1;
    bool quit_ = false;
    std::mutex posted_mutex_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace perch::testing
