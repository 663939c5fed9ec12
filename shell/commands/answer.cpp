#include "shell/commands/area.h"

namespace perch {

void answer(Invoke& call, Result<nlohmann::json> result) {
    if (result) {
        call.responder.resolve(std::move(result).value());
    } else {
        answer(call, result.error());
    }
}

void answer(Invoke& call, const Error& error) { call.responder.reject(nlohmann::json(error.message)); }

}  // namespace perch
