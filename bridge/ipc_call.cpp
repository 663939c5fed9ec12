#include "bridge/ipc_call.h"

#include <charconv>

#include "bridge/json_text.h"
#include "bridge/packed_bytes.h"
#include "shell/base/base64.h"
#include "shell/base/url.h"

namespace perch {
namespace {

Result<std::uint32_t> callback_id(std::optional<std::string_view> text, std::string_view header) {
    if (!text) return Error{ErrorKind::invalid_argument, "missing " + std::string(header) + " header"};
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), id);
    if (text->empty() || ec != std::errc{} || end != text->data() + text->size()) {
        return Error{ErrorKind::invalid_argument,
                     "invalid " + std::string(header) + " header: not an unsigned 32-bit number"};
    }
    return id;
}

constexpr std::uint64_t kMaxId = 0xFFFFFFFFu;

Error invalid_id(const char* field) {
    return Error{ErrorKind::invalid_argument,
                 std::string("invalid message: `") + field + "` must be an unsigned 32-bit number"};
}

Result<std::uint32_t> json_id(const nlohmann::json& message, const char* field) {
    const auto found = message.find(field);
    if (found == message.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() > kMaxId) {
        return invalid_id(field);
    }
    return found->get<std::uint32_t>();
}

// Reads the top-level name, ids and key of a message whose payload cannot be
// built (too large, too deep): every other value is looked at once and
// dropped, whatever its depth.
class MessageFields final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> command;
    std::optional<std::uint64_t> callback;
    std::optional<std::uint64_t> error;
    std::optional<std::string> invoke_key;
    bool object = false;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 1 && key_ == "callback") callback = value;
        else if (depth_ == 1 && key_ == "error") error = value;
        return scalar();
    }
    bool string(string_t& value) override {
        if (depth_ == 1 && key_ == "cmd") command = std::move(value);
        else if (depth_ == 1 && key_ == "invokeKey") invoke_key = std::move(value);
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) object = true;
        return open();
    }
    bool key(string_t& value) override {
        if (depth_ == 1) key_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool scalar() {
        // A value at depth 1 ends its member: a later duplicate key of another type must not keep it.
        if (depth_ == 1) key_.clear();
        return true;
    }
    bool open() {
        if (depth_ == 1) key_.clear();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    std::string key_;
};

Result<IpcCall> refused_message(std::string_view text, std::string refusal) {
    MessageFields fields;
    const bool parsed = nlohmann::json::sax_parse(text, &fields);
    if (!parsed || !fields.object) return Error{ErrorKind::invalid_argument, "invalid message: not a JSON object"};
    if (!fields.command) return Error{ErrorKind::invalid_argument, "invalid message: `cmd` must be a string"};
    if (!fields.callback || *fields.callback > kMaxId) return invalid_id("callback");
    if (!fields.error || *fields.error > kMaxId) return invalid_id("error");
    IpcCall call;
    call.command = std::move(*fields.command);
    call.callback = static_cast<std::uint32_t>(*fields.callback);
    call.error = static_cast<std::uint32_t>(*fields.error);
    call.invoke_key = std::move(fields.invoke_key).value_or("");
    call.refusal = std::move(refusal);
    return call;
}

std::string_view media_type(std::string_view content_type) {
    const std::size_t semicolon = content_type.find(';');
    std::string_view type = content_type.substr(0, semicolon);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    return type;
}

}  // namespace

std::string payload_too_large_text(std::size_t limit) {
    return "the call's payload is larger than the limit of " + std::to_string(limit) + " bytes";
}

Result<IpcCall> parse_ipc_request(const ProtocolRequest& request, std::size_t max_body) {
    if (request.method != "POST")
        return Error{ErrorKind::invalid_argument, "the ipc protocol takes POST requests only"};
    const Result<Url> url = Url::parse(request.url);
    if (!url || url.value().path.size() < 2)
        return Error{ErrorKind::invalid_argument, "missing command name in the request path"};

    IpcCall call;
    call.command = percent_decode(std::string_view(url.value().path).substr(1));
    call.callback = PERCH_TRY(callback_id(request.header(kCallbackHeader), kCallbackHeader));
    call.error = PERCH_TRY(callback_id(request.header(kErrorHeader), kErrorHeader));
    call.invoke_key = std::string(request.header(kInvokeKeyHeader).value_or(""));

    if (request.body.size() > max_body) {
        call.refusal = payload_too_large_text(max_body);
        return call;
    }
    const std::string_view type = media_type(request.header("Content-Type").value_or(""));
    if (type == "application/octet-stream") {
        call.payload = request.body;
    } else if (type == "application/json") {
        if (request.body.empty()) {
            call.payload = nlohmann::json::object();
        } else {
            const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
            Result<nlohmann::json> body = parse_json_text(text);
            if (body) call.payload = std::move(body).value();
            else call.refusal = "the call's payload is " + body.error().message;
        }
    } else {
        call.refusal = "the call's payload has an unsupported content type `" + std::string(type) + "`";
    }
    return call;
}

