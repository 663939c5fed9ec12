#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace perch {

// Where a grant applies: pages of the shell's own origin, or remote pages whose
// URL matches a pattern.
struct LocalContext {
    bool operator==(const LocalContext&) const = default;
};
struct RemoteContext {
    std::string url_pattern;
    bool operator==(const RemoteContext&) const = default;
};
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

// One grant of one command.
struct ResolvedCommand {
    ExecutionContext context;
    std::vector<std::string> windows;   // window label patterns
    std::vector<std::string> webviews;  // web view label patterns
    std::optional<std::size_t> scope;
    bool operator==(const ResolvedCommand&) const = default;
};

// Who is calling: the page's origin (local, or remote with its URL) and labels.
struct Caller {
    bool local = false;
    std::string_view url;
    std::string_view window;
    std::string_view webview;
};

// The matching grants of one call. Holds up to four in place, so a decision
// allocates nothing in the common case.
class Grants {
public:
    void add(const ResolvedCommand* grant);
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const ResolvedCommand& operator[](std::size_t i) const { return i < inline_.size() ? *inline_[i] : *overflow_[i - inline_.size()]; }

private:
    std::array<const ResolvedCommand*, 4> inline_{};
    std::vector<const ResolvedCommand*> overflow_;
    std::size_t count_ = 0;
};

// Command key -> grants. Built once at start-up and read-only afterwards, so
// any number of threads may decide at once without a lock.
struct AccessTable {
    using Commands = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;
    Commands allowed;
    Commands denied;
    std::map<std::size_t, nlohmann::json> command_scopes;
    std::map<std::string, nlohmann::json> global_scopes;
    bool has_app_manifest = false;

    // The grants for `command_key` that match the caller; nothing when refused.
    std::optional<Grants> decide(std::string_view command_key, const Caller& caller) const;
};

// "plugin:AREA|COMMAND" for a command of the manifest "core:AREA" (or plugin
// manifest "AREA"); the bare command for the program's own manifest.
std::string command_key(std::string_view manifest_key, std::string_view command);

inline constexpr std::string_view kAppManifestKey = "__app-acl__";

}  // namespace perch
