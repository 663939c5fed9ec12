#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/standard_error.h"
#include "shell/gtk/backend_gtk.h"
#include "shell/gtk/tray_gtk.h"

namespace perch::gtk {

namespace {

constexpr std::pair<int, const char*> kEndSignals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};

// How long the loop runs on after the last page has gone (let_the_engine_finish).
constexpr guint kEngineFinishMs = 500;

// The code the program ends with when the window system went away under it.
constexpr int kDisplayLostExitCode = 1;

// Xlib calls this first on a failed connection; returning hands the failure
// to the display's exit handler (on_display_lost), which ends the program.
int on_display_io_error(Display*) { return 0; }

}  // namespace

// systemd, a session manager and a closing terminal send their signal to every
// process of the program at once, the engine's own included: those would end
// before the page could hear of anything, taking what the page had not yet
// stored with them. So the UI thread, which starts the engine's processes,
// blocks the signals, and they start with them blocked (a blocked set passes
// to a started program); they end when the shell closes their connection. A
// thread of ours keeps them unblocked, so that one always arrives; GLib's
// handler then runs there and hands it to the main loop.
void GtkBackend::watch_for_end() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const auto& [number, name] : kEndSignals) {
        sigaddset(&ending, number);
        auto watched = std::make_unique<EndSignal>(EndSignal{this, name});
        watched->source = g_unix_signal_add(number, &GtkBackend::on_end_signal, watched.get());
        end_signals_.push_back(std::move(watched));
    }
    Result<std::unique_ptr<SignalReceiver>> receiver = SignalReceiver::start(ending);
    if (!receiver) {
        // The signals then arrive on the UI thread, and the engine's processes end with them.
        os::write_standard_error("[perch] the engine's processes end at once on SIGTERM, SIGHUP and SIGINT: " +
                                 receiver.error().message + "\n");
    } else {
        signal_receiver_ = std::move(receiver).value();
        pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    }
    // GDK's own handler ends the process on the spot; this one first removes
    // what would otherwise be left behind.
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        previous_io_error_handler_ = XSetIOErrorHandler(&on_display_io_error);
        XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), &GtkBackend::on_display_lost, this);
        watching_display_ = true;
    }
}

void GtkBackend::stop_watching_for_end() {
    signal_receiver_.reset();
    for (const auto& watched : end_signals_) g_source_remove(watched->source);
    end_signals_.clear();
    if (watching_display_) {
        XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(gdk_display_get_default()), nullptr, nullptr);
        XSetIOErrorHandler(previous_io_error_handler_);
        watching_display_ = false;
    }
}

gboolean GtkBackend::on_end_signal(gpointer data) {
    const auto* watched = static_cast<const EndSignal*>(data);
    run_guarded("ending on a signal", [watched] { watched->backend->close_every_window(watched->name); });
    return G_SOURCE_CONTINUE;
}

// The way the close button goes, for every window at once: each page hears
// of the request, the window closes, and the last one to go ends the loop.
// A repeated signal finds the windows already on their way.
void GtkBackend::close_every_window(const char* cause) {
    os::write_standard_error(std::string("[perch] ") + cause + " received: closing every window\n");
    if (windows_.empty()) return quit_on_ui_thread(0);
    // A page that hears of its close may close another window: each is looked up again.
    std::vector<WindowId> ids;
    for (const auto& [id, native] : windows_) ids.push_back(id);
    for (const WindowId id : ids) {
        if (const auto found = windows_.find(id); found != windows_.end()) found->second.close->sequence().request();
    }
}

// A closed page's pagehide handler runs in the web process after its view has
// gone, and what it stores or sends (local storage, a beacon) is carried out
// by the network process, which stops once this process ends. WebKitGTK
// reports no moment at which that work is done, so the loop runs on a little.
void GtkBackend::let_the_engine_finish() {
    bool finished = false;
    g_timeout_add(
        kEngineFinishMs,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &finished);
    while (!finished) g_main_context_iteration(nullptr, TRUE);
}

// Xlib holds the failed connection here; nothing more may be asked of the
// window system, and GTK cannot go on without it. The notification-area icons
// go with their files (they need only the session bus); the engine's network
// process writes the web storage it holds once this process's connection to
// it closes, which ending the process does.
void GtkBackend::on_display_lost(_XDisplay* display, void* self) {
    static_cast<GtkBackend*>(self)->end_without_display(DisplayString(display));
}

void GtkBackend::end_without_display(const char* display_name) {
    // Whatever the icons' teardown still asks of the dead connection fails
    // straight back here: end at once then.
    if (std::exchange(ending_without_display_, true)) _exit(kDisplayLostExitCode);
    os::write_standard_error(std::string("[perch] lost the connection to the X display ") +
                             (display_name != nullptr ? display_name : "") +
                             " (the X server ended or dropped the connection): ending without the windows\n");
    notification_area_.reset();
    _exit(kDisplayLostExitCode);
}

}  // namespace perch::gtk
