#include "shell/gtk/backend_gtk.h"

#include <memory>
#include <utility>

#include "bridge/packed_bytes.h"

namespace perch::gtk {
namespace {

// A string's length in UTF-16 units, read without copying the string.
std::size_t string_units(JSCValue* value) {
    const auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    const double units = length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
    return units > 0 ? static_cast<std::size_t>(units) : 0;
}

std::string utf8_of(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (bytes == nullptr) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

// A property of a message object; nothing when the object does not have it.
GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
    if (!jsc_value_object_has_property(object, name)) return {};
    return GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
}

// The engine's reply object and the context to make reply values in, held
// until the shell answers. Released on the UI thread: a call left unanswered
// may be dropped on a worker thread, and the page then gets undefined.
class HeldReply {
public:
    HeldReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;
    ~HeldReply() {
        if (reply_ == nullptr) return;
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* held = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data);
                release(held->first, held->second);
                delete held;
                return G_SOURCE_REMOVE;
            },
            new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply_, context_));
    }

    // UI thread, once.
    void answer(const std::string& text) {
        if (reply_ == nullptr) return;
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_, bytes));
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply_, value.get());
        release(std::exchange(reply_, nullptr), std::exchange(context_, nullptr));
    }

private:
    static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace

// The engine hands over a copy of what the page posted, in the shell's own
// JavaScript context: reading it runs no page code. Its types are checked
// before anything is read, and packed bytes are measured before they are copied.
std::optional<ChannelMessage> channel_message(JSCValue* value) {
    if (jsc_value_is_string(value)) return ChannelMessage{utf8_of(value)};
    if (!jsc_value_is_object(value) || jsc_value_is_array(value) || jsc_value_is_function(value) ||
        jsc_value_is_array_buffer(value) || jsc_value_is_typed_array(value)) {
        return std::nullopt;
    }
    const auto call = property(value, "call");
    if (!call || !jsc_value_is_string(call.get())) return std::nullopt;
    ChannelMessage message{utf8_of(call.get())};
    const auto bytes = property(value, "bytes");
    if (!bytes || !jsc_value_is_string(bytes.get())) {
        message.bytes = ChannelMessage::Bytes::not_text;
    } else if (string_units(bytes.get()) > packed_units(kMaxRequestBody)) {
        message.bytes = ChannelMessage::Bytes::too_long;
    } else {
        message.bytes = ChannelMessage::Bytes::packed;
        message.packed = utf8_of(bytes.get());
    }
    return message;
}

ChannelReply channel_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
    auto held = std::make_shared<HeldReply>(reply, context);
    return [held](const std::string& text) { held->answer(text); };
}

}  // namespace perch::gtk
