// Stands between Chromium (driven by playwright-core) and the real bridge
// receiver: the page tests route http://ipc.localhost/… requests and
// message-channel texts here, one JSON line each on standard input, and get
// one JSON line back. The access table, receiver, argument reader and command
// router are the product's own; the built-in areas are a small test double
// (the real ones need a running shell) that answers JSON, bytes and argument
// errors.
//
// First line out: {"scripts": [...], "replyScripts": [...]} — the bridge
// scripts, filled for the WebView2 (http://NAME.localhost) form with this
// process's invoke key, and the same with a message channel that answers
// through its own reply (as WebKitGTK's does). A message that carries "reply"
// is answered with {"reply": text}. Each message names its page's document
// ("document": a number); a new number is a newly committed document. A
// message {"kind": "runs"} is answered with {"runs": {"AREA|COMMAND": n}}:
// how often each built-in command has run.
#include <iostream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/bridge_scripts.h"
#include "bridge/invoke_key.h"
#include "bridge/ipc_call.h"
#include "bridge/received_calls.h"
#include "bridge/receiver.h"
#include "capabilities/access_table.h"
#include "os/command_interpreter.h"
#include "os/registry.h"
#include "shell/base/base64.h"
#include "shell/commands/command_args.h"
#include "src/lib/command_router.h"

namespace {

using nlohmann::json;

std::map<std::string, int> runs;

bool test_builtins(std::string_view area, std::string_view command, perch::Invoke& call) {
    ++runs[std::string(area) + "|" + std::string(command)];
    if (area == "app" && command == "version") {
        call.responder.resolve(json("0.1.0"));
    } else if (area == "image" && command == "rgba") {  // echoes a bytes payload as bytes
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload);
        call.responder.resolve(bytes != nullptr ? *bytes : std::vector<std::uint8_t>{});
    } else if (area == "window" && command == "title") {
        const perch::Result<std::string> label = perch::CommandArgs(call, command).required<std::string>("label");
        if (label) call.responder.resolve(json("Kestro POS"));
        else call.responder.reject(json(label.error().message));
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main() {
    const std::string key = perch::make_invoke_key().value();
    const perch::AccessTable table = kestro::access_table();
    static constexpr std::string_view protocols[] = {perch::kAssetProtocol, perch::kIpcProtocol};
    const kestro::CommandRouter router(perch::os::make_platform_registry(), perch::os::make_platform_command_interpreter());
    const perch::Receiver receiver(table, key, perch::OwnOrigins{perch::ProtocolUrlForm::localhost_host, false, protocols},
                                   &test_builtins, [&router](perch::Invoke& call) { return router.dispatch(call); });

    perch::BridgeValues values{key, perch::ProtocolUrlForm::localhost_host, false, "main", "main", false, "\\", ";"};
    const std::vector<std::string> scripts = perch::bridge_scripts(values);
    values.channel_replies = true;
    std::cout << json{{"scripts", scripts}, {"replyScripts", perch::bridge_scripts(values)}}.dump() << std::endl;

    perch::ReceivedCalls received;
    int document = 0;
    for (std::string line; std::getline(std::cin, line);) {
        const json message = json::parse(line, nullptr, false);
        if (message.is_discarded()) continue;
        json answer = {{"id", message.value("id", 0)}};
        if (const int sender = message.value("document", document); sender != document) {
            document = sender;
            received.forget_all();
        }
        if (message.value("kind", "") == "runs") {
            answer["runs"] = runs;
        } else if (message.value("kind", "") == "request") {
            perch::ProtocolRequest request;
            request.method = message.value("method", "POST");
            request.url = message.value("url", "");
            const json request_headers = message.value("headers", json::object());
            for (const auto& [name, value] : request_headers.items()) {
                request.headers.push_back({name, value.get<std::string>()});
            }
            request.body = perch::base64_decode(message.value("body", "")).value_or(std::vector<std::uint8_t>{});
            perch::Result<perch::IpcCall> call = perch::parse_ipc_request(request);
            // As in the shell: a request is the document's that its Origin header names.
            const perch::CallSite site{perch::caller_url(request), "main", "main", &received};
            std::optional<perch::ProtocolResponse> response;
            if (!call) {
                response = perch::malformed_response(call.error().message);
            } else {
                receiver.receive(std::move(call).value(), site, perch::InvokeResponder([&](perch::InvokeResponse reply) {
                                     response = perch::reply_response(reply);
                                 }));
            }
            if (response) {
                json headers = json::object();
                for (const auto& header : response->headers) headers[header.name] = header.value;
                answer["status"] = response->status;
                answer["headers"] = headers;
                answer["body"] = perch::base64_encode(response->body);
            } else {
                answer["dropped"] = true;
            }
        } else if (message.contains("reply")) {
            perch::ChannelMessage sent{message.value("text", "")};
            if (message.contains("packed")) {
                sent.bytes = message["packed"].is_string() ? perch::ChannelMessage::Bytes::packed
                                                           : perch::ChannelMessage::Bytes::not_text;
                if (message["packed"].is_string()) sent.packed = message["packed"].get<std::string>();
            }
            perch::Result<perch::IpcCall> call = perch::parse_channel_message(sent);
            const perch::CallSite site{message.value("page", ""), "main", "main", &received};
            std::optional<std::string> reply;
            if (call) {
                receiver.receive(std::move(call).value(), site, perch::InvokeResponder([&](perch::InvokeResponse given) {
                                     reply = perch::channel_reply_text(given);
                                 }));
            }
            if (reply) answer["reply"] = *reply;
            else answer["dropped"] = true;
        } else {
            perch::Result<perch::IpcCall> call = perch::parse_ipc_message(message.value("text", ""));
            const perch::CallSite site{message.value("page", ""), "main", "main", &received};
            std::optional<std::string> script;
            if (call) {
                const std::uint32_t ok_id = call.value().callback, error_id = call.value().error;
                receiver.receive(std::move(call).value(), site, perch::InvokeResponder([&](perch::InvokeResponse reply) {
                                     script = perch::reply_script(reply.ok ? ok_id : error_id, reply.body);
                                 }));
            }
            if (script) answer["script"] = *script;
            else answer["dropped"] = true;
        }
        std::cout << answer.dump() << std::endl;
    }
    return 0;
}
