#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/base/origins.h"

namespace perch {

// The values written into the injected scripts, as JavaScript literals.
struct BridgeValues {
    std::string invoke_key;
    ProtocolUrlForm url_form = ProtocolUrlForm::custom_scheme;
    bool https = false;
    std::string window_label;
    std::string webview_label;
    bool freeze_prototype = false;
    std::string path_separator;
    std::string path_delimiter;
    // The message channel answers through a reply of its own and carries bytes
    // beside a call's text (WebKitGTK's script messages with reply).
    bool channel_replies = false;
};

// The scripts injected into every document, in order: the shell flag and
// bridge object first, then the transport, the metadata and the core.
std::vector<std::string> bridge_scripts(const BridgeValues& values);

// The script texts as shipped, with their placeholders.
extern const std::string_view kInitScript;
extern const std::string_view kTransportScript;
extern const std::string_view kMetadataScript;
extern const std::string_view kCoreScript;

}  // namespace perch
