#include "src/lib/command_router.h"

#include "src/lib/uninstall.h"

namespace kestro {

bool CommandRouter::dispatch(perch::Invoke& call) const {
    // Exactly these 13 bytes: no case folding, trimming or prefix match.
    if (call.command != "uninstall_app") return false;
    const CommandOutcome outcome = uninstall_app(*registry_, *interpreter_);
    if (outcome.ok) {
        call.responder.resolve(nlohmann::json(outcome.text));
    } else {
        call.responder.reject(nlohmann::json(outcome.text));
    }
    return true;
}

}  // namespace kestro
