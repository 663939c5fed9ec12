// The bridge benchmark's baseline: a bare GTK + WebKitGTK program whose page
// POSTs to a custom scheme that answers at once with a small JSON body — the
// least any bridge on this engine can cost. The page runs the same measuring
// script as the shell's and reports to the same loopback address.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string page;

const std::string kReply = "\"0.1.0\"";

void serve(WebKitURISchemeRequest* request, gpointer) {
    const bool is_page = std::string(webkit_uri_scheme_request_get_path(request)) == "/index.html";
    const std::string& body = is_page ? page : kReply;
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, is_page ? "text/html" : "application/json");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !gtk_init_check(nullptr, nullptr)) return 1;
    std::ifstream in(argv[1]);
    page = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", &serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* webview = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), webview);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview), "bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
