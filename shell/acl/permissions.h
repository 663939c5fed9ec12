#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl/access_table.h"
#include "shell/base/result.h"

namespace perch {

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;  // references, in order
};

// The vocabulary of one command area (or of the program's own commands).
struct PermissionManifest {
    std::string key;
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> sets;
};

// A grant of permissions to windows, web views and page origins.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = true;                      // pages of the shell's own origin
    std::vector<std::string> remote_urls;   // URL patterns of remote pages
    std::vector<std::string> permissions;   // references
};

// Builds a manifest by the naming rule: every command gets "allow-NAME" and
// "deny-NAME" (underscores become hyphens); `sets` maps set names to references.
Result<PermissionManifest> manifest_from_commands(std::string key, const std::vector<std::string>& commands,
                                                  const std::map<std::string, std::vector<std::string>>& sets);

// {"key": …, "commands": […], "sets": {name: [references]}}
Result<PermissionManifest> parse_manifest(const nlohmann::json& definition);
// {"identifier", "windows", "webviews", "local", "remote", "permissions"}
Result<Capability> parse_capability(const nlohmann::json& definition);

// Expands every permission the capabilities reach (sets recursively) into the
// access table. Fails, naming the fault, on an unknown reference, a set that
// refers to itself, or a manifest key given twice.
Result<AccessTable> resolve_access_table(const std::vector<PermissionManifest>& manifests,
                                         const std::vector<Capability>& capabilities);

}  // namespace perch
