#include "shell/win32/drop_target_win32.h"

#include <shellapi.h>

#include "os/wide_text.h"

namespace perch::win32 {
namespace {

// The paths of a file drag (CF_HDROP), in the order given.
std::vector<std::string> dropped_paths(IDataObject* data) {
    std::vector<std::string> paths;
    if (data == nullptr) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return paths;
    if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
            paths.push_back(os::narrow(path));
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return paths;
}

// The effect answered must be one the source allows, or OLE refuses the drop.
// The shell only reads the paths: a copy, else a link; never a move, which
// would have the source delete its files.
DWORD allowed_effect(DWORD allowed) {
    if ((allowed & DROPEFFECT_COPY) != 0) return DROPEFFECT_COPY;
    if ((allowed & DROPEFFECT_LINK) != 0) return DROPEFFECT_LINK;
    return DROPEFFECT_NONE;
}

}  // namespace

DropTarget::DropTarget(BackendEvents& events, WindowId window, HWND client)
    : ComObject(IID_IDropTarget), events_(events), window_(window), client_(client) {}

DragEvent DropTarget::event(DragEvent::Kind kind, POINTL point, IDataObject* data) const {
    POINT position{point.x, point.y};
    ScreenToClient(client_, &position);
    const double scale = GetDpiForWindow(client_) / 96.0;
    return DragEvent{kind, position.x / scale, position.y / scale, dropped_paths(data)};
}

HRESULT DropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
    *effect = allowed_effect(*effect);
    events_.on_external_drag(window_, event(DragEvent::Kind::enter, point, data));
    return S_OK;
}

HRESULT DropTarget::DragOver(DWORD, POINTL point, DWORD* effect) {
    *effect = allowed_effect(*effect);
    events_.on_external_drag(window_, event(DragEvent::Kind::over, point, nullptr));
    return S_OK;
}

HRESULT DropTarget::DragLeave() {
    events_.on_external_drag(window_, DragEvent{DragEvent::Kind::leave, 0, 0, {}});
    return S_OK;
}

HRESULT DropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
    *effect = allowed_effect(*effect);
    events_.on_external_drag(window_, event(DragEvent::Kind::drop, point, data));
    return S_OK;
}

}  // namespace perch::win32
