#include "shell/base/origins.h"

namespace perch {

std::string protocol_origin(std::string_view protocol, ProtocolUrlForm form, bool https) {
    if (form == ProtocolUrlForm::custom_scheme) return std::string(protocol) + "://localhost";
    return std::string(https ? "https://" : "http://") + std::string(protocol) + ".localhost";
}

}  // namespace perch
