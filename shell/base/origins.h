#pragma once

#include <string>
#include <string_view>

namespace perch {

// The two ways a custom protocol NAME is reached by pages:
//   custom_scheme: NAME://localhost/…      (WebKitGTK registers real URI schemes)
//   localhost_host: http://NAME.localhost/… (WebView2 intercepts requests to a reserved host)
enum class ProtocolUrlForm { custom_scheme, localhost_host };

// The name of the protocol that serves the packaged files; its origin is the shell's own origin.
inline constexpr std::string_view kAssetProtocol = "perch";
// The bridge transport's protocol.
inline constexpr std::string_view kIpcProtocol = "ipc";

// "NAME://localhost" or "http://NAME.localhost" (https when `https` is set).
std::string protocol_origin(std::string_view protocol, ProtocolUrlForm form, bool https = false);

}  // namespace perch
