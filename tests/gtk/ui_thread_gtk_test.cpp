#include <gtest/gtest.h>

#include <thread>

#include "shell/gtk/backend_gtk.h"

namespace perch::gtk {
namespace {

// The backend's methods for the UI thread check it in every test build: one
// called on another thread ends the program at once, naming the method.
TEST(GtkBackendDeathTest, AMethodForTheUiThreadCalledOnAnotherEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GtkBackend backend;
    EXPECT_DEATH(std::thread([&] { backend.monitors_on_ui_thread(); }).join(),
                 "UI thread only: .*GtkBackend::monitors_on_ui_thread.* was called on another thread");
}

}  // namespace
}  // namespace perch::gtk
