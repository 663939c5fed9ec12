#pragma once

#include <functional>
#include <string>

#include "bridge/caller_origin.h"
#include "bridge/invoke.h"
#include "bridge/ipc_call.h"
#include "bridge/received_calls.h"
#include "shell/acl/access_table.h"

namespace perch {

// Where a call comes from: the calling page and its window and web view.
struct CallSite {
    std::string page_url;
    std::string window_label;
    std::string webview_label;
    // The calls this web view's current document has already sent; none: no
    // call is known as sent twice.
    ReceivedCalls* received = nullptr;
};

// What the shell writes when it drops a call that carried a wrong invoke key.
inline constexpr std::string_view kWrongKeyDiagnostic = "[perch] dropped a command call that carried a wrong invoke key";

// Runs a built-in command ("plugin:AREA|COMMAND"); false when the area or the
// command does not exist (the call is then left unanswered).
using BuiltinDispatcher = std::function<bool(std::string_view area, std::string_view command, Invoke& call)>;

// The shell side of the bridge: checks each call and hands it on.
//   1. invoke key: a wrong key is dropped without any answer;
//      a call whose ids its document already sent is refused, not run twice;
//      a payload that could not be taken is then refused with its text;
//   2. access: "Command {} not allowed by ACL";
//   3. dispatch: a built-in area, or the program's command handler;
//      "Command {} not found" when nobody knows the command.
class Receiver {
public:
    Receiver(const AccessTable& access, std::string invoke_key, OwnOrigins own, BuiltinDispatcher builtins,
             CommandHandler handler)
        : access_(access), invoke_key_(std::move(invoke_key)), own_(std::move(own)), builtins_(std::move(builtins)),
          handler_(std::move(handler)) {}

    // Returns false when the call was dropped: its responder will never answer.
    // Never throws: a command that throws is answered with the cause.
    bool receive(IpcCall call, const CallSite& site, InvokeResponder responder) const;

private:
    void dispatch(Invoke& invoke) const;

    const AccessTable& access_;
    std::string invoke_key_;
    OwnOrigins own_;
    BuiltinDispatcher builtins_;
    CommandHandler handler_;
};

}  // namespace perch
