#include "bridge/bridge_scripts.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace perch {
namespace {

std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

std::string fill(std::string_view script, const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string text(script);
    for (const auto& [placeholder, literal] : values) {
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + literal.size())) {
            text.replace(at, placeholder.size(), literal);
        }
    }
    return text;
}

}  // namespace

std::vector<std::string> bridge_scripts(const BridgeValues& values) {
    const std::string protocol_url =
        values.url_form == ProtocolUrlForm::custom_scheme
            ? std::string("((name) => name + '://localhost')")
            : std::string("((name) => '") + (values.https ? "https" : "http") + "://' + name + '.localhost')";
    const std::string ipc_origin = protocol_origin(kIpcProtocol, values.url_form, values.https);
    const std::string pattern = nlohmann::json{{"pattern", "brownfield"}}.dump();

    const std::vector<std::pair<std::string_view, std::string>> literals = {
        {"__PERCH_INVOKE_KEY__", js_string(values.invoke_key)},
        {"__PERCH_IPC_ORIGIN__", js_string(ipc_origin)},
        {"__PERCH_WINDOW_LABEL__", js_string(values.window_label)},
        {"__PERCH_WEBVIEW_LABEL__", js_string(values.webview_label)},
        {"__PERCH_PATTERN__", pattern},
        {"__PERCH_FREEZE_PROTOTYPE__", values.freeze_prototype ? "true" : "false"},
        {"__PERCH_PROTOCOL_URL__", protocol_url},
        {"__PERCH_PATH_SEP__", js_string(values.path_separator)},
        {"__PERCH_PATH_DELIMITER__", js_string(values.path_delimiter)},
        {"__PERCH_CHANNEL_REPLIES__", values.channel_replies ? "true" : "false"},
    };
    return {fill(kInitScript, literals), fill(kTransportScript, literals), fill(kMetadataScript, literals),
            fill(kCoreScript, literals)};
}

}  // namespace perch
