#include "shell/base/webview_environment.h"

namespace perch {

std::string engine_arguments(const WindowSpec& spec) {
    if (spec.additionalBrowserArgs) return *spec.additionalBrowserArgs;
    // Autoplay without a user gesture is always on in this shell.
    std::string arguments =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
    if (spec.proxyUrl) {
        const Url& proxy = *spec.proxyUrl;
        const bool socks = proxy.scheme == "socks5";
        arguments += socks ? " --proxy-server=socks5://" : " --proxy-server=http://";
        arguments += proxy.host + ":" + std::to_string(proxy.port.value_or(socks ? 1080 : 80));
    }
    return arguments;
}

std::optional<std::string> user_data_folder(const WindowSpec& spec, std::string_view identifier,
                                            const std::optional<std::string>& local_app_data,
                                            std::string_view separator) {
    if (spec.dataDirectory) return spec.dataDirectory;
    if (!local_app_data || local_app_data->empty()) return std::nullopt;
    std::string folder = *local_app_data;
    if (!folder.ends_with(separator)) folder += separator;
    return folder + std::string(identifier);
}

}  // namespace perch
