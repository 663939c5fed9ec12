/*
 * Checks, on a virtual X display, that perch::gtk::block_pinch_zoom keeps a touchpad pinch given
 * to a window from reaching a zoom gesture on its child. The fixture connects GTK once for the
 * suite and builds a fresh window, child and gesture for each case. Made-up pinch events go
 * straight into GTK's dispatch, and the gesture's signal handler counts the scale changes that get
 * through. One case expects a count above zero without the guard, the other exactly zero with it.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "shell/gtk/backend_gtk.h"
#include "tests/support/x_server.h"

namespace {

// A window with one child that zooms on a pinch the way WebKitGTK's web view
// does (a zoom gesture in the bubble phase), fed synthetic touchpad pinches.
class PinchGuard : public ::testing::Test {
protected:
    // GTK connects once per process, so one display serves every case.
    static void SetUpTestSuite() {
        display_ = new kestro::testing::VirtualDisplay();
        if (display_->ok()) g_setenv("DISPLAY", display_->name().c_str(), TRUE);
        // DISPLAY has to be set before this call, which reads it to connect; with no display the
        // && skips GTK altogether and SetUp fails each case.
        gtk_ready_ = display_->ok() && gtk_init_check(nullptr, nullptr);
    }

    // GTK makes no call after the last case, so the display can go before the process ends.
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(gtk_ready_) << "no display for GTK";
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        child_ = gtk_drawing_area_new();
        gtk_widget_add_events(child_, GDK_TOUCHPAD_GESTURE_MASK);
        gtk_container_add(GTK_CONTAINER(window_), child_);
        gtk_window_set_default_size(window_, 200, 200);
        child_zoom_ = gtk_gesture_zoom_new(child_);
        g_signal_connect(child_zoom_, "scale-changed",
                         G_CALLBACK(+[](GtkGestureZoom*, gdouble, gpointer zooms) { ++*static_cast<int*>(zooms); }),
                         &zooms_);
    }

    void TearDown() override {
        // TearDown also runs when SetUp stops at its assertion, so both pointers may still be
        // null. The gesture is this fixture's own reference, while GTK holds the toplevel until it
        // is destroyed.
        if (child_zoom_ != nullptr) g_object_unref(child_zoom_);
        if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
    }

    void pinch() {
        // Showing the window realizes the child; before that it has no GdkWindow to put in the
        // events.
        gtk_widget_show_all(GTK_WIDGET(window_));
        while (gtk_events_pending()) gtk_main_iteration();
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        const GdkTouchpadGesturePhase phases[] = {GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE,
                                                  GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, GDK_TOUCHPAD_GESTURE_PHASE_END};
        double scale = 1.0;
        for (const GdkTouchpadGesturePhase phase : phases) {
            GdkEvent* event = gdk_event_new(GDK_TOUCHPAD_PINCH);
            // gdk_event_free drops a reference to the event's window, so each event needs one of
            // its own.
            event->touchpad_pinch.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(child_)));
            event->touchpad_pinch.phase = static_cast<gint8>(phase);
            event->touchpad_pinch.n_fingers = 2;
            event->touchpad_pinch.x = 100;
            event->touchpad_pinch.y = 100;
            event->touchpad_pinch.scale = scale;
            event->touchpad_pinch.time = GDK_CURRENT_TIME;
            gdk_event_set_device(event, pointer);
            gdk_event_set_source_device(event, pointer);
            gtk_main_do_event(event);
            gdk_event_free(event);
            // The four events carry scales 1.0, 1.5, 2.0 and 2.5, so both updates differ from the
            // starting scale.
            scale += 0.5;
        }
        while (gtk_events_pending()) gtk_main_iteration();
    }

    static inline kestro::testing::VirtualDisplay* display_ = nullptr;
    static inline bool gtk_ready_ = false;
    GtkWindow* window_ = nullptr;
    GtkWidget* child_ = nullptr;
    GtkGesture* child_zoom_ = nullptr;
    int zooms_ = 0;
};

TEST_F(PinchGuard, WithoutItThePinchReachesTheChild) {
    pinch();
    EXPECT_GT(zooms_, 0) << "the synthetic pinch does not drive a zoom gesture; the guarded case proves nothing";
}

TEST_F(PinchGuard, WithItThePinchNeverReachesTheChild) {
    perch::gtk::block_pinch_zoom(window_);
    pinch();
    EXPECT_EQ(zooms_, 0);
}

}  // namespace
