/*
 * Answers requests for a custom URI scheme in a WebKit context by passing them to the shell's
 * BackendEvents. register_protocol ties the scheme to a ProtocolRegistration, which WebKit hands
 * back to on_scheme_request with each request. The request is converted there, body included, and
 * goes out with a responder; calling the responder runs finish, which builds WebKit's response.
 * The answer may come after on_scheme_request has returned, so the responder keeps the request
 * alive.
 */
#include "shell/gtk/backend_gtk.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <string>

namespace perch::gtk {
namespace {

// The context owns this through the destroy callback given at registration. The events pointer is
// borrowed, so its target must outlive the scheme's use.
struct ProtocolRegistration {
    std::string protocol;
    BackendEvents* events;
};

// Reads at most one byte more than the shell accepts: enough to tell that a
// body is too large without holding all of it.
std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
    std::vector<std::uint8_t> body;
    const auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return body;
    std::uint8_t chunk[16 * 1024];
    while (body.size() <= kMaxRequestBody) {
        // The loop condition keeps this at 1 or more, so the subtraction cannot wrap. With exactly
        // kMaxRequestBody bytes held, one more is asked for; if it arrives, the size passes the
        // limit and the loop ends.
        const std::size_t wanted = std::min(sizeof chunk, kMaxRequestBody + 1 - body.size());
        const gssize got = g_input_stream_read(stream.get(), chunk, wanted, nullptr, nullptr);
        // Zero marks the end of the stream and -1 an error; both end the loop with the bytes read
        // so far.
        if (got <= 0) break;
        body.insert(body.end(), chunk, chunk + got);
    }
    return body;
}

ProtocolRequest to_protocol_request(WebKitURISchemeRequest* request) {
    ProtocolRequest converted;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    converted.method = method != nullptr ? method : "GET";
    converted.url = webkit_uri_scheme_request_get_uri(request);
    // Calls are attributed by their Origin header (see caller_url), not by this
    // address, which already shows a navigation's target while it starts.
    if (WebKitWebView* webview = webkit_uri_scheme_request_get_web_view(request)) {
        converted.window = window_id_of(webview);
        const char* page = webkit_web_view_get_uri(webview);
        converted.page_url = page != nullptr ? page : "";
    }
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) converted.headers.push_back({name, value});
    }
    converted.body = read_body(request);
    return converted;
}

void finish(WebKitURISchemeRequest* request, ProtocolResponse response) {
    // The vector moves to the heap so that the GBytes can use its storage without a copy; the free
    // function deletes it with the last reference.
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                               body);
    const auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    const auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), response.reason.c_str());

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const HttpHeader& header : response.headers) {
        if (header_name_equals(header.name, "Content-Type")) {
            // WebKit takes the MIME type from this property, so the header is set here as well as
            // appended below.
            webkit_uri_scheme_response_set_content_type(answer.get(), header.value.c_str());
        }
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership of headers
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
    // Drops only this function's reference: the stream holds its own, so the body lasts as long as
    // WebKit reads from it.
    g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* registration = static_cast<ProtocolRegistration*>(data);
    // The responder holds the request until it answers, or until it is dropped
    // unanswered (a call refused without reply); either way the reference goes.
    auto held =
        std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(GObjectPtr<WebKitURISchemeRequest>::add_ref(request));
    run_guarded("a protocol request", [&] {
        registration->events->on_protocol_request(
            registration->protocol, to_protocol_request(request), [held](ProtocolResponse response) {
                // This needs a guard of its own, since the outer one no longer covers a reply sent
                // later.
                run_guarded("a protocol reply", [&] { finish(held->get(), std::move(response)); });
            });
    });
}

}  // namespace

void register_protocol(WebKitWebContext* context, std::string_view protocol, BackendEvents& events) {
    auto* registration = new ProtocolRegistration{std::string(protocol), &events};
    // The registration's own string supplies the C string, because a string_view need not end in a
    // null character.
    webkit_web_context_register_uri_scheme(context, registration->protocol.c_str(), &on_scheme_request, registration,
                                           [](gpointer data) { delete static_cast<ProtocolRegistration*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, registration->protocol.c_str());
    // Lets pages of other origins send CORS requests to the scheme.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, registration->protocol.c_str());
}

}  // namespace perch::gtk
