#include <gtest/gtest.h>

#include "shell/gtk/recovery_gtk.h"

namespace perch::gtk {
namespace {

TEST(LoadFailure, EngineErrorsMapToWhatTheShellDoes) {
    const struct {
        GQuark domain;
        int code;
        LoadFailure expected;
    } cases[] = {
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::unreachable},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::unreachable},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::unreachable},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, LoadFailure::unreachable},
        // A store that accepts and closes without answering (a restart).
        {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, LoadFailure::unreachable},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFailure::unreachable},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::unreachable},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::unreachable},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::untrusted},
        {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, LoadFailure::unreachable},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadFailure::unreachable},
        // Left to the engine: a cancelled load (a newer navigation), a download, an unknown scheme.
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadFailure::other},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, LoadFailure::other},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, LoadFailure::other},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, LoadFailure::other},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, LoadFailure::other},
    };
    for (const auto& c : cases) {
        GError* error = g_error_new_literal(c.domain, c.code, "x");
        EXPECT_EQ(classify_load_failure(error), c.expected) << g_quark_to_string(c.domain) << " " << c.code;
        g_error_free(error);
    }
    EXPECT_EQ(classify_load_failure(nullptr), LoadFailure::other);
}

}  // namespace
}  // namespace perch::gtk
