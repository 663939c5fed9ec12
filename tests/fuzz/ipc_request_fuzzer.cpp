// libFuzzer target for the bridge's request parsers: whatever a page (or
// anything else reaching the ipc protocol) sends must parse or be refused,
// never crash, hang or read out of bounds.
//
// Input layout: lines "method\nurl\nname: value\n…\n\nbody"; the same bytes are
// also fed to the message-channel parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/ipc_call.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)perch::parse_ipc_message(input);

    perch::ProtocolRequest request;
    std::size_t position = 0;
    const auto next_line = [&]() -> std::string_view {
        const std::size_t end = std::min(input.find('\n', position), input.size());
        const std::string_view line = input.substr(position, end - position);
        position = std::min(end + 1, input.size());
        return line;
    };
    request.method = std::string(next_line());
    request.url = std::string(next_line());
    for (std::string_view line = next_line(); !line.empty(); line = next_line()) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    request.body.assign(input.begin() + static_cast<std::ptrdiff_t>(position), input.end());
    if (const auto call = perch::parse_ipc_request(request)) {
        (void)perch::reply_script(call.value().callback, call.value().payload);
    }
    return 0;
}
