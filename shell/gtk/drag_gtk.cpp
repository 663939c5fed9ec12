/*
 * Turns GTK's drag signals on a web view into enter, over, leave and drop events for drags that
 * start in another program, and keeps those drags from the page. One DragState per web view ties
 * the handlers together: motion records where the drag is, leave only schedules its report, and
 * drop asks for the data, whose arrival produces the drop event. Drags that start in a widget of
 * this program pass through untouched.
 */
#include "shell/gtk/backend_gtk.h"
#include "shell/gtk/gobject_ptr_gtk.h"
#include "shell/gtk/signal_gtk.h"

namespace perch::gtk {
namespace {

// Per web view: where an outside drag is, and whether it is inside.
struct DragState {
    BackendEvents* events;
    bool inside = false;
    double x = 0, y = 0;
    guint pending_leave = 0;  // GTK sends drag-leave just before drag-drop; a drop cancels it
};

// GTK knows a source widget only for a drag begun in this process, so null means another program.
bool from_outside(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

// The drag is (still) over the view at x, y: a leave GTK announced just before is void.
void track(DragState& state, gint x, gint y) {
    // The id must go back to zero with the source: on_leave takes a nonzero id for a leave still
    // waiting and would report no further one.
    if (state.pending_leave != 0) {
        g_source_remove(state.pending_leave);
        state.pending_leave = 0;
    }
    state.x = x;
    state.y = y;
}

void report(GtkWidget* widget, DragState& state, DragEvent::Kind kind, std::vector<std::string> paths = {}) {
    run_guarded("a file drag", [&] {
        state.events->on_external_drag(window_id_of(widget), DragEvent{kind, state.x, state.y, std::move(paths)});
    });
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, DragState* data) {
    if (!from_outside(context)) return FALSE;  // a drag inside the page: the engine's own business
    auto& state = *data;
    track(state, x, y);
    // The first motion of a visit is an enter and later ones are over, so motions at (5, 5) and
    // (6, 5) give enter, then over.
    report(widget, state, state.inside ? DragEvent::Kind::over : DragEvent::Kind::enter);
    state.inside = true;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;  // handled: the engine, and so the page, never sees it
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, DragState* data) {
    if (!from_outside(context)) return;
    auto& state = *data;
    // At most one leave waits per view, and a leave with no motion before it reports nothing.
    if (!state.inside || state.pending_leave != 0) return;
    struct Pending {
        GtkWidget* widget;
        DragState* state;
    };
    // Runs from the main loop, not here, so that a drag-drop right behind this signal can still
    // remove it in track. Default priority keeps it ahead of ordinary idle work.
    state.pending_leave = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer pending_data) -> gboolean {
            auto* pending = static_cast<Pending*>(pending_data);
            // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first and nobody
            // removes it a second time.
            pending->state->pending_leave = 0;
            pending->state->inside = false;
            report(pending->widget, *pending->state, DragEvent::Kind::leave);
            return G_SOURCE_REMOVE;
        },
        new Pending{widget, &state}, [](gpointer pending_data) { delete static_cast<Pending*>(pending_data); });
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, DragState* data) {
    if (!from_outside(context)) return FALSE;
    auto& state = *data;
    track(state, x, y);
    // The data comes later, in on_data, which reports the drop and finishes the drag.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             DragState* data) {
    if (!from_outside(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");  // keep the engine from dropping it on the page
    auto& state = *data;
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = uris; *uri != nullptr; ++uri) {
            if (const OwnedText path(g_filename_from_uri(*uri, nullptr, nullptr)); path) paths.emplace_back(path.get());
        }
        g_strfreev(uris);
    }
    state.inside = false;
    report(widget, state, DragEvent::Kind::drop, std::move(paths));
    gtk_drag_finish(context, TRUE, FALSE, time);
}

}  // namespace

void watch_external_drags(WebKitWebView* webview, BackendEvents& events) {
    auto* state = new DragState{&events};
    // The state lives as long as the web view. A waiting leave holds plain pointers to both, so it
    // is removed before the state is deleted.
    g_object_set_data_full(G_OBJECT(webview), "perch-drag-state", state, [](gpointer data) {
        auto* dropped = static_cast<DragState*>(data);
        if (dropped->pending_leave != 0) g_source_remove(dropped->pending_leave);
        delete dropped;
    });
    connect_signal<&on_motion>(webview, "drag-motion", state);
    connect_signal<&on_leave>(webview, "drag-leave", state);
    connect_signal<&on_drop>(webview, "drag-drop", state);
    connect_signal<&on_data>(webview, "drag-data-received", state);
}

}  // namespace perch::gtk
