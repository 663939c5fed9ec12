#include "shell/gtk/app_indicator_library_gtk.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "shell/base/ui_thread.h"

namespace perch::gtk {
namespace {

constexpr const char* kSoname = "libayatana-appindicator3.so.1";
constexpr const char* kPackage = "libayatana-appindicator3-1";

std::string missing(const char* what) {
    return std::string("notification-area icons need ") + kSoname + " (Debian package " + kPackage +
           "): " + (what != nullptr ? what : "it cannot be loaded");
}

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

Result<AppIndicatorLibrary> open_library() {
    // Never closed: the library registers GObject types that outlive any icon.
    void* library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return Error{ErrorKind::not_found, missing(dlerror())};
    AppIndicatorLibrary functions{};
    const bool found = find(library, "app_indicator_new", functions.make) &&
                       find(library, "app_indicator_set_status", functions.set_status) &&
                       find(library, "app_indicator_set_title", functions.set_title) &&
                       find(library, "app_indicator_set_label", functions.set_label) &&
                       find(library, "app_indicator_set_icon_full", functions.set_icon_full) &&
                       find(library, "app_indicator_set_icon_theme_path", functions.set_icon_theme_path) &&
                       find(library, "app_indicator_set_menu", functions.set_menu) &&
                       find(library, "app_indicator_set_secondary_activate_target",
                            functions.set_secondary_activate_target);
    if (!found) return Error{ErrorKind::not_found, missing(dlerror())};
    return functions;
}

}  // namespace

Result<const AppIndicatorLibrary*> app_indicator_library() {
    PERCH_ASSERT_UI_THREAD();
    static std::optional<AppIndicatorLibrary> loaded;
    if (!loaded) loaded = PERCH_TRY(open_library());
    return &*loaded;
}

}  // namespace perch::gtk
