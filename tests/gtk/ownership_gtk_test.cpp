/*
 * Counts references, calls and deletions around the GTK shell's holders and connect_signal, so
 * that a leak or a second release shows as a wrong number. Watched gives the holder tests a bare
 * GObject with a readable count and a flag set when it goes. The signal tests connect handlers to
 * a GtkAdjustment, change its value to make it emit, and then read Counter or Tally and the
 * captured stderr. Tally lives outside Owned because a connection deletes its Owned while the test
 * still has to read the outcome.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "shell/gtk/gobject_ptr_gtk.h"
#include "shell/gtk/signal_gtk.h"

namespace perch::gtk {
namespace {

// An object whose references the test counts: a weak reference tells when it goes.
struct Watched {
    // Starts with one ordinary reference, which this struct does not give back: each test has to
    // adopt it or unref it.
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    bool gone = false;
    Watched() {
        // A weak reference leaves ref_count alone, so it does not disturb the numbers under test.
        // GLib keeps the address of gone, so a Watched must stay where it is until its object is
        // finalized.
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
        // A moved-from holder must be empty, or both holders would give back the same single
        // reference.
        EXPECT_EQ(held.get(), nullptr);
        EXPECT_EQ(watched.refs(), 1u);
        GObjectPtr<GObject> assigned;
        assigned = std::move(moved);
        // Still 1 after a move construction and a move assignment: neither may add a reference or
        // drop one.
        EXPECT_EQ(watched.refs(), 1u);
        EXPECT_FALSE(watched.gone);
    }
    EXPECT_TRUE(watched.gone);
}

TEST(GObjectPtr, AddedReferenceLeavesTheOwnersReference) {
    Watched watched;
    {
        // The count is 2 while held lives, one for Watched and one for the holder, and falls back
        // to 1 when the block ends.
        auto held = GObjectPtr<GObject>::add_ref(watched.object);
        EXPECT_EQ(watched.refs(), 2u);
    }
    EXPECT_EQ(watched.refs(), 1u);
    // The temporary holder dies at the end of this statement, yet the count stays at 2, because
    // release() hands its reference to the caller. That is why two unrefs follow, one for released
    // and one for the reference Watched began with.
    GObject* released = GObjectPtr<GObject>::add_ref(watched.object).release();
    EXPECT_EQ(watched.refs(), 2u);
    g_object_unref(released);
    g_object_unref(watched.object);
    EXPECT_TRUE(watched.gone);
}

TEST(OwnedError, OutParameterIsEmptyForEachCallAndFreedAtTheEnd) {
    OwnedError error;
    OwnedText contents;
    // The missing path makes the call fail, and GLib then puts the file name into the error's
    // message, which is what the searches for "kestro" and "other" rely on.
    EXPECT_FALSE(g_file_get_contents("/nonexistent/kestro", contents.out(), nullptr, error.out()));
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error.message()).find("kestro"), std::string::npos);
    // A second call must find no error left from the first (GLib warns and drops the new one otherwise).
    EXPECT_FALSE(g_file_get_contents("/nonexistent/other", contents.out(), nullptr, error.out()));
    EXPECT_NE(std::string(error.message()).find("other"), std::string::npos);
    // With no error held the message is an empty string and not null, so a caller can build a
    // std::string from it without a check.
    EXPECT_EQ(std::string(OwnedError().message()), "");
}

TEST(OwnedText, HoldsWhatAnOutParameterReturns) {
    OwnedText text;
    // On Linux this file holds the name of the running process, so the test needs no file of its
    // own. GLib accepts null for the length and the error.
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

// Counts before it throws, so a call that fails is counted too.
void on_value_changed(GtkAdjustment*, Counter* counter) {
    ++counter->calls;
    if (counter->fail) throw std::runtime_error("counter broke");
}

// A notify signal passes the changed property's GParamSpec between the instance and the data. The
// name check keeps other properties out of the count.
void on_notify_value(GObject*, GParamSpec* property, Counter* counter) {
    if (std::string(g_param_spec_get_name(property)) == "value") ++counter->calls;
}

// "value-changed" passes nothing between the instance and the data, so the middle parameter here
// makes the handler unfit.
void one_parameter_too_many(GtkAdjustment*, GParamSpec*, Counter*) {}

// Its parameters fit "value-changed", but that signal returns nothing, so the return type alone is
// the mismatch.
gboolean returns_a_value(GtkAdjustment*, Counter*) { return TRUE; }

TEST(ConnectSignal, HandlerGetsItsTypedDataForEachEmission) {
    // A new adjustment has a floating reference. g_object_ref_sink turns it into an ordinary one,
    // which adopt takes over without adding another.
    auto adjustment = GObjectPtr<GtkAdjustment>::adopt(g_object_ref_sink(gtk_adjustment_new(0, 0, 10, 1, 1, 0)));
    Counter changed;
    Counter notified;
    EXPECT_NE(connect_signal<&on_value_changed>(adjustment.get(), "value-changed", &changed), 0u);
    EXPECT_NE(connect_signal<&on_notify_value>(adjustment.get(), "notify::value", &notified), 0u);
    // GTK emits only when the value really changes: 0 to 3 and 3 to 4 give two emissions, both
    // within the range 0 to 10.
    gtk_adjustment_set_value(adjustment.get(), 3);
    gtk_adjustment_set_value(adjustment.get(), 4);
    EXPECT_EQ(changed.calls, 2);
    EXPECT_EQ(notified.calls, 2);
}

TEST(ConnectSignal, ThrowingHandlerIsReportedAndEmissionGoesOn) {
    auto adjustment = GObjectPtr<GtkAdjustment>::adopt(g_object_ref_sink(gtk_adjustment_new(0, 0, 10, 1, 1, 0)));
    Counter failing{0, true};
    Counter after;
    // Handlers run in the order they were connected. The failing one must come first, or the
    // second count would not show that the emission went on after the exception.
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
    // This handler would fit "value-changed"; only the missing signal name stands in its way, so
    // it tests a different refusal from the two above.
    EXPECT_EQ(connect_signal<&on_value_changed>(adjustment.get(), "no-such-signal", &counter), 0u);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("a handler for \"value-changed\" does not fit its signal"), std::string::npos) << written;
    EXPECT_NE(written.find("no signal \"no-such-signal\""), std::string::npos) << written;
}

// Data a connection owns; it counts its deletions where the test can still read them.
struct Tally {
    int calls = 0;
    int deleted = 0;
    // Holds the deletion count seen just after a handler disconnected itself. It starts at -1 so
    // that "never got there" differs from 0, "not deleted yet".
    int deleted_while_running = -1;
};

// Data handed over to a connection, which has to delete it exactly once. Copying is forbidden so
// that one object adds one to the tally. The Tally it points to must outlive it, since the
// destructor writes there.
struct Owned {
    explicit Owned(Tally* counted, bool fails = false, bool disconnects_itself = false)
        : tally(counted),
          fail(fails),
          disconnect_itself(disconnects_itself) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { ++tally->deleted; }

    Tally* tally;
    bool fail;
    bool disconnect_itself;
    gulong id = 0;
};

void on_owned_value_changed(GtkAdjustment* adjustment, Owned* owned) {
    // Taken out of owned first, so that nothing after the disconnect has to read data the
    // connection may let go of.
    Tally* tally = owned->tally;
    ++tally->calls;
    if (owned->disconnect_itself) {
        // GLib holds a reference to the closure while it is being invoked, so the data must
        // survive this call and be deleted once the handler has returned.
        g_signal_handler_disconnect(adjustment, owned->id);
        tally->deleted_while_running = tally->deleted;
        return;
    }
    if (owned->fail) throw std::runtime_error("owned data's handler broke");
}

void owned_one_parameter_too_many(GtkAdjustment*, GParamSpec*, Owned*) {}

TEST(ConnectSignalOwningData, DataIsDeletedOnceWhicheverWayTheConnectionEnds) {
    using Adjustment = GObjectPtr<GtkAdjustment>;
    const struct {
        const char* name;
        bool fail;
        bool disconnect_itself;
        // Ends the connection from outside. It is not called for the case that disconnects itself,
        // whose connection is already over by then.
        void (*end)(Adjustment& adjustment, gulong id);
    } cases[] = {
        {"disconnected by its id", false, false,
         [](Adjustment& adjustment, gulong id) { g_signal_handler_disconnect(adjustment.get(), id); }},
        {"instance finalized", false, false, [](Adjustment& adjustment, gulong) { adjustment.reset(); }},
        {"handler disconnects itself while it runs", false, true, [](Adjustment&, gulong) {}},
        {"handler throws, then the instance is finalized", true, false,
         [](Adjustment& adjustment, gulong) { adjustment.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto adjustment = Adjustment::adopt(g_object_ref_sink(gtk_adjustment_new(0, 0, 10, 1, 1, 0)));
        Tally tally;
        Counter after;
        auto owned = std::make_unique<Owned>(&tally, c.fail, c.disconnect_itself);
        // The unique_ptr is moved into the connection, so this plain pointer is how the test
        // reaches the data to store the id. It may be used only while the connection lives.
        Owned* data = owned.get();
        data->id = connect_signal<&on_owned_value_changed>(adjustment.get(), "value-changed", std::move(owned));
        ASSERT_NE(data->id, 0u);
        connect_signal<&on_value_changed>(adjustment.get(), "value-changed", &after);

        testing::internal::CaptureStderr();
        // Two emissions: a handler that disconnects itself must see just the first, the others
        // both, and the plain handler behind them must be reached each time.
        gtk_adjustment_set_value(adjustment.get(), 1);
        gtk_adjustment_set_value(adjustment.get(), 2);
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(after.calls, 2) << "the emission goes on past the owning handler";
        if (c.fail) {
            EXPECT_NE(written.find("[perch] the \"value-changed\" signal failed: owned data's handler broke"),
                      std::string::npos)
                << written;
        }
        if (c.disconnect_itself) {
            EXPECT_EQ(tally.calls, 1);
            EXPECT_EQ(tally.deleted_while_running, 0) << "deleted under the running handler";
        } else {
            EXPECT_EQ(tally.calls, 2);
            // A throwing handler stays connected and keeps its data; only c.end may bring the
            // count to 1.
            EXPECT_EQ(tally.deleted, 0);
            c.end(adjustment, data->id);
        }
        EXPECT_EQ(tally.deleted, 1);
        // Finalizes the adjustment if c.end has not done so already. The count must stay at 1, as
        // a second deletion would make it 2.
        adjustment.reset();
        EXPECT_EQ(tally.deleted, 1);
    }
}

TEST(ConnectSignalOwningData, DataOfAHandlerThatDoesNotFitIsDeletedAtOnce) {
    auto adjustment = GObjectPtr<GtkAdjustment>::adopt(g_object_ref_sink(gtk_adjustment_new(0, 0, 10, 1, 1, 0)));
    Tally tally;
    testing::internal::CaptureStderr();
    EXPECT_EQ(connect_signal<&owned_one_parameter_too_many>(adjustment.get(), "value-changed",
                                                            std::make_unique<Owned>(&tally)),
              0u);
    EXPECT_EQ(
        connect_signal<&on_owned_value_changed>(adjustment.get(), "no-such-signal", std::make_unique<Owned>(&tally)),
        0u);
    // Ends the capture and drops the text; the wording of these reports is checked in the test for
    // data that is not owned.
    testing::internal::GetCapturedStderr();
    // One for each refused connection. The caller has moved its pointer away and gets 0 back, so
    // nobody else could delete the data.
    EXPECT_EQ(tally.deleted, 2);
    gtk_adjustment_set_value(adjustment.get(), 1);
    EXPECT_EQ(tally.calls, 0);
}

}  // namespace
}  // namespace perch::gtk
