// libFuzzer target for the whole path of a page's call: the bytes that reach
// the shell, request or message parsing, the receiver (key, access check), the
// built-in commands and their argument readers, the program's own command, and
// the reply written back for the engine. Whatever a page sends must be
// answered or dropped, never crash, hang or read out of bounds.
//
// Input: a text that starts with '{' is a message-channel call, sent from a
// page of the shell's own origin when its length is even and from the remote
// store otherwise; after a NUL byte come the packed bytes it sends beside its
// text on a channel with replies. Anything else is an ipc protocol request laid out as
// "method\nurl\nname: value\n…\n\nbody" (its Origin header, if any, names the
// caller). "@KEY@" anywhere stands for the process's invoke key, so that the
// corpus reaches past the key check.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <string_view>

#include "config/kestro_config.h"
#include "config/packaged_files.h"
#include "os/command_interpreter.h"
#include "os/registry.h"
#include "shell/app/app.h"
#include "src/lib/command_router.h"
#include "tests/unit/fake_backend.h"

namespace {

// The shell with the program's configuration and command handler on a window
// system that records what reaches it. Rebuilt now and then, because a page of
// the shell's own origin may legitimately pile up resources and listeners.
class Shell {
public:
    Shell() {
        auto backend = std::make_unique<perch::testing::FakeBackend>(log_);
        backend_ = backend.get();
        perch::AppHandlers handlers;
        handlers.command = [this](perch::Invoke& call) { return router_.dispatch(call); };
        app_ = std::make_unique<perch::App>(kestro::build_startup_context(kestro::packaged_files()).value(),
                                            std::move(backend), std::move(handlers));
        if (!app_->run()) std::abort();
        std::smatch found;
        if (!std::regex_search(log_.injected.at(1), found, std::regex("const invokeKey = \"([^\"]{20})\""))) std::abort();
        key_ = found[1].str();
    }

    void call(std::string input) {
        for (std::size_t at = input.find("@KEY@"); at != std::string::npos; at = input.find("@KEY@", at + key_.size())) {
            input.replace(at, 5, key_);
        }
        if (!input.empty() && input.front() == '{') {
            const bool local = input.size() % 2 == 0;
            const std::string page = local ? "perch://localhost/index.html" : "https://app.kestro.pk/store/login";
            if (const std::size_t nul = input.find('\0'); nul != std::string::npos) {
                perch::ChannelMessage message{input.substr(0, nul), perch::ChannelMessage::Bytes::packed,
                                              input.substr(nul + 1)};
                backend_->message(1, page, std::move(message), [](const std::string&) {});
            } else {
                backend_->message(1, page, std::move(input));
            }
        } else {
            backend_->request("ipc", request(input), [](perch::ProtocolResponse response) {
                if (response.status != 200 && response.status != 204 && response.status != 400) std::abort();
            });
        }
        while (backend_->run_posted_tasks() > 0) {
        }
        log_.scripts.clear();
    }

private:
    static perch::ProtocolRequest request(std::string_view input) {
        perch::ProtocolRequest request;
        request.window = 1;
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
        // As the engine hands it over: at most one byte over the limit.
        const std::string_view body = input.substr(position, perch::kMaxRequestBody + 1);
        request.body.assign(body.begin(), body.end());
        return request;
    }

    perch::testing::FakeBackend::Log log_;
    perch::testing::FakeBackend* backend_ = nullptr;
    const kestro::CommandRouter router_{perch::os::make_platform_registry(), perch::os::make_platform_command_interpreter()};
    std::unique_ptr<perch::App> app_;
    std::string key_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<Shell> shell;
    static std::size_t calls = 0;
    if (!shell || ++calls % 4096 == 0) {
        shell.reset();
        shell = std::make_unique<Shell>();
    }
    shell->call(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
