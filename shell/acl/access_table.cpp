/*
 * Decides whether a caller may run a command, from two tables keyed by command. A denied key
 * refuses first; otherwise the grants under the key are filtered by page origin and then by label,
 * and finding none counts as refusal. The key builder gives the text under which both tables are
 * searched.
 */
#include "shell/acl/access_table.h"

#include <algorithm>

#include "shell/acl/glob.h"

namespace perch {
namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, label); });
}

bool context_matches(const ExecutionContext& context, const Caller& caller) {
    if (std::holds_alternative<LocalContext>(context)) return caller.local;
    return !caller.local && glob_match(std::get<RemoteContext>(context).url_pattern, caller.url);
}

}  // namespace

void Grants::add(const ResolvedCommand* grant) {
    if (count_ < inline_.size()) {
        inline_[count_] = grant;
    } else {
        overflow_.push_back(grant);
    }
    ++count_;
}

std::optional<Grants> AccessTable::decide(std::string_view command_key, const Caller& caller) const {
    // Only the key counts here: a denial refuses every caller, whatever windows or origins its
    // entry names.
    if (denied.find(command_key) != denied.end()) return std::nullopt;
    const auto found = allowed.find(command_key);
    if (found == allowed.end()) return std::nullopt;

    Grants grants;
    for (const ResolvedCommand& grant : found->second) {
        if (!context_matches(grant.context, caller)) continue;
        // One matching label list is enough. The grant is stored as a pointer into this table, so
        // the result must not outlive it.
        if (any_matches(grant.windows, caller.window) || any_matches(grant.webviews, caller.webview)) grants.add(&grant);
    }
    if (grants.empty()) return std::nullopt;
    return grants;
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == kAppManifestKey) return std::string(command);
    constexpr std::string_view core_prefix = "core:";
    if (manifest_key.starts_with(core_prefix)) manifest_key.remove_prefix(core_prefix.size());
    return "plugin:" + std::string(manifest_key) + "|" + std::string(command);
}

}  // namespace perch
