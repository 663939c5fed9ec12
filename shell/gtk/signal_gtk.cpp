/*
 * Checks a handler's shape against what GLib has registered for the signal before connecting it,
 * since GLib itself would call through an untyped pointer. What a running handler throws also ends
 * here, as a report instead of unwinding into C.
 */
#include "shell/gtk/signal_gtk.h"

#include <string>

#include "os/callback_guard.h"
#include "os/rate_limited_lines.h"

namespace perch::gtk::signal_detail {

namespace {

bool handler_fits(gpointer instance, const char* signal, std::size_t params, bool returns_value) {
    guint id = 0;
    GQuark detail = 0;
    if (!g_signal_parse_name(signal, G_TYPE_FROM_INSTANCE(instance), &id, &detail, TRUE)) {
        write_page_diagnostic(std::string("[perch] no signal \"") + signal + "\" to connect to");
        return false;
    }
    GSignalQuery query;
    g_signal_query(id, &query);
    // GLib's count leaves out the instance and the data: a handler with three parameters arrives
    // with `params` 1, which fits "window-state-event" and its one event.
    const bool fits = query.n_params == params && (query.return_type != G_TYPE_NONE) == returns_value;
    if (!fits) {
        write_page_diagnostic(std::string("[perch] a handler for \"") + signal + "\" does not fit its signal");
    }
    return fits;
}

}  // namespace

gulong connect_checked(gpointer instance, const char* signal, std::size_t params, bool returns_value,
                       GCallback callback, gpointer data, GClosureNotify release, GConnectFlags flags) {
    bool fits = false;
    try {
        fits = handler_fits(instance, signal, params, returns_value);
    } catch (...) {
        // Building the diagnostic text can throw, and the caller has already given up ownership of
        // `data`, so it would leak here.
        if (release != nullptr) release(data, nullptr);
        throw;
    }
    if (!fits) {
        if (release != nullptr) release(data, nullptr);
        return 0;
    }
    return g_signal_connect_data(instance, signal, callback, data, release, flags);
}

void report_handler_failure(gpointer instance) noexcept {
    const GSignalInvocationHint* hint = g_signal_get_invocation_hint(instance);
    const char* name = hint != nullptr ? g_signal_name(hint->signal_id) : nullptr;
    try {
        const std::string where = std::string("the \"") + (name != nullptr ? name : "?") + "\" signal";
        // The bare throw raises the caller's current exception again, inside the guard that
        // reports it.
        run_guarded(where, [] { throw; });
    } catch (...) {}
}

}  // namespace perch::gtk::signal_detail
