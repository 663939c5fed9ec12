#pragma once

// Ending the renderer process of a web view's main frame, for a page that
// stopped responding: WebView2 has no call for it, but it tells its processes
// and the frames each renderer runs, and an ended renderer is reported as a
// render process exit.

#include <windows.h>

#include <WebView2.h>

#include <functional>

namespace perch::win32 {

// Finds the renderer that runs the main frame of `environment`'s web view (the
// shell makes one web view per environment) and ends it. `done` gets true once
// it was ended (its exit is reported by the engine next), false when the
// engine cannot tell its processes or the process could not be ended; it is
// called later, on the UI thread, or not at all when the engine goes first.
void end_main_frame_renderer(ICoreWebView2Environment* environment, std::function<void(bool ended)> done);

}  // namespace perch::win32
