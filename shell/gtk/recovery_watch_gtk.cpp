#include <algorithm>
#include <cstring>

#include "os/callback_guard.h"
#include "shell/gtk/gobject_ptr_gtk.h"
#include "shell/gtk/recovery_gtk.h"
#include "shell/gtk/signal_gtk.h"

// What recovery needs to know besides the page's loads: whether the cashier
// can see the window, and whether an engine dialog is up that the page waits
// on by design (a page counts as hung only while seen and not waiting on one).

namespace perch::gtk {

void PageRecovery::watch_visibility_and_dialogs() {
    connect_signal<&PageRecovery::on_map_changed>(window_.get(), "map-event", this);
    connect_signal<&PageRecovery::on_map_changed>(window_.get(), "unmap-event", this);
    connect_signal<&PageRecovery::on_window_state>(window_.get(), "window-state-event", this);
    connect_signal<&PageRecovery::on_print>(webview_.get(), "print", this);
    connect_signal<&PageRecovery::on_file_chooser>(webview_.get(), "run-file-chooser", this);
    connect_signal<&PageRecovery::on_script_dialog>(webview_.get(), "script-dialog", this);
    mapped_ = gtk_widget_get_mapped(GTK_WIDGET(window_.get()));
    report_visibility();
}

void PageRecovery::forget_dialogs() {
    for (GObject* request : file_choosers_) g_object_weak_unref(request, &PageRecovery::on_file_chooser_done, this);
    file_choosers_.clear();
    for (GtkWidget* dialog : script_dialogs_) g_signal_handlers_disconnect_by_data(dialog, this);
    script_dialogs_.clear();
    if (script_dialog_search_ != 0) g_source_remove(script_dialog_search_);
    script_dialog_search_ = 0;
}

void PageRecovery::report_visibility() {
    const bool visible = mapped_ && !iconified_;
    if (visible_reported_ == visible) return;
    visible_reported_ = visible;
    driver_.visibility_changed(visible);
}

gboolean PageRecovery::on_map_changed(GtkWidget*, GdkEvent* event, PageRecovery* self) {
    self->mapped_ = event->type == GDK_MAP;
    self->report_visibility();
    return FALSE;
}

gboolean PageRecovery::on_window_state(GtkWidget*, GdkEventWindowState* event, PageRecovery* self) {
    self->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    self->report_visibility();
    return FALSE;
}

void PageRecovery::dialog_opened() {
    if (open_dialogs_++ == 0) driver_.engine_dialog_changed(true);
}

void PageRecovery::dialog_closed() {
    if (open_dialogs_ > 0 && --open_dialogs_ == 0) driver_.engine_dialog_changed(false);
}

// window.print(): the page waits for the print dialog. The shell runs the
// dialog itself, as WebKit would, to know when it closes. It answers TRUE even
// when it fails: FALSE would have WebKit run the dialog (once more).
gboolean PageRecovery::on_print(WebKitWebView*, WebKitPrintOperation* operation, PageRecovery* self) {
    run_guarded("a print dialog", [&] {
        const std::weak_ptr<int> alive = self->alive_;
        self->dialog_opened();
        const auto parent = GObjectPtr<GtkWindow>::add_ref(self->window_.get());
        webkit_print_operation_run_dialog(operation, parent.get());  // returns when the dialog closes
        if (!alive.expired()) self->dialog_closed();                 // the window may have closed meanwhile
    });
    return TRUE;
}

// The file chooser is WebKit's; the request lives until the cashier answers it.
gboolean PageRecovery::on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, PageRecovery* self) {
    self->file_choosers_.push_back(G_OBJECT(request));
    g_object_weak_ref(G_OBJECT(request), &PageRecovery::on_file_chooser_done, self);
    self->dialog_opened();
    return FALSE;
}

void PageRecovery::on_file_chooser_done(gpointer self, GObject* request) {
    run_guarded("a file chooser closed", [&] {
        auto* recovery = static_cast<PageRecovery*>(self);
        std::erase(recovery->file_choosers_, request);
        recovery->dialog_closed();
    });
}

// alert(), confirm(), prompt(): WebKit shows them inside the web view, as a
// widget of its own that goes when the dialog is answered. It is found once
// WebKit has put it up.
gboolean PageRecovery::on_script_dialog(WebKitWebView*, WebKitScriptDialog*, PageRecovery* self) {
    self->dialog_opened();
    ++self->script_dialogs_unfound_;
    if (self->script_dialog_search_ == 0) {
        self->script_dialog_search_ = g_idle_add(&PageRecovery::find_script_dialog, self);
    }
    return FALSE;
}

gboolean PageRecovery::find_script_dialog(gpointer self) {
    run_guarded("finding a script dialog", [&] {
        auto* recovery = static_cast<PageRecovery*>(self);
        recovery->script_dialog_search_ = 0;
        struct Search {
            PageRecovery* recovery;
            std::vector<GtkWidget*> found;
        } search{recovery, {}};
        gtk_container_forall(
            GTK_CONTAINER(recovery->webview_.get()),
            [](GtkWidget* child, gpointer data) {
                auto* looking = static_cast<Search*>(data);
                const auto& known = looking->recovery->script_dialogs_;
                // The web view's own children besides: WebKit names its dialog's type so.
                if (std::strstr(G_OBJECT_TYPE_NAME(child), "ScriptDialog") == nullptr) return;
                if (std::find(known.begin(), known.end(), child) == known.end()) looking->found.push_back(child);
            },
            &search);
        for (GtkWidget* dialog : search.found) {
            if (recovery->script_dialogs_unfound_ == 0) break;
            --recovery->script_dialogs_unfound_;
            recovery->script_dialogs_.push_back(dialog);
            connect_signal<&PageRecovery::on_script_dialog_destroyed>(dialog, "destroy", recovery);
        }
        // A dialog that cannot be watched does not hold back the count of a hung page.
        for (; recovery->script_dialogs_unfound_ > 0; --recovery->script_dialogs_unfound_) recovery->dialog_closed();
    });
    return G_SOURCE_REMOVE;
}

void PageRecovery::on_script_dialog_destroyed(GtkWidget* dialog, PageRecovery* self) {
    g_signal_handlers_disconnect_by_data(dialog, self);
    std::erase(self->script_dialogs_, dialog);
    self->dialog_closed();
}

}  // namespace perch::gtk
