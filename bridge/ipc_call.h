#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/core/invoke.h"
#include "shell/core/protocol.h"
#include "shell/core/result.h"

namespace perch {

// One call as it arrives from a page, before any check.
struct IpcCall {
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::string invoke_key;
    InvokeBody payload;
};

inline constexpr std::string_view kCallbackHeader = "Perch-Callback";
inline constexpr std::string_view kErrorHeader = "Perch-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Perch-Invoke-Key";
inline constexpr std::string_view kReplyHeader = "Perch-Ipc-Response";

// A POST on the ipc protocol: the command is the percent-decoded path, the ids
// and key come from headers, the body is JSON (empty: the empty object) or
// bytes, as the content type says. Anything else is a malformed request.
Result<IpcCall> parse_ipc_request(const ProtocolRequest& request);

// The message channel's JSON text: {cmd, callback, error, payload, options, invokeKey}.
Result<IpcCall> parse_ipc_message(std::string_view text);

// The protocol's answer for a reply: 200 with the ok/error header, JSON or bytes.
ProtocolResponse reply_response(const InvokeResponse& reply);
// The answer to a CORS preflight (OPTIONS) for a call from another origin.
ProtocolResponse preflight_response();
// The protocol's answer for a malformed request: 400, no reply header.
ProtocolResponse malformed_response(const std::string& why);

// The script that delivers a reply on the message channel: runCallback(id, value).
std::string reply_script(std::uint32_t callback_id, const InvokeBody& body);

}  // namespace perch
