#include "bridge/body_gate.h"

#include <charconv>

#include "bridge/invoke_key.h"
#include "bridge/ipc_call.h"
#include "bridge/receiver.h"
#include "os/rate_limited_lines.h"
#include "shell/base/origins.h"

namespace perch {
namespace {

struct DeclaredLength {
    bool valid = true;
    std::optional<std::size_t> bytes;
};

// The length that the request's Content-Length headers state: digits only,
// and the same in every one of them.
DeclaredLength declared_length(const ProtocolRequest& head) {
    DeclaredLength declared;
    for (const HttpHeader& header : head.headers) {
        if (!header_name_equals(header.name, "Content-Length")) continue;
        const std::string& text = header.value;
        std::size_t bytes = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
        if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
            (declared.bytes && *declared.bytes != bytes)) {
            return {false, std::nullopt};
        }
        declared.bytes = bytes;
    }
    return declared;
}

BodyPlan answer(ProtocolResponse response) { return {BodyPlan::Action::answer, std::nullopt, std::move(response)}; }

BodyPlan refusal(std::string text) { return answer(reply_response({false, nlohmann::json(std::move(text))})); }

}  // namespace

BodyPlan BodyGate::plan(std::string_view protocol, const ProtocolRequest& head) {
    if (protocol != kIpcProtocol || head.method != "POST") return {};
    if (!same_invoke_key(head.header(kInvokeKeyHeader).value_or(""), invoke_key_)) {
        write_page_diagnostic(kWrongKeyDiagnostic);
        return {BodyPlan::Action::drop};
    }
    const DeclaredLength declared = declared_length(head);
    if (!declared.valid) return answer(malformed_response("the call's Content-Length header is not one length in digits"));
    if (declared.bytes && *declared.bytes > max_body_) return refusal(payload_too_large_text(max_body_));
    std::optional<BodyBudget::Share> share = budget_.take(declared.bytes ? *declared.bytes + 1 : 0);
    if (!share) return refusal(bodies_in_flight_text(budget_.limit()));
    return {BodyPlan::Action::read, BodyIntake(std::move(*share), declared.bytes, max_body_)};
}

}  // namespace perch
