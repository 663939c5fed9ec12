#include "shell/gtk/backend_gtk.h"
#include "shell/gtk/signal_gtk.h"

namespace perch::gtk {
namespace {

void claim(GtkGesture* gesture, GdkEventSequence*, GtkWindow*) {
    gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
}

}  // namespace

// WebKitGTK zooms the page on a pinch (touchpad or two fingers) and has no
// setting against it. A zoom gesture on the window, in the capture phase,
// claims every pinch before the web view below it sees one.
void block_pinch_zoom(GtkWindow* window) {
    GtkGesture* guard = gtk_gesture_zoom_new(GTK_WIDGET(window));
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(guard), GTK_PHASE_CAPTURE);
    connect_signal<&claim>(guard, "begin", window);
    // The widget does not own its gestures in GTK 3: the window keeps this one.
    g_object_set_data_full(G_OBJECT(window), "perch-pinch-guard", guard, g_object_unref);
}

}  // namespace perch::gtk
