#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/body_budget.h"
#include "bridge/body_intake.h"
#include "shell/base/protocol.h"

namespace perch {

// The bytes that the bodies of calls being read may hold at once: two of the
// largest bodies (each with the byte that tells a longer one), and the buffer
// that one of them of unknown length leaves behind as it grows to its full size.
inline constexpr std::size_t kBodiesInFlight = 2 * (kMaxRequestBody + 1) + kMaxRequestBody / 2;

// What the backend does with a request's body, decided from the request's
// method, address and headers before any of the body is read.
struct BodyPlan {
    enum class Action {
        hand_on,  // hand the request on without its body: nothing there is needed
        read,     // read the body through `intake`, then hand the request on with it
        answer,   // answer with `response`; the body is never read
        drop,     // leave the request unanswered; the body is never read
    };
    Action action = Action::hand_on;
    std::optional<BodyIntake> intake = std::nullopt;
    ProtocolResponse response = {};
};

// Decides, for each request on the shell's protocols, whether its body is read
// and how much of it. Only an ipc POST that carries the invoke key has a body
// worth reading; any other request is handed on without it, and a call with a
// wrong or missing key is dropped, as the receiver drops it, with its body
// unread. A call's declared length (Content-Length) is checked before it is
// read, and every body being read holds a share of one budget.
class BodyGate {
public:
    BodyGate(std::string invoke_key, std::size_t max_body = kMaxRequestBody, std::size_t in_flight = kBodiesInFlight)
        : invoke_key_(std::move(invoke_key)), max_body_(max_body), budget_(in_flight) {}

    BodyPlan plan(std::string_view protocol, const ProtocolRequest& head);
    BodyBudget& budget() { return budget_; }

private:
    std::string invoke_key_;
    std::size_t max_body_;
    BodyBudget budget_;
};

}  // namespace perch
