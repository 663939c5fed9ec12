// The baseline: the least a GTK + WebKitGTK program does to show the same
// page — one window, one web view, one custom scheme answering with the page's
// bytes — then the same report as the shell probe when the load finishes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>

#include "bench/resident_memory.h"

namespace {

const char kPage[] =
    "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Kestro POS</title>\n"
    "<meta http-equiv=\"refresh\" content=\"0; url=https://app.kestro.pk\">\n</head>\n<body>\n"
    "<p>Loading Kestro POS\u2026 <a href=\"https://app.kestro.pk\">continue</a>.</p>\n</body>\n</html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
    g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "%lld %ld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                     resident_kib());
    gtk_main_quit();
}

}  // namespace

int main() {
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "perch", &serve, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1366, 900);
    GtkWidget* webview = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), webview);
    g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview), "perch://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
