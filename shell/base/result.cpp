#include "shell/base/result.h"

namespace perch {

Error Error::within(const std::string& context) const {
    std::string text = context;
    text += ": ";
    text += message;
    return Error{kind, std::move(text), os_code};
}

}  // namespace perch
