#pragma once

// The UI-thread rule, checked. The windows, web views, menus and the tables
// the shell keeps about them belong to one thread, the UI thread, which runs
// the event loop; a method for that thread only starts with
// PERCH_ASSERT_UI_THREAD().
//
// Two forms of this header's functions exist (shell/base/ui_thread.cpp), and
// each program links one (cmake/ui_thread_checks.cmake): in the test programs
// a call from another thread ends the program at once with a message naming
// the method; in the shipped program they do nothing, and link-time
// optimisation removes them with every call to them.

namespace perch {

// The calling thread becomes the UI thread. Until one is bound, the UI thread
// is the one that started the program.
void bind_ui_thread();

// Ends the program with a message naming `method`, unless called on the UI thread.
void check_ui_thread(const char* method);

}  // namespace perch

#define PERCH_ASSERT_UI_THREAD() ::perch::check_ui_thread(__PRETTY_FUNCTION__)
