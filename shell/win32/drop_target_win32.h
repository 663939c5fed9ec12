#pragma once

#include <windows.h>
#include <oleidl.h>

#include "shell/platform/backend.h"
#include "shell/win32/com.h"

namespace perch::win32 {

// Receives file drags from other programs in place of the engine (whose own
// external drop is off) and reports them as the shell's drag events; the page
// never sees them. Drags inside the page do not pass through here.
class DropTarget final : public ComObject<IDropTarget> {
public:
    DropTarget(BackendEvents& events, WindowId window, HWND client);

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

private:
    DragEvent event(DragEvent::Kind kind, POINTL point, IDataObject* data) const;

    BackendEvents& events_;
    WindowId window_;
    HWND client_;
};

}  // namespace perch::win32
