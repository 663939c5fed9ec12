// A window's menu bar: built from the shell's view, shown with the client
// area kept at its size, chosen with the mouse or by its accelerators.
#include "shell/win32/menu_bar_win32.h"

#include "os/os_error.h"
#include "os/standard_error.h"
#include "os/wide_text.h"
#include "shell/base/ui_thread.h"
#include "shell/win32/backend_win32.h"
#include "shell/win32/menu_keys_win32.h"
#include "shell/win32/popup_win32.h"
#include "shell/win32/window_geometry_win32.h"

namespace perch::win32 {
namespace {

// The keys of the entries a window's bars hold, shown or about to be.
std::vector<std::uint32_t> keys_in_use(const WindowMenuBar& bar) {
    std::vector<std::uint32_t> keys;
    if (bar.shown) keys = bar.shown->keys();
    if (bar.pending && bar.pending->menu) keys.insert(keys.end(), bar.pending->menu->keys().begin(), bar.pending->menu->keys().end());
    return keys;
}

}  // namespace

Result<void> Win32Backend::set_window_menu_on_ui_thread(WindowId id, const MenuView* view) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end()) return Error{ErrorKind::not_found, "no such window"};
    NativeWindow& native = found->second;
    PERCH_TRY(build_menu_bar(native, view, GetDpiForWindow(native.window)));
    if (view != nullptr) {
        native.menu_bar.view = *view;
    } else {
        native.menu_bar.view.reset();
    }
    return {};
}

Result<void> Win32Backend::build_menu_bar(NativeWindow& native, const MenuView* view, UINT dpi) {
    std::optional<NativeMenu> menu;
    if (view != nullptr)
        menu = PERCH_TRY(build_native_menu(*view, MenuForm::bar, native.menu_bar.ids, menu_icon_size(dpi)));
    if (native.menu_bar.in_menu_loop) {
        native.menu_bar.pending = WindowMenuBar::Pending{std::move(menu)};
        native.menu_bar.ids.keep_only(keys_in_use(native.menu_bar));
        return {};
    }
    return install_menu_bar(native, std::move(menu));
}

void Win32Backend::menu_bar_dpi_changed(NativeWindow& native, UINT dpi) {
    if (!native.menu_bar.view) return;
    if (const Result<void> built = build_menu_bar(native, &*native.menu_bar.view, dpi); !built) {
        os::write_standard_error("[perch] the window's menu keeps its icons at their old size: " + built.error().message +
                                 "\n");
    }
}

Result<void> Win32Backend::install_menu_bar(NativeWindow& native, std::optional<NativeMenu> menu) {
    const PhysicalSize client = client_size(native.window);
    if (!SetMenu(native.window, menu ? menu->handle() : nullptr)) {
        return os::win32_error(GetLastError(), "the window did not take its menu");
    }
    // The bar it replaces is off the window now: it and its bitmaps go.
    native.menu_bar.shown = std::move(menu);
    native.menu_bar.pending.reset();
    native.menu_bar.ids.keep_only(keys_in_use(native.menu_bar));
    DrawMenuBar(native.window);
    keep_client_size(native.window, client);
    return {};
}

void Win32Backend::detach_menu_bar(NativeWindow& native) {
    if (native.menu_bar.shown) SetMenu(native.window, nullptr);
    native.menu_bar.shown.reset();
    native.menu_bar.pending.reset();
    native.menu_bar.view.reset();
}

void Win32Backend::menu_loop_changed(WindowId id, NativeWindow& native, bool entered) {
    native.menu_bar.in_menu_loop = entered;
    if (entered || !native.menu_bar.pending) return;
    // Once the menu has finished closing, the bar that waited takes its place.
    post_to_ui_thread([this, id] {
        const auto found = windows_.find(id);
        if (found == windows_.end()) return;
        WindowMenuBar& bar = found->second.menu_bar;
        if (bar.in_menu_loop || !bar.pending) return;
        std::optional<NativeMenu> menu = std::move(bar.pending->menu);
        bar.pending.reset();
        if (const Result<void> installed = install_menu_bar(found->second, std::move(menu)); !installed) {
            os::write_standard_error("[perch] the window kept its old menu: " + installed.error().message + "\n");
        }
    });
}

void Win32Backend::on_menu_command(WindowId id, NativeWindow& native, UINT command) {
    if (const std::optional<std::uint32_t> key = native.menu_bar.ids.key_of(command)) {
        events_->on_menu_item_activated(id, *key);
    }
}

void Win32Backend::on_accelerator_key(WindowId id, NativeWindow& native, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    if (!native.menu_bar.shown || native.menu_bar.in_menu_loop) return;
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT virtual_key = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&virtual_key))) return;
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return;
    // A held key repeats its key-down: the entry is chosen once, on the first
    // press; the repeats are still taken from the page.
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
    const bool repeat = SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown;
    // The engine raises the event while it handles the key's message, so the
    // thread's keyboard state holds the modifiers of that key.
    const HeldModifiers held = held_modifiers();
    for (const auto& [accelerator, key] : native.menu_bar.shown->accelerators()) {
        if (!accelerator_matches(accelerator, virtual_key, held)) continue;
        args->put_Handled(TRUE);
        if (repeat) return;
        // What the entry does (close the window, open a dialog) waits until the engine's callback is over.
        post_to_ui_thread([this, id, key] {
            if (windows_.contains(id)) events_->on_menu_item_activated(id, key);
        });
        return;
    }
}

}  // namespace perch::win32
