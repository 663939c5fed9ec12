#pragma once

// Ending the renderer process of a web view's main frame, for a page that
// stopped responding: WebView2 has no call for it, but it tells its processes
// and the frames each renderer runs, and an ended renderer is reported as a
// render process exit.

#include <windows.h>

#include <WebView2.h>

#include <functional>

namespace perch::win32 {

// Finds the renderer whose frames include `webview`'s main frame (environments
// of one profile share their browser process, which lists the renderers of
// every web view in it) and ends it. `done` gets true once it was ended (its
// exit is reported by the engine next), false when the engine cannot tell
// which renderer runs the main frame (a runtime without frame ids or process
// lists, a main frame in no renderer's list) or the process could not be
// ended; it is called now or later, on the UI thread, or not at all when the
// engine goes first. `still_wanted` is asked when the list comes: the main
// frame keeps its id in the renderer the engine makes after an end, so once
// the first has gone meanwhile (or the wait for it is over) nothing is ended
// and `done` is not called.
void end_main_frame_renderer(ICoreWebView2Environment* environment, ICoreWebView2* webview,
                             std::function<bool()> still_wanted, std::function<void(bool ended)> done);

}  // namespace perch::win32
