#include <gtest/gtest.h>

#include <thread>

#include "shell/win32/backend_win32.h"

namespace {

// The backend's methods for the UI thread check it in every test build: one
// called on another thread ends the program at once, naming the method.
TEST(Win32BackendDeathTest, AMethodForTheUiThreadCalledOnAnotherEndsTheProgram) {
    perch::win32::Win32Backend backend;
    EXPECT_DEATH(std::thread([&] { backend.monitors_on_ui_thread(); }).join(),
                 "UI thread only: .*Win32Backend::monitors_on_ui_thread.* was called on another thread");
}

}  // namespace
