#include "shell/base/ui_thread.h"

#ifdef PERCH_UI_THREAD_CHECKS

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace perch {
namespace {

// Initialised before main runs, on the thread that started the program.
std::atomic<std::thread::id> g_ui_thread{std::this_thread::get_id()};

}  // namespace

void bind_ui_thread() { g_ui_thread = std::this_thread::get_id(); }

void check_ui_thread(const char* method) {
    if (std::this_thread::get_id() == g_ui_thread.load()) return;
    std::fprintf(stderr, "UI thread only: %s was called on another thread\n", method);
    std::fflush(stderr);
    std::abort();
}

}  // namespace perch

#else

namespace perch {

void bind_ui_thread() {}

void check_ui_thread(const char*) {}

}  // namespace perch

#endif
