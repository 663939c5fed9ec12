#include "shell/gtk/recovery_notice_gtk.h"

#include <string>

#include "os/rate_limited_lines.h"
#include "shell/gtk/signal_gtk.h"
#include "shell/recovery/recovery_page.h"

namespace perch::gtk {

RecoveryNotice::RecoveryNotice(GtkBox* layout, GtkWidget* page, std::function<void(NoticeChoice)> choose)
    : bar_(GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_info_bar_new())))),
      page_(page),
      choose_(std::move(choose)) {
    auto* bar = GTK_INFO_BAR(bar_.get());
    gtk_info_bar_set_message_type(bar, GTK_MESSAGE_WARNING);
    label_ = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), label_);
    gtk_widget_show(label_);
    connect_signal<&RecoveryNotice::on_response>(bar_.get(), "response", this);
    // Out of the window's show_all: it appears only when shown.
    gtk_widget_set_no_show_all(bar_.get(), TRUE);
    // Packed from the end after the web view: right above it, below any menu bar.
    gtk_box_pack_end(layout, bar_.get(), FALSE, FALSE, 0);
}

RecoveryNotice::~RecoveryNotice() {
    g_signal_handlers_disconnect_by_data(bar_.get(), this);
    gtk_widget_destroy(bar_.get());  // out of the window, if still in it
}

void RecoveryNotice::fill(Notice notice) {
    if (filled_ == notice) return;
    filled_ = notice;
    GtkWidget* actions = gtk_info_bar_get_action_area(GTK_INFO_BAR(bar_.get()));
    GList* old = gtk_container_get_children(GTK_CONTAINER(actions));
    for (GList* child = old; child != nullptr; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(old);
    const auto add = [&](std::string_view text, NoticeChoice choice) {
        const std::string label(text);
        return gtk_info_bar_add_button(GTK_INFO_BAR(bar_.get()), label.c_str(), static_cast<gint>(choice) + 1);
    };
    std::string text;
    if (notice == Notice::slow_store) {
        text = kSlowStoreNoticeText;
        first_choice_ = add(kKeepWaitingChoice, NoticeChoice::keep_waiting);
        add(kStopChoice, NoticeChoice::stop);
    } else {
        text = kUnresponsiveNoticeText;
        first_choice_ = add(kWaitChoice, NoticeChoice::wait);
        add(kReloadChoice, NoticeChoice::reload);
    }
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
}

void RecoveryNotice::show(Notice notice) {
    // The engine's own failures are WebView2's: WebKitGTK's engine is this process.
    if (notice != Notice::unresponsive && notice != Notice::slow_store) {
        if (!gtk_widget_get_visible(bar_.get())) return;
        GtkWidget* toplevel = gtk_widget_get_toplevel(bar_.get());
        GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
        const bool had_keyboard = focus != nullptr && gtk_widget_is_ancestor(focus, bar_.get());
        gtk_widget_hide(bar_.get());
        // The scanner types into the page again, not into nothing.
        if (had_keyboard) gtk_widget_grab_focus(page_);
        write_page_diagnostic("[perch] notice gone");
        return;
    }
    fill(notice);
    gtk_widget_show(bar_.get());
    // The keyboard goes to the notice, on the choice that loses nothing, so a
    // stray Enter (a scanner's) only waits.
    gtk_widget_grab_focus(first_choice_);
    write_page_diagnostic("[perch] notice: " +
                          std::string(notice == Notice::slow_store ? kSlowStoreNoticeText : kUnresponsiveNoticeText));
}

void RecoveryNotice::on_response(GtkInfoBar*, gint response, RecoveryNotice* notice) {
    // Closed otherwise (Escape): the notice stays, the driver's to take away.
    if (response < 1 || response > static_cast<gint>(NoticeChoice::stop) + 1) return;
    notice->choose_(static_cast<NoticeChoice>(response - 1));
}

}  // namespace perch::gtk
