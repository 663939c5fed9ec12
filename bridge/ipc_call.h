#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.h"
#include "shell/base/protocol.h"
#include "shell/base/result.h"

namespace perch {

// One call as it arrives from a page, before any check.
struct IpcCall {
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::string invoke_key;
    InvokeBody payload;
    // Set when the call names its ids but its payload cannot be taken (too
    // large, nested too deeply, not JSON, not base64): once the key checks
    // out, the call is answered with this error text instead of running.
    std::optional<std::string> refusal;
};

// The refusal of a payload over `limit` bytes.
std::string payload_too_large_text(std::size_t limit);

inline constexpr std::string_view kCallbackHeader = "Perch-Callback";
inline constexpr std::string_view kErrorHeader = "Perch-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Perch-Invoke-Key";
inline constexpr std::string_view kReplyHeader = "Perch-Ipc-Response";

// A POST on the ipc protocol: the command is the percent-decoded path, the ids
// and key come from headers, the body is JSON (empty: the empty object) or
// bytes, as the content type says. Anything else is a malformed request.
// A body longer than `max_body` is not parsed (backends read at most
// max_body + 1 bytes of it). A body that cannot be taken makes a refusal;
// only a request without a command or ids is malformed.
Result<IpcCall> parse_ipc_request(const ProtocolRequest& request, std::size_t max_body = kMaxRequestBody);

// The message channel's JSON text: {cmd, callback, error, payload, contentType,
// options, invokeKey}. A text longer than `max_body`, or nested too deeply,
// is only scanned for the call's name, ids and key (its payload is never
// built) and becomes a refusal.
Result<IpcCall> parse_ipc_message(std::string_view text, std::size_t max_body = kMaxRequestBody);

// A message-channel call whose bytes payload may travel beside its text: the
// text as parse_ipc_message reads it, with the bytes (when sent) as the payload.
// Packed bytes over `max_body` are refused without being unpacked.
Result<IpcCall> parse_channel_message(const ChannelMessage& message, std::size_t max_body = kMaxRequestBody);

// The protocol's answer for a reply: 200 with the ok/error header, JSON or bytes.
ProtocolResponse reply_response(const InvokeResponse& reply);
// The answer to a CORS preflight (OPTIONS) for a call from another origin.
ProtocolResponse preflight_response();
// The protocol's answer for a malformed request: 400, no reply header.
ProtocolResponse malformed_response(const std::string& why);

// The script that delivers a reply on a message channel without a reply form:
// runCallback(id, value).
std::string reply_script(std::uint32_t callback_id, const InvokeBody& body);

// The reply handed back through a message channel's reply form, as text: "+"
// (success) or "-" (error), then "j" and JSON text, or "b" and packed bytes.
std::string channel_reply_text(const InvokeResponse& reply);

}  // namespace perch
