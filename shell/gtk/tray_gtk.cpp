#include "shell/gtk/tray_gtk.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "shell/base/ui_thread.h"
#include "shell/gtk/app_indicator_library_gtk.h"
#include "shell/gtk/backend_gtk.h"
#include "shell/gtk/native_menu_gtk.h"
#include "shell/gtk/notification_host_gtk.h"
#include "shell/gtk/signal_gtk.h"

namespace perch::gtk {

struct NotificationArea::Icon {
    explicit Icon(const AppIndicatorLibrary& loaded) : library(loaded) {}
    Icon(const Icon&) = delete;
    Icon& operator=(const Icon&) = delete;

    const AppIndicatorLibrary& library;
    GObjectPtr<AppIndicator> indicator;  // holds its menu, made anew with each view
    IconFile file;                  // the picture the host shows
    std::optional<Image> picture;   // what `file` holds; nothing: the product's icon
    bool has_picture = false;

    ~Icon() {
        // A passive item is hidden by every host; then it leaves the bus.
        library.set_status(indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    }
};

namespace {

// Shown when neither the page nor the product gives a picture.
constexpr const char* kThemeIcon = "application-x-executable";

bool same_image(const std::optional<Image>& a, const std::optional<Image>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->width() == b->width() && a->height() == b->height() && std::ranges::equal(a->rgba(), b->rgba()));
}

Result<std::vector<std::uint8_t>> png_of(const Image& image) {
    const GObjectPtr<GdkPixbuf> pixbuf = pixbuf_from(image);
    if (!pixbuf) return Error{ErrorKind::invalid_argument, "the tray icon is not a valid image"};
    OwnedText buffer;
    gsize size = 0;
    OwnedError error;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), buffer.out(), &size, "png", error.out(), nullptr)) {
        return Error{ErrorKind::os, std::string("cannot encode the tray icon as PNG: ") + error.message()};
    }
    return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

struct MiddleClick {
    BackendEvents* events;
    std::uint32_t tray;
};

void on_middle_click(GtkWidget*, MiddleClick* click) {
    const PhysicalPosition at = pointer_on_screen().value_or(PhysicalPosition{});
    click->events->on_tray_event(click->tray, TrayEvent{TrayEvent::Kind::click, TrayEvent::Button::middle,
                                                        TrayEvent::ButtonState::up, at.x, at.y});
}

// AppIndicator passes on one click only, the middle one ("secondary
// activation"), and only by activating a visible item inside its menu. That
// item sits in the submenu of a hidden entry, which no host shows.
GtkWidget* add_middle_click_target(GtkWidget* menu, BackendEvents& events, std::uint32_t tray) {
    GtkWidget* hidden = gtk_menu_item_new();
    gtk_widget_set_no_show_all(hidden, TRUE);
    GtkWidget* submenu = gtk_menu_new();
    GtkWidget* target = gtk_menu_item_new();
    gtk_widget_show(target);
    gtk_menu_shell_append(GTK_MENU_SHELL(submenu), target);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(hidden), submenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), hidden);
    connect_signal<&on_middle_click>(target, "activate", std::make_unique<MiddleClick>(MiddleClick{&events, tray}));
    return target;
}

}  // namespace

NotificationArea::NotificationArea(BackendEvents& events, std::string identifier)
    : events_(events), identifier_(std::move(identifier)), own_folder_(identifier_ + "-tray") {}

NotificationArea::~NotificationArea() = default;

Result<void> NotificationArea::show(std::uint32_t tray, const TrayView& view) {
    PERCH_ASSERT_UI_THREAD();
    std::unique_ptr<Icon> created;
    Icon* icon = nullptr;
    if (const auto found = icons_.find(tray); found != icons_.end()) {
        icon = found->second.get();
    } else {
        if (!bus_) bus_ = PERCH_TRY(session_bus());
        PERCH_TRY(notification_area_running(bus_.get()));
        created = std::make_unique<Icon>(*PERCH_TRY(app_indicator_library()));
        const std::string id = identifier_ + "-tray-" + std::to_string(tray);
        created->indicator = GObjectPtr<AppIndicator>::adopt(
            created->library.make(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
        icon = created.get();
    }
    PERCH_TRY(show_picture(*icon, view));
    // Hosts show the title as the icon's tooltip; the label is the text beside the icon.
    const AppIndicatorLibrary& library = icon->library;
    library.set_title(icon->indicator.get(), view.tooltip ? view.tooltip->c_str() : nullptr);
    const char* label = view.title ? view.title->c_str() : nullptr;
    library.set_label(icon->indicator.get(), label, label);
    library.set_status(icon->indicator.get(),
                       view.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    // The item goes on the bus once it has a menu, so the menu comes last.
    show_menu(tray, *icon, view);
    if (created) icons_.emplace(tray, std::move(created));
    return {};
}

void NotificationArea::remove(std::uint32_t tray) {
    PERCH_ASSERT_UI_THREAD();
    icons_.erase(tray);
}

// StatusNotifier hosts read pictures from files: a new picture is a new file,
// and the one before it goes once the host has been told.
Result<void> NotificationArea::show_picture(Icon& icon, const TrayView& view) {
    const std::string folder = view.temp_dir ? *view.temp_dir : PERCH_TRY(own_folder_.path());
    if (icon.has_picture && icon.file.folder() == folder && same_image(icon.picture, view.icon)) return {};

    std::vector<std::uint8_t> png;
    if (view.icon) {
        png = PERCH_TRY(png_of(*view.icon));
    } else {
        const ProductMark mark = events_.product_mark();
        png.assign(mark.icon_png.begin(), mark.icon_png.end());
    }
    const char* description = view.tooltip ? view.tooltip->c_str() : nullptr;
    if (png.empty()) {
        icon.library.set_icon_full(icon.indicator.get(), kThemeIcon, description);
        icon.file = IconFile();
    } else {
        IconFile file = PERCH_TRY(IconFile::write(folder, png));
        icon.library.set_icon_theme_path(icon.indicator.get(), file.folder().c_str());
        icon.library.set_icon_full(icon.indicator.get(), file.icon_name().c_str(), description);
        icon.file = std::move(file);
    }
    icon.picture = view.icon;
    icon.has_picture = true;
    return {};
}

// AppIndicator always needs a menu: without one in the view it gets an empty one.
// It takes the menu's floating reference and lets go of the one before.
void NotificationArea::show_menu(std::uint32_t tray, Icon& icon, const TrayView& view) {
    GtkWidget* menu = gtk_menu_new();
    if (view.menu) {
        BackendEvents* events = &events_;
        append_entries(
            GTK_MENU_SHELL(menu), view.menu->entries,
            [events](std::uint32_t key) { events->on_menu_item_activated(0, key); }, nullptr);
    }
    GtkWidget* middle_click = add_middle_click_target(menu, events_, tray);
    icon.library.set_menu(icon.indicator.get(), GTK_MENU(menu));
    icon.library.set_secondary_activate_target(icon.indicator.get(), middle_click);
}

Result<void> GtkBackend::show_tray_on_ui_thread(std::uint32_t tray, const TrayView& view) {
    PERCH_ASSERT_UI_THREAD();
    if (!notification_area_) notification_area_ = std::make_unique<NotificationArea>(*events_, identifier_);
    return notification_area_->show(tray, view);
}

void GtkBackend::remove_tray_on_ui_thread(std::uint32_t tray) {
    PERCH_ASSERT_UI_THREAD();
    if (notification_area_) notification_area_->remove(tray);
}

}  // namespace perch::gtk
