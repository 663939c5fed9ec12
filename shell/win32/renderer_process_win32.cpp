/*
 * Ends the renderer process that runs a web view's main frame, and no other. The frame's id is
 * read first; the environment is then asked for its processes, and its answer, which comes later
 * to a handler, is searched for the renderer whose frame list holds that id. The outcome goes to
 * `done`: false at once when the question cannot be put, otherwise from the handler. An answer
 * that `still_wanted` turns down ends nothing and leaves `done` uncalled.
 */
#include "shell/win32/renderer_process_win32.h"

#include <optional>

#include "shell/win32/com.h"

namespace perch::win32 {
namespace {

// The id the engine gives the main frame of `webview`; none before its first
// document (the engine answers 0 then) or on a runtime without frame ids.
std::optional<UINT32> main_frame_id(ICoreWebView2* webview) {
    Com<ICoreWebView2_20> described;
    UINT32 id = 0;
    if (webview == nullptr ||
        FAILED(webview->QueryInterface(IID_ICoreWebView2_20, reinterpret_cast<void**>(described.put()))) ||
        !described || FAILED(described->get_FrameId(&id)) || id == 0) {
        return std::nullopt;
    }
    return id;
}

// A list that cannot be read counts as not holding the frame, so a process is matched only on an
// id actually read from it.
bool runs_frame(ICoreWebView2ProcessExtendedInfo* process, UINT32 frame_id) {
    Com<ICoreWebView2FrameInfoCollection> frames;
    Com<ICoreWebView2FrameInfoCollectionIterator> each;
    if (FAILED(process->get_AssociatedFrameInfos(frames.put())) || !frames || FAILED(frames->GetIterator(each.put())) ||
        !each) {
        return false;
    }
    BOOL more = FALSE;
    while (SUCCEEDED(each->get_HasCurrent(&more)) && more) {
        Com<ICoreWebView2FrameInfo> frame;
        UINT32 id = 0;
        if (SUCCEEDED(each->GetCurrent(frame.put())) && frame) {
            // The id is read through a second interface; a frame that lacks it is passed over and
            // the walk goes on.
            const auto described = frame.as<ICoreWebView2FrameInfo2>(IID_ICoreWebView2FrameInfo2);
            if (described && SUCCEEDED(described->get_FrameId(&id)) && id == frame_id) return true;
        }
        // Without this return a failed step could leave the walk on the same frame for good.
        if (FAILED(each->MoveNext(&more))) return false;
    }
    return false;
}

// With frame id 7, a browser process, a renderer with frame 3 and a renderer with frames 5 and 7,
// the first two are skipped and the third's process id is returned.
std::optional<DWORD> renderer_of(ICoreWebView2ProcessExtendedInfoCollection* processes, UINT32 frame_id) {
    UINT count = 0;
    if (processes == nullptr || FAILED(processes->get_Count(&count))) return std::nullopt;
    for (UINT index = 0; index < count; ++index) {
        Com<ICoreWebView2ProcessExtendedInfo> process;
        Com<ICoreWebView2ProcessInfo> info;
        COREWEBVIEW2_PROCESS_KIND kind = COREWEBVIEW2_PROCESS_KIND_BROWSER;
        INT32 id = 0;
        // The order matters: each value is used only after the call that fills it succeeded, and
        // frames are walked for renderers only.
        if (FAILED(processes->GetValueAtIndex(index, process.put())) || !process ||
            FAILED(process->get_ProcessInfo(info.put())) || !info || FAILED(info->get_Kind(&kind)) ||
            kind != COREWEBVIEW2_PROCESS_KIND_RENDERER || !runs_frame(process.get(), frame_id) ||
            FAILED(info->get_ProcessId(&id)) || id <= 0) {
            continue;
        }
        return static_cast<DWORD>(id);
    }
    return std::nullopt;
}

// True means the termination was accepted; the process may still be on its way out when this
// returns.
bool end_process(DWORD id) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (process == nullptr) return false;
    const bool ended = TerminateProcess(process, 1) != FALSE;
    CloseHandle(process);
    return ended;
}

}  // namespace

void end_main_frame_renderer(ICoreWebView2Environment* environment, ICoreWebView2* webview,
                             std::function<bool()> still_wanted, std::function<void(bool ended)> done) {
    const std::optional<UINT32> frame = main_frame_id(webview);
    Com<ICoreWebView2Environment13> listing;
    if (!frame || environment == nullptr ||
        FAILED(environment->QueryInterface(IID_ICoreWebView2Environment13, reinterpret_cast<void**>(listing.put()))) ||
        !listing) {
        done(false);
        return;
    }
    const HRESULT asked = listing->GetProcessExtendedInfos(
        Handler<ICoreWebView2GetProcessExtendedInfosCompletedHandler, HRESULT,
                ICoreWebView2ProcessExtendedInfoCollection*>::
            make(IID_ICoreWebView2GetProcessExtendedInfosCompletedHandler,
                 [still_wanted, done, frame_id = *frame](HRESULT result,
                                                         ICoreWebView2ProcessExtendedInfoCollection* processes) {
                     // Asked before anything is ended, since the caller's wait may be over by the
                     // time the list arrives.
                     if (!still_wanted()) return S_OK;
                     const std::optional<DWORD> renderer =
                         SUCCEEDED(result) ? renderer_of(processes, frame_id) : std::nullopt;
                     done(renderer && end_process(*renderer));
                     return S_OK;
                 })
                .get());
    if (FAILED(asked)) done(false);
}

}  // namespace perch::win32
