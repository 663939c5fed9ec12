#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl/access_table.h"

namespace perch {

// A call's argument payload: JSON, or raw bytes.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// The one answer to a call: success or error, carrying JSON or raw bytes.
struct InvokeResponse {
    bool ok = true;
    InvokeBody body;
};

// Settles one page call exactly once; later answers are ignored. May be moved
// to another thread: the sink it wraps hands the answer back to the UI thread.
class InvokeResponder {
public:
    using Sink = std::function<void(InvokeResponse)>;

    InvokeResponder() = default;
    explicit InvokeResponder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    void resolve(InvokeBody body) { respond({true, std::move(body)}); }
    void reject(InvokeBody body) { respond({false, std::move(body)}); }
    void respond(InvokeResponse response) {
        if (!state_ || state_->answered.exchange(true)) return;
        state_->sink(std::move(response));
    }
    bool answered() const { return state_ && state_->answered.load(); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

// One command call, as the shell hands it to a handler.
struct Invoke {
    std::string command;
    InvokeBody payload;
    std::string url;
    std::string window_label;
    std::string webview_label;
    Grants grants;
    InvokeResponder responder;
};

// The program's handler for its own commands: answers the call and returns
// true, or returns false without answering when it does not know the command.
using CommandHandler = std::function<bool(Invoke&)>;

}  // namespace perch
