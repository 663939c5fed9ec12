// The engine's processes as GetProcessExtendedInfos tells them: the browser
// process and the renderer of each web view's main frame. Environments of one
// user data folder share their browser process, so the list of either holds
// the renderers of both, each with the id of the frame it runs. A renderer is
// a real process (a rundll32 that waits for ever on an export of this
// library), so the shell ends it as it would end the engine's, with
// TerminateProcess; once it has gone the engine reports RENDER_PROCESS_EXITED
// to the web view whose renderer it was.
#include <thread>
#include <utility>

#include "object.h"

extern "C" void CALLBACK standin_renderer(HWND, HINSTANCE, LPSTR, int) { Sleep(INFINITE); }

namespace standin {
namespace {

// ICoreWebView2ProcessInfo.
struct ProcessInfo : ObjectBase {
    UINT32 id = 0;
    COREWEBVIEW2_PROCESS_KIND kind = COREWEBVIEW2_PROCESS_KIND_BROWSER;
};

HRESULT STDMETHODCALLTYPE info_id(ICoreWebView2ProcessInfo* self, INT32* id) {
    auto* info = self_of<ProcessInfo>(self);
    enter("ICoreWebView2ProcessInfo::get_ProcessId");
    if (id == nullptr) return E_POINTER;
    *id = static_cast<INT32>(info->id);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE info_kind(ICoreWebView2ProcessInfo* self, COREWEBVIEW2_PROCESS_KIND* kind) {
    auto* info = self_of<ProcessInfo>(self);
    enter("ICoreWebView2ProcessInfo::get_Kind");
    if (kind == nullptr) return E_POINTER;
    *kind = info->kind;
    return S_OK;
}

// The table is a function-local static: built on the first call and alive to the end of the
// program, which it must be, as objects keep only a pointer to it. Slots not set by name answer
// E_NOTIMPL. The other vtable functions here follow the same pattern.
const ICoreWebView2ProcessInfoVtbl* info_vtable() {
    static const ICoreWebView2ProcessInfoVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2ProcessInfoVtbl>();
        t.get_ProcessId = &info_id;
        t.get_Kind = &info_kind;
        return t;
    }();
    return &table;
}

// ICoreWebView2FrameInfo2: a frame running in a renderer.
struct FrameInfo : ObjectBase {
    // Stays at its default, since process_list sets only the id and the source.
    COREWEBVIEW2_FRAME_KIND kind = COREWEBVIEW2_FRAME_KIND_MAIN_FRAME;
    UINT32 id = 0;
    std::wstring source;
};

HRESULT STDMETHODCALLTYPE frame_id(ICoreWebView2FrameInfo2* self, UINT32* id) {
    enter("ICoreWebView2FrameInfo2::get_FrameId");
    if (id == nullptr) return E_POINTER;
    *id = self_of<FrameInfo>(self)->id;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE frame_kind(ICoreWebView2FrameInfo2* self, COREWEBVIEW2_FRAME_KIND* kind) {
    enter("ICoreWebView2FrameInfo2::get_FrameKind");
    if (kind == nullptr) return E_POINTER;
    *kind = self_of<FrameInfo>(self)->kind;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE frame_source(ICoreWebView2FrameInfo2* self, LPWSTR* source) {
    enter("ICoreWebView2FrameInfo::get_Source");
    if (source == nullptr) return E_POINTER;
    *source = hand_out(self_of<FrameInfo>(self)->source);
    return S_OK;
}

const ICoreWebView2FrameInfo2Vtbl* frame_vtable() {
    static const ICoreWebView2FrameInfo2Vtbl table = [] {
        // ICoreWebView2FrameInfo2 derives from ICoreWebView2FrameInfo, so this table begins with
        // the base interface's slots and one object can answer for both. iterator_current relies
        // on that when it hands a frame out as the base interface.
        auto t = vtable_with_defaults<ICoreWebView2FrameInfo2Vtbl>();
        t.get_FrameKind = &frame_kind;
        t.get_FrameId = &frame_id;
        t.get_Source = &frame_source;
        return t;
    }();
    return &table;
}

// ICoreWebView2FrameInfoCollection and its iterator.
struct Frames : ObjectBase {
    // One struct serves as the collection and as its iterator, which differ only in their vtable.
    // Each entry stands for one reference, given back by release_all.
    std::vector<ObjectBase*> items;
    std::size_t at = 0;  // the iterator's position
};

void release_all(std::vector<ObjectBase*>& objects) {
    for (ObjectBase* object : objects) release(object);
    objects.clear();
}

HRESULT STDMETHODCALLTYPE iterator_has_current(ICoreWebView2FrameInfoCollectionIterator* self, BOOL* has) {
    enter("ICoreWebView2FrameInfoCollectionIterator::get_HasCurrent");
    if (has == nullptr) return E_POINTER;
    auto* frames = self_of<Frames>(self);
    *has = frames->at < frames->items.size() ? TRUE : FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE iterator_current(ICoreWebView2FrameInfoCollectionIterator* self,
                                           ICoreWebView2FrameInfo** out) {
    enter("ICoreWebView2FrameInfoCollectionIterator::GetCurrent");
    if (out == nullptr) return E_POINTER;
    auto* frames = self_of<Frames>(self);
    if (frames->at >= frames->items.size()) return E_INVALIDARG;
    // The caller gets a reference of its own, so the frame can outlive the iterator it came from.
    add_ref(frames->items[frames->at]);
    *out = reinterpret_cast<ICoreWebView2FrameInfo*>(frames->items[frames->at]);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE iterator_next(ICoreWebView2FrameInfoCollectionIterator* self, BOOL* has) {
    enter("ICoreWebView2FrameInfoCollectionIterator::MoveNext");
    if (has == nullptr) return E_POINTER;
    auto* frames = self_of<Frames>(self);
    // The position stops at items.size(), which means past the last frame. With one frame, the
    // first call moves it from 0 to 1 and answers FALSE; further calls leave it at 1 and answer
    // FALSE again.
    if (frames->at < frames->items.size()) ++frames->at;
    *has = frames->at < frames->items.size() ? TRUE : FALSE;
    return S_OK;
}

const ICoreWebView2FrameInfoCollectionIteratorVtbl* iterator_vtable() {
    static const ICoreWebView2FrameInfoCollectionIteratorVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2FrameInfoCollectionIteratorVtbl>();
        t.get_HasCurrent = &iterator_has_current;
        t.GetCurrent = &iterator_current;
        t.MoveNext = &iterator_next;
        return t;
    }();
    return &table;
}

// The object whose `items` it holds a reference to each.
template <typename Object>
Object* with_release_of_children(Object* object) {
    // Replaces the plain delete that make_object installed, which would drop the list without
    // releasing its entries. Use it for types whose list member is called `items`.
    object->destroy = [](ObjectBase* base) {
        auto* self = static_cast<Object*>(base);
        release_all(self->items);
        delete self;
    };
    return object;
}

HRESULT STDMETHODCALLTYPE frames_iterator(ICoreWebView2FrameInfoCollection* self,
                                          ICoreWebView2FrameInfoCollectionIterator** out) {
    enter("ICoreWebView2FrameInfoCollection::GetIterator");
    if (out == nullptr) return E_POINTER;
    auto* iterator =
        with_release_of_children(make_object<Frames>(iterator_vtable(), "ICoreWebView2FrameInfoCollectionIterator",
                                                     {&IID_ICoreWebView2FrameInfoCollectionIterator}, nullptr));
    // The iterator takes its own reference to each frame, so it stays usable after the shell has
    // released the collection.
    for (ObjectBase* frame : self_of<Frames>(self)->items) {
        add_ref(frame);
        iterator->items.push_back(frame);
    }
    *out = reinterpret_cast<ICoreWebView2FrameInfoCollectionIterator*>(iterator);
    return S_OK;
}

const ICoreWebView2FrameInfoCollectionVtbl* frames_vtable() {
    static const ICoreWebView2FrameInfoCollectionVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2FrameInfoCollectionVtbl>();
        t.GetIterator = &frames_iterator;
        return t;
    }();
    return &table;
}

// ICoreWebView2ProcessExtendedInfo.
struct ExtendedInfo : ObjectBase {
    // Both members are owned: make_process stores the objects' first references here and the
    // destroy hook releases them. The getters add a reference for their caller.
    ObjectBase* info = nullptr;
    ObjectBase* frames = nullptr;
};

HRESULT STDMETHODCALLTYPE extended_info(ICoreWebView2ProcessExtendedInfo* self, ICoreWebView2ProcessInfo** out) {
    enter("ICoreWebView2ProcessExtendedInfo::get_ProcessInfo");
    if (out == nullptr) return E_POINTER;
    ObjectBase* info = self_of<ExtendedInfo>(self)->info;
    add_ref(info);
    *out = reinterpret_cast<ICoreWebView2ProcessInfo*>(info);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE extended_frames(ICoreWebView2ProcessExtendedInfo* self,
                                          ICoreWebView2FrameInfoCollection** out) {
    enter("ICoreWebView2ProcessExtendedInfo::get_AssociatedFrameInfos");
    if (out == nullptr) return E_POINTER;
    ObjectBase* frames = self_of<ExtendedInfo>(self)->frames;
    add_ref(frames);
    *out = reinterpret_cast<ICoreWebView2FrameInfoCollection*>(frames);
    return S_OK;
}

const ICoreWebView2ProcessExtendedInfoVtbl* extended_vtable() {
    static const ICoreWebView2ProcessExtendedInfoVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2ProcessExtendedInfoVtbl>();
        t.get_ProcessInfo = &extended_info;
        t.get_AssociatedFrameInfos = &extended_frames;
        return t;
    }();
    return &table;
}

// ICoreWebView2ProcessExtendedInfoCollection.
struct Processes : ObjectBase {
    std::vector<ObjectBase*> items;  // the processes' extended infos
};

HRESULT STDMETHODCALLTYPE processes_count(ICoreWebView2ProcessExtendedInfoCollection* self, UINT* count) {
    enter("ICoreWebView2ProcessExtendedInfoCollection::get_Count");
    if (count == nullptr) return E_POINTER;
    *count = static_cast<UINT>(self_of<Processes>(self)->items.size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE processes_at(ICoreWebView2ProcessExtendedInfoCollection* self, UINT index,
                                       ICoreWebView2ProcessExtendedInfo** out) {
    enter("ICoreWebView2ProcessExtendedInfoCollection::GetValueAtIndex");
    if (out == nullptr) return E_POINTER;
    auto& all = self_of<Processes>(self)->items;
    if (index >= all.size()) return E_INVALIDARG;
    add_ref(all[index]);
    *out = reinterpret_cast<ICoreWebView2ProcessExtendedInfo*>(all[index]);
    return S_OK;
}

const ICoreWebView2ProcessExtendedInfoCollectionVtbl* processes_vtable() {
    static const ICoreWebView2ProcessExtendedInfoCollectionVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2ProcessExtendedInfoCollectionVtbl>();
        t.get_Count = &processes_count;
        t.GetValueAtIndex = &processes_at;
        return t;
    }();
    return &table;
}

// Takes over the references in `frames`: they move into the collection without an add_ref, so the
// caller must not release them afterwards. The returned extended info carries one reference, and
// releasing the last one takes the process info and the frame collection's reference with it.
ObjectBase* make_process(UINT32 id, COREWEBVIEW2_PROCESS_KIND kind, std::vector<ObjectBase*> frames) {
    auto* extended = make_object<ExtendedInfo>(extended_vtable(), "ICoreWebView2ProcessExtendedInfo",
                                               {&IID_ICoreWebView2ProcessExtendedInfo}, nullptr);
    auto* info =
        make_object<ProcessInfo>(info_vtable(), "ICoreWebView2ProcessInfo", {&IID_ICoreWebView2ProcessInfo}, nullptr);
    info->id = id;
    info->kind = kind;
    auto* collection = with_release_of_children(make_object<Frames>(frames_vtable(), "ICoreWebView2FrameInfoCollection",
                                                                    {&IID_ICoreWebView2FrameInfoCollection}, nullptr));
    collection->items = std::move(frames);
    extended->info = info;
    extended->frames = collection;
    extended->destroy = [](ObjectBase* base) {
        auto* self = static_cast<ExtendedInfo*>(base);
        release(self->info);
        release(self->frames);
        delete self;
    };
    return extended;
}

HMODULE this_library() {
    HMODULE module = nullptr;
    // The address of a function in this library identifies the module, whatever the file is called
    // and whichever program loaded it. The reference count is left alone, so the handle needs no
    // FreeLibrary.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&standin_renderer), &module);
    return module;
}

// The processes started for renderers die with the test program.
HANDLE renderer_job() {
    // The handle is deliberately kept open: Windows closes it when this process ends, however it
    // ends, and closing a job's last handle with this limit set kills the processes in it.
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
        return made;
    }();
    return job;
}

// Starts the renderer of `engine`'s main frame and watches for its end.
void start_renderer(Engine& engine) {
    wchar_t library[MAX_PATH] = {};
    GetModuleFileNameW(this_library(), library, MAX_PATH);
    // The quotes keep a path with spaces in one piece: C:\\my tests\\a.dll gives rundll32.exe
    // "C:\\my tests\\a.dll",standin_renderer. The name after the comma must match the exported
    // function. The string is a local, writable one because CreateProcessW may modify its command
    // line.
    std::wstring command = L"rundll32.exe \"" + std::wstring(library) + L"\",standin_renderer";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started)) {
        violation("the stand-in could not start a renderer process");
        return;
    }
    AssignProcessToJobObject(renderer_job(), started.hProcess);
    // Only the process handle is needed from here on; it is what the watching thread waits for and
    // what stop_renderer terminates.
    CloseHandle(started.hThread);
    engine.renderer = started.hProcess;
    engine.renderer_id = started.dwProcessId;
    Engine* target = &engine;
    const HANDLE process = started.hProcess;
    // The wait blocks until the process ends, so it has a thread of its own. That thread touches
    // no engine state itself: it posts the rest with later.
    std::thread([target, process] {
        WaitForSingleObject(process, INFINITE);
        later([target, process] {
            if (target->renderer != process) return;  // closed with its engine meanwhile
            if (runtime().config.renderer_end_unreported) {
                // Gone, and nothing said: the page stays as it was, hung included.
                CloseHandle(target->renderer);
                // This does the bookkeeping of renderer_ended but neither ends a hang nor fires
                // the process-failed event. With the handle cleared, the next listing starts a
                // fresh renderer.
                target->renderer = nullptr;
                target->renderer_id = 0;
                ++target->renderer_ends;
                ++runtime().records.renderer_ends;
                return;
            }
            renderer_ended(*target);
        });
    }).detach();
}

}  // namespace

// The list as the browser process has it when it answers, not when it was asked.
ObjectBase* process_list(const Engine& engine) {
    // The browser comes first, at index 0, with a fixed id and no frames; no real process is
    // started for it.
    std::vector<ObjectBase*> processes{make_process(4242, COREWEBVIEW2_PROCESS_KIND_BROWSER, {})};
    for (Engine* sharing : all_engines()) {
        if (sharing->closed || sharing->browser_gone || sharing->user_data_folder != engine.user_data_folder) continue;
        // Renderers start on demand, when a listing first needs them, and again after one has
        // ended, so a later list can show a new process id for the same engine. If the start
        // fails, the engine is left out of the list.
        if (sharing->renderer == nullptr) start_renderer(*sharing);
        if (sharing->renderer == nullptr) continue;
        std::vector<ObjectBase*> frames;
        // With this setting the renderer is still listed, but its frame collection is empty.
        if (!runtime().config.main_frame_unlisted) {
            auto* main_frame =
                make_object<FrameInfo>(frame_vtable(), "ICoreWebView2FrameInfo",
                                       {&IID_ICoreWebView2FrameInfo, &IID_ICoreWebView2FrameInfo2}, nullptr);
            main_frame->id = sharing->main_frame_id;
            main_frame->source = sharing->source;
            frames.push_back(main_frame);
        }
        processes.push_back(make_process(static_cast<UINT32>(sharing->renderer_id), COREWEBVIEW2_PROCESS_KIND_RENDERER,
                                         std::move(frames)));
    }
    auto* collection = with_release_of_children(
        make_object<Processes>(processes_vtable(), "ICoreWebView2ProcessExtendedInfoCollection",
                               {&IID_ICoreWebView2ProcessExtendedInfoCollection}, nullptr));
    // Moves the references made above into the collection, which now releases them.
    collection->items = std::move(processes);
    return collection;
}

HRESULT get_process_extended_infos(Engine& engine, ICoreWebView2GetProcessExtendedInfosCompletedHandler* handler) {
    if (handler == nullptr) return E_POINTER;
    if (runtime().config.renderer_ends_while_listed) {
        // The renderer ends by itself while the list is made: its end is reported first.
        stop_renderer(engine);
        // stop_renderer has already cleared engine.renderer, so the watching thread finds another
        // value than its handle and reports nothing. This posted call reports the end instead, and
        // it is posted ahead of the one that builds the list.
        later([target = &engine] { renderer_ended(*target); });
    }
    // The handler is used only after this function has returned, so it is held here and dropped
    // once the posted call has invoked it.
    hold_handler(handler);
    later([handler, target = &engine] {
        ObjectBase* collection = process_list(*target);
        invoke(handler, S_OK, reinterpret_cast<ICoreWebView2ProcessExtendedInfoCollection*>(collection));
        // Drops the reference the list was made with; a handler that wants to keep the collection
        // must have added its own.
        release(collection);
        drop_handler(handler);
    });
    return S_OK;
}

void renderer_ended(Engine& engine) {
    // The handle is already null when stop_renderer ran first, as in the
    // renderer_ends_while_listed case; otherwise it is closed here.
    if (engine.renderer != nullptr) CloseHandle(engine.renderer);
    engine.renderer = nullptr;
    engine.renderer_id = 0;
    ++engine.renderer_ends;
    ++runtime().records.renderer_ends;
    // The end is counted above even for a closed engine or one without its browser, but such an
    // engine gets no event.
    if (engine.closed || engine.browser_gone) return;
    // The navigation the stuck renderer held is gone with it.
    if (auto stuck = std::exchange(engine.stuck_commit, nullptr)) stuck();
    // The hang is ended before the failure is announced, so handlers of the event run after it.
    end_hang(engine, E_ABORT);
    fire_process_failed(engine, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
}

// Ends the process quietly: nothing is counted and no event is fired. Does nothing when no
// renderer is running, so it can be called repeatedly.
void stop_renderer(Engine& engine) {
    if (engine.renderer == nullptr) return;
    TerminateProcess(engine.renderer, 0);
    CloseHandle(engine.renderer);
    engine.renderer = nullptr;
    engine.renderer_id = 0;
}

}  // namespace standin
