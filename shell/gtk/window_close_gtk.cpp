/*
 * Carries out the steps of one window's close with GTK and WebKitGTK and passes what happens back
 * to its CloseSequence. While a WindowCloseGtk exists, its window carries a pointer to it. Script
 * and idle callbacks hold a reference to the window only and look that pointer up when they run,
 * so one that comes late finds null and does nothing. The grace timer holds the object itself,
 * which is why the destructor has to stop it.
 */
#include "shell/gtk/window_close_gtk.h"

#include <webkit2/webkit2.h>

#include "os/callback_guard.h"
#include "shell/base/ui_thread.h"
#include "shell/gtk/backend_gtk.h"

namespace perch::gtk {

namespace {

constexpr char kCloseKey[] = "perch-close";

// The sequence of a window that a callback holds a reference to, while the window's entry lasts.
WindowCloseGtk* close_of(gpointer window) {
    return static_cast<WindowCloseGtk*>(g_object_get_data(G_OBJECT(window), kCloseKey));
}

// An error (the engine refused the script, or its page went) ends the wait too.
void on_marker_evaluated(GObject* webview, GAsyncResult* result, gpointer window) {
    const auto held = GObjectPtr<GObject>::adopt(G_OBJECT(window));  // the reference run_marker_script took
    // The script's value is not looked at; adopting it only releases it, and a null from a failed
    // evaluation passes through the same way.
    const auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(webview), result, nullptr));
    if (WindowCloseGtk* close = close_of(window)) {
        run_guarded("the close of a window", [close] { close->sequence().marker_ran(); });
    }
}

}  // namespace

void report_window_event(BackendEvents& events, WindowId id, WindowEvent event) {
    run_guarded("a window event", [&] { events.on_window_event(id, event); });
}

WindowCloseGtk::WindowCloseGtk(BackendEvents& events, WindowId id, NativeWindow& native)
    : events_(events),
      id_(id),
      native_(native) {
    g_object_set_data(G_OBJECT(native_.window), kCloseKey, this);
}

WindowCloseGtk::~WindowCloseGtk() {
    // Pending callbacks can keep the window alive after this object, so the pointer has to go
    // first. The window itself must still exist here.
    g_object_set_data(G_OBJECT(native_.window), kCloseKey, nullptr);
    stop_grace_timer();
}

void WindowCloseGtk::report_close_requested() {
    PERCH_ASSERT_UI_THREAD();
    report_window_event(events_, id_, {WindowEvent::Kind::close_requested, {}, {}});
}

bool WindowCloseGtk::has_engine() const {
    PERCH_ASSERT_UI_THREAD();
    return native_.webview != nullptr;
}

void WindowCloseGtk::run_marker_script() {
    PERCH_ASSERT_UI_THREAD();
    // The script does nothing; only its completion counts. Callers need has_engine() to be true.
    webkit_web_view_evaluate_javascript(native_.webview, "void 0", -1, nullptr, nullptr, nullptr, &on_marker_evaluated,
                                        g_object_ref(native_.window));
}

void WindowCloseGtk::start_grace_timer(std::chrono::milliseconds delay) {
    PERCH_ASSERT_UI_THREAD();
    // There is room for one timer id, so a running timer has to be stopped before another is
    // started.
    grace_timer_ = g_timeout_add(
        static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            auto* close = static_cast<WindowCloseGtk*>(data);
            // GLib drops the source on return, so the id is cleared first and stop_grace_timer, if
            // called from the sequence, has nothing to remove. The object is not touched after
            // grace_ended.
            close->grace_timer_ = 0;
            run_guarded("the close of a window", [close] { close->sequence_.grace_ended(); });
            return G_SOURCE_REMOVE;
        },
        this);
}

void WindowCloseGtk::stop_grace_timer() {
    PERCH_ASSERT_UI_THREAD();
    if (grace_timer_ != 0) g_source_remove(grace_timer_);
    grace_timer_ = 0;
}

void WindowCloseGtk::request_close_later() {
    PERCH_ASSERT_UI_THREAD();
    // gtk_window_close raises a delete event, so the request comes back through the window's
    // normal close path. The destroy notify gives up the window reference whether or not the close
    // was still wanted.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer window) -> gboolean {
            if (close_of(window) != nullptr) gtk_window_close(GTK_WINDOW(window));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(native_.window), &g_object_unref);
}

void WindowCloseGtk::destroy_window() {
    PERCH_ASSERT_UI_THREAD();
    gtk_widget_destroy(GTK_WIDGET(native_.window));
}

}  // namespace perch::gtk