Result<IpcCall> parse_ipc_message(std::string_view text, std::size_t max_body) {
    if (text.size() > max_body) return refused_message(text, payload_too_large_text(max_body));
    Result<nlohmann::json> parsed = parse_json_text(text);
    if (!parsed && parsed.error().kind == ErrorKind::limit)
        return refused_message(text, "the call's payload is " + std::string(kTooDeep));
    if (!parsed) return Error{ErrorKind::invalid_argument, "invalid message: " + parsed.error().message};
    nlohmann::json& message = parsed.value();
    if (!message.is_object()) return Error{ErrorKind::invalid_argument, "invalid message: not a JSON object"};
    const auto command = message.find("cmd");
    if (command == message.end() || !command->is_string())
        return Error{ErrorKind::invalid_argument, "invalid message: `cmd` must be a string"};
    IpcCall call;
    call.command = command->get<std::string>();
    call.callback = PERCH_TRY(json_id(message, "callback"));
    call.error = PERCH_TRY(json_id(message, "error"));
    if (const auto key = message.find("invokeKey"); key != message.end() && key->is_string()) {
        call.invoke_key = key->get<std::string>();
    }
    const auto payload = message.find("payload");
    const auto content_type = message.find("contentType");
    if (content_type != message.end() && *content_type == "application/octet-stream") {
        // Raw bytes travel base64-encoded on this channel.
        std::optional<std::vector<std::uint8_t>> bytes;
        if (payload != message.end() && payload->is_string()) bytes = base64_decode(payload->get_ref<const std::string&>());
        if (bytes) call.payload = std::move(*bytes);
        else call.refusal = "the call's bytes payload is not base64";
        return call;
    }
    // Moved, not copied: the payload is handed on as parsed.
    call.payload = payload == message.end() || payload->is_null() ? nlohmann::json::object() : std::move(*payload);
    return call;
}

Result<IpcCall> parse_channel_message(const ChannelMessage& message, std::size_t max_body) {
    Result<IpcCall> call = parse_ipc_message(message.text, max_body);
    if (!call || call.value().refusal || message.bytes == ChannelMessage::Bytes::none) return call;
    IpcCall& taken = call.value();
    const std::string not_packed = "the call's bytes payload is not packed text";
    if (message.bytes == ChannelMessage::Bytes::too_long) {
        taken.refusal = payload_too_large_text(max_body);
    } else if (message.bytes == ChannelMessage::Bytes::not_text) {
        taken.refusal = not_packed;
    } else if (const std::optional<std::size_t> length = packed_length(message.packed); !length) {
        taken.refusal = not_packed;
    } else if (*length > max_body) {
        taken.refusal = payload_too_large_text(max_body);
    } else if (std::optional<std::vector<std::uint8_t>> bytes = unpack_bytes(message.packed)) {
        taken.payload = std::move(*bytes);
    } else {
        taken.refusal = not_packed;
    }
    return call;
}

ProtocolResponse reply_response(const InvokeResponse& reply) {
    ProtocolResponse response;
    response.headers.push_back({std::string(kReplyHeader), reply.ok ? "ok" : "error"});
    // Pages of other origins (the store web app) may read the reply; what they
    // may call is the access table's decision, not the transport's.
    response.headers.push_back({"Access-Control-Allow-Origin", "*"});
    response.headers.push_back({"Access-Control-Expose-Headers", std::string(kReplyHeader)});
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&reply.body)) {
        response.headers.push_back({"Content-Type", "application/octet-stream"});
        response.body = *bytes;
    } else {
        response.headers.push_back({"Content-Type", "application/json"});
        const std::string text = write_json_text(std::get<nlohmann::json>(reply.body));
        response.body.assign(text.begin(), text.end());
    }
    return response;
}

ProtocolResponse preflight_response() {
    return {204,
            "No Content",
            {{"Access-Control-Allow-Origin", "*"},
             {"Access-Control-Allow-Methods", "POST"},
             {"Access-Control-Allow-Headers", "*"},
             {"Access-Control-Max-Age", "86400"}},
            {}};
}

ProtocolResponse malformed_response(const std::string& why) {
    return {400, "Bad Request", {{"Content-Type", "text/plain; charset=utf-8"}}, {why.begin(), why.end()}};
}

std::string reply_script(std::uint32_t callback_id, const InvokeBody& body) {
    std::string value;
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body)) {
        value = "Uint8Array.from(atob(\"" + base64_encode(*bytes) + "\"), (c) => c.charCodeAt(0)).buffer";
    } else {
        value = write_json_text(std::get<nlohmann::json>(body), Ascii::escape);
    }
    return "window.__PERCH_INTERNALS__.runCallback(" + std::to_string(callback_id) + ", " + value + ")";
}

std::string channel_reply_text(const InvokeResponse& reply) {
    const std::string status = reply.ok ? "+" : "-";
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&reply.body)) return status + "b" + pack_bytes(*bytes);
    return status + "j" + write_json_text(std::get<nlohmann::json>(reply.body));
}

}  // namespace perch
