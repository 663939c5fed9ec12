// A window at the top-left corner that offers one file by drag and drop
// (text/uri-list), standing in for the file manager in drag tests.
//   drag_source FILE_URI
#include <gtk/gtk.h>

namespace {

void offer_uri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri) {
    gchar* uris[] = {static_cast<gchar*>(uri), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !gtk_init_check(nullptr, nullptr)) return 1;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 80);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* label = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(label), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), label);
    gtk_drag_source_set(label, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(label);
    g_signal_connect(label, "drag-data-get", G_CALLBACK(offer_uri), argv[1]);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
