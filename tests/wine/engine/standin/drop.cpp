// Drag and drop from other programs: the engine's own drop target on its
// window, and a drag from outside (as Explorer's would arrive through OLE)
// for scenarios to make.
#include <shlobj.h>

#include "object.h"

namespace standin {
namespace {

// Objects of the process's lifetime: their reference counts do not matter.
ULONG STDMETHODCALLTYPE static_add_ref(IUnknown*) { return 2; }
// Never reaches 0, so no caller can believe it freed the object. The drop target is a static and
// the dragged data a local of external_drop; neither may be deleted.
ULONG STDMETHODCALLTYPE static_release(IUnknown*) { return 1; }

// --- the engine's drop target ------------------------------------------------

HRESULT STDMETHODCALLTYPE target_query(IDropTarget* self, REFIID iid, void** out) {
    // For an interface not served here the out pointer is set to null as well, as COM expects of a
    // failed query.
    if (out == nullptr) return E_POINTER;
    *out = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget) ? self : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
}

// While AllowExternalDrop is false the engine refuses drags from outside;
// otherwise the page takes them (as a copy when the source allows one).
DWORD engine_effect(DWORD allowed) {
    // The flag is the one written by put_allow_external_drop, read anew on each call, so a change
    // takes effect even in the middle of a drag.
    if (!runtime().records.allow_external_drop) return DROPEFFECT_NONE;
    // Copy wins when offered: copy and move together, 1 | 2 = 3, gives 1. Move alone, 2, stays 2.
    // A source that allows nothing gets 0, which is DROPEFFECT_NONE.
    return (allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : allowed & (DROPEFFECT_MOVE | DROPEFFECT_LINK);
}

HRESULT STDMETHODCALLTYPE target_enter(IDropTarget*, IDataObject*, DWORD, POINTL, DWORD* effect) {
    *effect = engine_effect(*effect);
    // Counted on entry and not in target_over, which can run many times in one drag; a refused
    // drag thus counts once for each entry.
    if (*effect == DROPEFFECT_NONE) ++runtime().records.external_drops_refused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE target_over(IDropTarget*, DWORD, POINTL, DWORD* effect) {
    *effect = engine_effect(*effect);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE target_leave(IDropTarget*) { return S_OK; }

// Works out the effect again from what the source allows, since nothing is remembered from
// target_over.
HRESULT STDMETHODCALLTYPE target_drop(IDropTarget*, IDataObject*, DWORD, POINTL, DWORD* effect) {
    *effect = engine_effect(*effect);
    if (*effect != DROPEFFECT_NONE) ++runtime().records.external_drops_taken;
    return S_OK;
}

struct EngineDropTarget {
    // Has to be the first member: a COM pointer is read as a pointer to the table, which is what
    // makes the cast to IDropTarget valid.
    const IDropTargetVtbl* lpVtbl;
};

// --- the dragged files ---------------------------------------------------------

struct FileDrag {
    // First for the same reason as in EngineDropTarget; data_get casts the interface pointer back
    // to reach the paths.
    const IDataObjectVtbl* lpVtbl;
    std::vector<std::wstring> paths;
};

HRESULT STDMETHODCALLTYPE data_query(IDataObject* self, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject) ? self : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
}

bool is_file_list(const FORMATETC* format) {
    // tymed is a set of bits, so a request that lists further media besides global memory is still
    // accepted.
    return format != nullptr && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) != 0;
}

// Builds the CF_HDROP block: a DROPFILES header, then each path with its null, then one more null
// to end the list. For C:\a and C:\b that is 5 + 5 + 1 = 11 characters, 22 bytes after a header of
// 20, so 42 in all.
HRESULT STDMETHODCALLTYPE data_get(IDataObject* self, FORMATETC* format, STGMEDIUM* medium) {
    if (!is_file_list(format)) return DV_E_FORMATETC;
    const auto* drag = reinterpret_cast<FileDrag*>(self);
    std::wstring list;
    for (const std::wstring& path : drag->paths) list += path + L'\0';
    list += L'\0';
    const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    // Zero-filled, so the header fields not set below, the drop point among them, read as 0.
    HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (global == nullptr) return E_OUTOFMEMORY;
    auto* files = static_cast<DROPFILES*>(GlobalLock(global));
    // The offset in bytes from the start of the block to the first path.
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(global);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = global;
    // Null hands the block to the receiver, who frees it with ReleaseStgMedium. Hence a fresh
    // block for each request.
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE data_query_get(IDataObject*, FORMATETC* format) {
    return is_file_list(format) ? S_OK : DV_E_FORMATETC;
}

const IDataObjectVtbl* data_vtable() {
    static const IDataObjectVtbl table = [] {
        IDataObjectVtbl t{};
        t.QueryInterface = &data_query;
        // The function takes IUnknown and the slot wants IDataObject; the argument is not used.
        t.AddRef = reinterpret_cast<decltype(t.AddRef)>(&static_add_ref);
        t.Release = reinterpret_cast<decltype(t.Release)>(&static_release);
        t.GetData = &data_get;
        t.GetDataHere = [](IDataObject*, FORMATETC*, STGMEDIUM*) -> HRESULT { return E_NOTIMPL; };
        t.QueryGetData = &data_query_get;
        t.GetCanonicalFormatEtc = [](IDataObject*, FORMATETC*, FORMATETC*) -> HRESULT { return E_NOTIMPL; };
        t.SetData = [](IDataObject*, FORMATETC*, STGMEDIUM*, BOOL) -> HRESULT { return E_NOTIMPL; };
        t.EnumFormatEtc = [](IDataObject*, DWORD, IEnumFORMATETC**) -> HRESULT { return E_NOTIMPL; };
        t.DAdvise = [](IDataObject*, FORMATETC*, DWORD, IAdviseSink*, DWORD*) -> HRESULT { return OLE_E_ADVISENOTSUPPORTED; };
        t.DUnadvise = [](IDataObject*, DWORD) -> HRESULT { return OLE_E_ADVISENOTSUPPORTED; };
        t.EnumDAdvise = [](IDataObject*, IEnumSTATDATA**) -> HRESULT { return OLE_E_ADVISENOTSUPPORTED; };
        return t;
    }();
    return &table;
}

// The drop target OLE would pick for the window under the pointer: the one
// registered on it or on its nearest ancestor.
IDropTarget* registered_target(HWND window, HWND* owner) {
    // Climbs through the parents up to the desktop, whose parent is null and ends the loop.
    for (; window != nullptr; window = GetAncestor(window, GA_PARENT)) {
        // RegisterDragDrop leaves the target on its window under this property name. The owner is
        // written only when a target is found.
        if (auto* target = static_cast<IDropTarget*>(GetPropW(window, L"OleDropTargetInterface"))) {
            *owner = window;
            return target;
        }
    }
    return nullptr;
}

}  // namespace

IDropTarget* engine_drop_target() {
    static const IDropTargetVtbl table = [] {
        IDropTargetVtbl t{};
        t.QueryInterface = &target_query;
        t.AddRef = reinterpret_cast<decltype(t.AddRef)>(&static_add_ref);
        t.Release = reinterpret_cast<decltype(t.Release)>(&static_release);
        t.DragEnter = &target_enter;
        t.DragOver = &target_over;
        t.DragLeave = &target_leave;
        t.Drop = &target_drop;
        return t;
    }();
    // One target serves every engine window; it holds no state of its own.
    static EngineDropTarget target{&table};
    return reinterpret_cast<IDropTarget*>(&target);
}

// Plays a whole drag in OLE's order: enter, over, then drop or leave. The answer carries the
// effect of each step reached.
json external_drop(POINT at, const std::vector<std::wstring>& paths, DWORD allowed_effects) {
    HWND owner = nullptr;
    IDropTarget* target = registered_target(WindowFromPoint(at), &owner);
    if (target == nullptr) return {{"target", ""}, {"dropped", false}};
    wchar_t class_name[128] = {};
    GetClassNameW(owner, class_name, 128);
    // Lives on the stack, so it is valid only until this function returns; a target must not keep
    // the data object.
    FileDrag drag{data_vtable(), paths};
    auto* data = reinterpret_cast<IDataObject*>(&drag);
    const POINTL point{at.x, at.y};
    DWORD effect = allowed_effects;
    target->lpVtbl->DragEnter(target, data, MK_LBUTTON, point, &effect);
    // A usable effect is nonzero and lies within what the source allows: with 1 allowed, an answer
    // of 2 leaves 2 & ~1 = 2 and is refused.
    bool allowed = effect != DROPEFFECT_NONE && (effect & ~allowed_effects) == 0;
    json answer = {{"target", narrow(class_name)}, {"enter_effect", effect}};
    // The effect is both input and output, so it is reset before each step; otherwise the target
    // would see its own last answer as the allowed set.
    effect = allowed_effects;
    target->lpVtbl->DragOver(target, MK_LBUTTON, point, &effect);
    allowed = allowed && effect != DROPEFFECT_NONE && (effect & ~allowed_effects) == 0;
    answer["over_effect"] = effect;
    // OLE drops only where the target answered an effect the source allows.
    if (!allowed) {
        target->lpVtbl->DragLeave(target);
        answer["dropped"] = false;
        return answer;
    }
    effect = allowed_effects;
    // Key state 0: the left button, down during enter and over, has been let go.
    target->lpVtbl->Drop(target, data, 0, point, &effect);
    answer["drop_effect"] = effect;
    answer["dropped"] = true;
    return answer;
}

}  // namespace standin
