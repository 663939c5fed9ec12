#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <stdexcept>
#include <string>

#include "shell/gtk/gobject_ptr_gtk.h"
#include "shell/gtk/signal_gtk.h"

namespace perch::gtk {
namespace {

// An object whose references the test counts: a weak reference tells when it goes.
struct Watched {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    bool gone = false;
    Watched() {
        g_object_weak_ref(
            object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &gone);
    }
    guint refs() const { return G_OBJECT(object)->ref_count; }
};

TEST(GObjectPtr, AdoptedReferenceGoesBackOnceAndMovesWithTheHolder) {
    Watched watched;
    {
        auto held = GObjectPtr<GObject>::adopt(watched.object);
        GObjectPtr<GObject> moved = std::move(held);
        EXPECT_EQ(held.get(), nullptr);
        EXPECT_EQ(watched.refs(), 1u);
        GObjectPtr<GObject> assigned;
        assigned = std::move(moved);
        EXPECT_EQ(watched.refs(), 1u);
        EXPECT_FALSE(watched.gone);
    }
    EXPECT_TRUE(watched.gone);
}

TEST(GObjectPtr, AddedReferenceLeavesTheOwnersReference) {
    Watched watched;
    {
        auto held = GObjectPtr<GObject>::add_ref(watched.object);
        EXPECT_EQ(watched.refs(), 2u);
    }
    EXPECT_EQ(watched.refs(), 1u);
    GObject* released = GObjectPtr<GObject>::add_ref(watched.object).release();
    EXPECT_EQ(watched.refs(), 2u);
    g_object_unref(released);
    g_object_unref(watched.object);
    EXPECT_TRUE(watched.gone);
}

TEST(OwnedError, OutParameterIsEmptyForEachCallAndFreedAtTheEnd) {
    OwnedError error;
    OwnedText contents;
    EXPECT_FALSE(g_file_get_contents("/nonexistent/kestro", contents.out(), nullptr, error.out()));
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error.message()).find("kestro"), std::string::npos);
    // A second call must find no error left from the first (GLib warns and drops the new one otherwise).
    EXPECT_FALSE(g_file_get_contents("/nonexistent/other", contents.out(), nullptr, error.out()));
    EXPECT_NE(std::string(error.message()).find("other"), std::string::npos);
    EXPECT_EQ(std::string(OwnedError().message()), "");
}

TEST(OwnedText, HoldsWhatAnOutParameterReturns) {
    OwnedText text;
    ASSERT_TRUE(g_file_get_contents("/proc/self/comm", text.out(), nullptr, nullptr));
    EXPECT_TRUE(text);
    OwnedText moved = std::move(text);
    EXPECT_FALSE(text);
    EXPECT_NE(moved.get(), nullptr);
}

struct Counter {
    int calls = 0;
    bool fail = false;
};

void on_value_changed(GtkAdjustment*, Counter* counter) {
    ++counter->calls;
    if (counter->fail) throw std::runtime_error("counter broke");
}

void on_notify_value(GObject*, GParamSpec* property, Counter* counter) {
    if (std::string(g_param_spec_get_name(property)) == "value") ++counter->calls;
}

void one_parameter_too_many(GtkAdjustment*, GParamSpec*, Counter*) {}

gboolean returns_a_value(GtkAdjustment*, Counter*) { return TRUE; }

TEST(ConnectSignal, HandlerGetsItsTypedDataForEachEmission) {
    auto adjustment = GObjectPtr<GtkAdjustment>::adopt(g_object_ref_sink(gtk_adjustment_new(0, 0, 10, 1, 1, 0)));
    Counter changed;
    Counter notified;
    EXPECT_NE(connect_signal<&on_value_changed>(adjustment.get(), "value-changed", &changed), 0u);
    EXPECT_NE(connect_signal<&on_notify_value>(adjustment.get(), "notify::value", &notified), 0u);
    gtk_adjustment_set_value(adjustment.get(), 3);
    gtk_adjustment_set_value(adjustment.get(), 4);
    EXPECT_EQ(changed.calls, 2);
    EXPECT_EQ(notified.calls, 2);
}

TEST(ConnectSignal, ThrowingHandlerIsReportedAndEmissionGoesOn) {
    auto adjustment = GObjectPtr<GtkAdjustment>::adopt(g_object_ref_sink(gtk_adjustment_new(0, 0, 10, 1, 1, 0)));
    Counter failing{0, true};
    Counter after;
    connect_signal<&on_value_changed>(adjustment.get(), "value-changed", &failing);
    connect_signal<&on_value_changed>(adjustment.get(), "value-changed", &after);
    testing::internal::CaptureStderr();
    gtk_adjustment_set_value(adjustment.get(), 5);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failing.calls, 1);
    EXPECT_EQ(after.calls, 1);
    EXPECT_NE(written.find("[perch] the \"value-changed\" signal failed: counter broke"), std::string::npos) << written;
}

TEST(ConnectSignal, HandlerThatDoesNotFitItsSignalIsNotConnected) {
    auto adjustment = GObjectPtr<GtkAdjustment>::adopt(g_object_ref_sink(gtk_adjustment_new(0, 0, 10, 1, 1, 0)));
    Counter counter;
    testing::internal::CaptureStderr();
    EXPECT_EQ(connect_signal<&one_parameter_too_many>(adjustment.get(), "value-changed", &counter), 0u);
    EXPECT_EQ(connect_signal<&returns_a_value>(adjustment.get(), "value-changed", &counter), 0u);
    EXPECT_EQ(connect_signal<&on_value_changed>(adjustment.get(), "no-such-signal", &counter), 0u);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("a handler for \"value-changed\" does not fit its signal"), std::string::npos) << written;
    EXPECT_NE(written.find("no signal \"no-such-signal\""), std::string::npos) << written;
}

}  // namespace
}  // namespace perch::gtk
