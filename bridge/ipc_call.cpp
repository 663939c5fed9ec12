#include "bridge/ipc_call.h"

#include <charconv>

#include "bridge/base64.h"
#include "shell/core/url.h"

namespace perch {
namespace {

Result<std::uint32_t> callback_id(std::optional<std::string_view> text, std::string_view header) {
    if (!text) return Error{"missing " + std::string(header) + " header"};
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), id);
    if (text->empty() || ec != std::errc{} || end != text->data() + text->size()) {
        return Error{"invalid " + std::string(header) + " header: not an unsigned 32-bit number"};
    }
    return id;
}

Result<std::uint32_t> json_id(const nlohmann::json& message, const char* field) {
    if (!message.contains(field) || !message.at(field).is_number_unsigned() || message.at(field).get<std::uint64_t>() > 0xFFFFFFFFu) {
        return Error{std::string("invalid message: `") + field + "` must be an unsigned 32-bit number"};
    }
    return message.at(field).get<std::uint32_t>();
}

std::string_view media_type(std::string_view content_type) {
    const std::size_t semicolon = content_type.find(';');
    std::string_view type = content_type.substr(0, semicolon);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    return type;
}

}  // namespace

Result<IpcCall> parse_ipc_request(const ProtocolRequest& request) {
    if (request.method != "POST") return Error{"the ipc protocol takes POST requests only"};
    const Result<Url> url = Url::parse(request.url);
    if (!url || url.value().path.size() < 2) return Error{"missing command name in the request path"};

    IpcCall call;
    call.command = percent_decode(std::string_view(url.value().path).substr(1));
    const Result<std::uint32_t> callback = callback_id(request.header(kCallbackHeader), kCallbackHeader);
    if (!callback) return callback.error();
    const Result<std::uint32_t> error = callback_id(request.header(kErrorHeader), kErrorHeader);
    if (!error) return error.error();
    call.callback = callback.value();
    call.error = error.value();
    call.invoke_key = std::string(request.header(kInvokeKeyHeader).value_or(""));

    const std::string_view type = media_type(request.header("Content-Type").value_or(""));
    if (type == "application/octet-stream") {
        call.payload = request.body;
    } else if (type == "application/json") {
        if (request.body.empty()) {
            call.payload = nlohmann::json::object();
        } else {
            nlohmann::json body = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
            if (body.is_discarded()) return Error{"the request body is not valid JSON"};
            call.payload = std::move(body);
        }
    } else {
        return Error{"unsupported content type `" + std::string(type) + "`"};
    }
    return call;
}

Result<IpcCall> parse_ipc_message(std::string_view text) {
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return Error{"invalid message: not a JSON object"};
    if (!message.contains("cmd") || !message.at("cmd").is_string()) return Error{"invalid message: `cmd` must be a string"};
    IpcCall call;
    call.command = message.at("cmd").get<std::string>();
    const Result<std::uint32_t> callback = json_id(message, "callback");
    if (!callback) return callback.error();
    const Result<std::uint32_t> error = json_id(message, "error");
    if (!error) return error.error();
    call.callback = callback.value();
    call.error = error.value();
    if (message.contains("invokeKey") && message.at("invokeKey").is_string()) {
        call.invoke_key = message.at("invokeKey").get<std::string>();
    }
    const auto payload = message.find("payload");
    const auto content_type = message.find("contentType");
    if (content_type != message.end() && *content_type == "application/octet-stream") {
        // Raw bytes travel base64-encoded on this channel.
        std::optional<std::vector<std::uint8_t>> bytes;
        if (payload != message.end() && payload->is_string()) bytes = base64_decode(payload->get<std::string>());
        if (!bytes) return Error{"invalid message: the bytes payload is not base64"};
        call.payload = std::move(*bytes);
        return call;
    }
    call.payload = payload == message.end() || payload->is_null() ? nlohmann::json::object() : *payload;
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
        const std::string text = std::get<nlohmann::json>(reply.body).dump();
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
        value = std::get<nlohmann::json>(body).dump();
    }
    return "window.__PERCH_INTERNALS__.runCallback(" + std::to_string(callback_id) + ", " + value + ")";
}

}  // namespace perch
