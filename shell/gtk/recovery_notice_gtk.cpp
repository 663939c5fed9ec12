#include "shell/gtk/recovery_notice_gtk.h"

#include <string>

#include "os/callback_guard.h"
#include "shell/recovery/recovery_page.h"

namespace perch::gtk {
namespace {

enum Response : gint { kWait = 1, kReload = 2 };

}  // namespace

RecoveryNotice::RecoveryNotice(GtkBox* layout, GtkWidget* page, std::function<void(NoticeChoice)> choose)
    : bar_(gtk_info_bar_new()), page_(page), choose_(std::move(choose)) {
    g_object_ref_sink(bar_);
    auto* bar = GTK_INFO_BAR(bar_);
    gtk_info_bar_set_message_type(bar, GTK_MESSAGE_WARNING);
    const std::string text(kUnresponsiveNoticeText);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), label);
    gtk_widget_show(label);
    const std::string wait(kWaitChoice), reload(kReloadChoice);
    wait_ = gtk_info_bar_add_button(bar, wait.c_str(), kWait);
    gtk_info_bar_add_button(bar, reload.c_str(), kReload);
    g_signal_connect(bar_, "response", G_CALLBACK(&RecoveryNotice::on_response), this);
    // Out of the window's show_all: it appears only when shown.
    gtk_widget_set_no_show_all(bar_, TRUE);
    // Packed from the end after the web view: right above it, below any menu bar.
    gtk_box_pack_end(layout, bar_, FALSE, FALSE, 0);
}

RecoveryNotice::~RecoveryNotice() {
    g_signal_handlers_disconnect_by_data(bar_, this);
    gtk_widget_destroy(bar_);  // out of the window, if still in it
    g_object_unref(bar_);
}

void RecoveryNotice::show(Notice notice) {
    if (notice != Notice::unresponsive) {
        if (!gtk_widget_get_visible(bar_)) return;
        GtkWidget* toplevel = gtk_widget_get_toplevel(bar_);
        GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
        const bool had_keyboard = focus != nullptr && gtk_widget_is_ancestor(focus, bar_);
        gtk_widget_hide(bar_);
        // The scanner types into the page again, not into nothing.
        if (had_keyboard) gtk_widget_grab_focus(page_);
        write_page_diagnostic("[perch] notice gone");
        return;
    }
    gtk_widget_show(bar_);
    // The page takes no keys while it hangs: the keyboard goes to the notice,
    // on the choice that loses nothing, so a stray Enter (a scanner's) only waits.
    gtk_widget_grab_focus(wait_);
    write_page_diagnostic("[perch] notice: " + std::string(kUnresponsiveNoticeText));
}

void RecoveryNotice::on_response(GtkInfoBar*, gint response, gpointer self) {
    run_guarded("a choice on the notice", [&] {
        auto* notice = static_cast<RecoveryNotice*>(self);
        if (response == kWait) notice->choose_(NoticeChoice::wait);
        if (response == kReload) notice->choose_(NoticeChoice::reload);
    });
}

}  // namespace perch::gtk
