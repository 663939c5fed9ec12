/*
 * Turns permission manifests and capabilities into the access table. Listed commands first become
 * a manifest of allow and deny permissions plus named sets; then, for one capability at a time, a
 * resolver follows the references through nested sets to plain permissions, and each permission's
 * commands are entered once per page context. The first fault found is returned as an error and
 * ends the work. The finished table holds copies, so the manifests and capabilities need not
 * outlive it.
 */
#include "shell/acl/permissions.h"

#include <algorithm>
#include <set>

namespace perch {
namespace {

std::string hyphenated(std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

struct Reference {
    std::string manifest;
    std::string identifier;
};

// "core:path:default" -> {core:path, default}; a bare "allow-x" belongs to `home`.
Reference split_reference(const std::string& reference, const std::string& home) {
    // Splits at the last colon, since a manifest key may contain colons itself.
    const auto colon = reference.rfind(':');
    if (colon == std::string::npos) return {home, reference};
    return {reference.substr(0, colon), reference.substr(colon + 1)};
}

std::string qualified(const Reference& reference) { return reference.manifest + ":" + reference.identifier; }

// Walks permission references depth first and gathers what they reach for one capability. It keeps
// a reference to the manifest map and pointers into the manifests, so both must outlive it.
class Resolver {
public:
    explicit Resolver(const std::map<std::string, const PermissionManifest*>& manifests) : manifests_(manifests) {}

    // Collects the permissions that `reference` reaches, in order, each once.
    Result<void> expand(const std::string& reference, const std::string& home, const std::string& referrer) {
        const Reference target = split_reference(reference, home);
        const auto manifest = manifests_.find(target.manifest);
        if (manifest == manifests_.end()) {
            return Error{ErrorKind::invalid_argument, "unknown permission `" + reference + "` referenced by `" +
                                                          referrer + "`: no manifest `" + target.manifest + "`"};
        }
        // Permissions are tried before sets, so a shared name would hide the set;
        // manifest_from_commands() refuses such names.
        if (const auto permission = manifest->second->permissions.find(target.identifier);
            permission != manifest->second->permissions.end()) {
            // Two sets may share a permission; the first reach fixes its place and later ones add
            // nothing.
            if (seen_permissions_.insert(qualified(target)).second) {
                reached_.push_back({manifest->second, &permission->second});
            }
            return {};
        }
        const auto set = manifest->second->sets.find(target.identifier);
        if (set == manifest->second->sets.end()) {
            return Error{ErrorKind::invalid_argument,
                         "unknown permission `" + reference + "` referenced by `" + referrer + "`"};
        }
        const std::string name = qualified(target);
        // `expanding_` holds only the sets now open, from the outermost in, so a set reached twice
        // by separate ways is no cycle and is simply walked again. If `m:a` lists `b` and `b`
        // lists `a`, the message shows m:a -> m:b -> m:a.
        if (std::find(expanding_.begin(), expanding_.end(), name) != expanding_.end()) {
            std::string chain;
            for (const std::string& step : expanding_) chain += step + " -> ";
            return Error{ErrorKind::invalid_argument,
                         "permission set `" + name + "` refers to itself: " + chain + name};
        }
        expanding_.push_back(name);
        for (const std::string& member : set->second.permissions) {
            // Bare members are looked up in the set's own manifest, not in that of whoever
            // referred to the set.
            PERCH_TRY(expand(member, target.manifest, name));
        }
        expanding_.pop_back();
        return {};
    }

    // The manifest travels along because its key is needed to form the command key.
    struct Reached {
        const PermissionManifest* manifest;
        const Permission* permission;
    };
    const std::vector<Reached>& reached() const { return reached_; }

private:
    const std::map<std::string, const PermissionManifest*>& manifests_;
    std::vector<std::string> expanding_;
    std::set<std::string> seen_permissions_;
    std::vector<Reached> reached_;
};

// A capability that is not local and has no remote URLs yields no context, and so enters neither
// grants nor denials.
std::vector<ExecutionContext> contexts_of(const Capability& capability) {
    std::vector<ExecutionContext> contexts;
    if (capability.local) contexts.emplace_back(LocalContext{});
    for (const std::string& url : capability.remote_urls) contexts.emplace_back(RemoteContext{url});
    return contexts;
}

void grant(AccessTable::Commands& commands, const std::string& key, const ResolvedCommand& entry) {
    // Creates the list on first use; an entry always follows, which matters as decide() refuses on
    // the mere presence of a denied key.
    std::vector<ResolvedCommand>& entries = commands[key];
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
}

Result<std::vector<std::string>> string_list(const nlohmann::json& definition, const char* field, const std::string& owner) {
    // A missing field means an empty list, but a field set to null is an error.
    if (!definition.contains(field)) return std::vector<std::string>{};
    const nlohmann::json& value = definition.at(field);
    std::vector<std::string> list;
    if (!value.is_array())
        return Error{ErrorKind::invalid_argument,
                     "`" + std::string(field) + "` of `" + owner + "` must be a list of strings"};
    for (const nlohmann::json& item : value) {
        if (!item.is_string())
            return Error{ErrorKind::invalid_argument,
                         "`" + std::string(field) + "` of `" + owner + "` must be a list of strings"};
        list.push_back(item.get<std::string>());
    }
    return list;
}

}  // namespace

// The commands `read_file` and `read-file` would both give `allow-read-file`, so the second fails
// as a duplicate. Only the identifier is hyphenated; the permission's lists keep the command as
// spelled.
Result<PermissionManifest> manifest_from_commands(std::string key, const std::vector<std::string>& commands,
                                                  const std::map<std::string, std::vector<std::string>>& sets) {
    PermissionManifest manifest;
    manifest.key = std::move(key);
    const auto add = [&](Permission permission) -> Result<void> {
        // Copied because `permission` is moved from before the message may need the name.
        const std::string identifier = permission.identifier;
        if (!manifest.permissions.emplace(identifier, std::move(permission)).second) {
            return Error{ErrorKind::invalid_argument,
                         "duplicate identifier `" + identifier + "` in manifest `" + manifest.key + "`"};
        }
        return {};
    };
    for (const std::string& command : commands) {
        PERCH_TRY(add({"allow-" + hyphenated(command), std::nullopt, {command}, {}}));
        PERCH_TRY(add({"deny-" + hyphenated(command), std::nullopt, {}, {command}}));
    }
    for (const auto& [name, references] : sets) {
        if (manifest.permissions.contains(name)) {
            return Error{ErrorKind::invalid_argument, "duplicate identifier `" + name + "` in manifest `" +
                                                          manifest.key + "`: a set and a permission"};
        }
        manifest.sets.emplace(name, PermissionSet{name, "", references});
    }
    return manifest;
}

Result<PermissionManifest> parse_manifest(const nlohmann::json& definition) {
    if (!definition.is_object() || !definition.contains("key") || !definition.at("key").is_string()) {
        return Error{ErrorKind::invalid_argument, "a permission manifest needs a string `key`"};
    }
    const std::string key = definition.at("key").get<std::string>();
    const std::vector<std::string> commands = PERCH_TRY(string_list(definition, "commands", key));
    std::map<std::string, std::vector<std::string>> sets;
    if (definition.contains("sets")) {
        if (!definition.at("sets").is_object())
            return Error{ErrorKind::invalid_argument, "`sets` of `" + key + "` must be an object"};
        for (const auto& [name, members] : definition.at("sets").items()) {
            // Treats the set's name as a field, so an error names the faulty set.
            sets.emplace(name, PERCH_TRY(string_list(definition.at("sets"), name.c_str(), key)));
        }
    }
    return manifest_from_commands(key, commands, sets);
}

Result<Capability> parse_capability(const nlohmann::json& definition) {
    if (!definition.is_object() || !definition.contains("identifier") || !definition.at("identifier").is_string()) {
        return Error{ErrorKind::invalid_argument, "a capability needs a string `identifier`"};
    }
    Capability capability;
    capability.identifier = definition.at("identifier").get<std::string>();
    // Missing lists stay empty. With both `windows` and `webviews` empty no label matches, so such
    // a capability grants nothing, though its denials still count.
    for (auto [field, target] : {std::pair{"windows", &capability.windows}, {"webviews", &capability.webviews},
                                 {"remote", &capability.remote_urls}, {"permissions", &capability.permissions}}) {
        *target = PERCH_TRY(string_list(definition, field, capability.identifier));
    }
    // If absent, the default of true stands.
    if (definition.contains("local")) {
        if (!definition.at("local").is_boolean())
            return Error{ErrorKind::invalid_argument, "`local` of `" + capability.identifier + "` must be a switch"};
        capability.local = definition.at("local").get<bool>();
    }
    return capability;
}

Result<AccessTable> resolve_access_table(const std::vector<PermissionManifest>& manifests,
                                         const std::vector<Capability>& capabilities) {
    std::map<std::string, const PermissionManifest*> by_key;
    AccessTable table;
    for (const PermissionManifest& manifest : manifests) {
        if (!by_key.emplace(manifest.key, &manifest).second) {
            return Error{ErrorKind::invalid_argument,
                         "duplicate identifier: manifest `" + manifest.key + "` is defined twice"};
        }
        if (manifest.key == kAppManifestKey) table.has_app_manifest = true;
    }

    for (const Capability& capability : capabilities) {
        // A new resolver each time, since a permission already reached for one capability must be
        // reached again for the next, with other windows.
        Resolver resolver(by_key);
        for (const std::string& reference : capability.permissions) {
            PERCH_TRY(resolver.expand(reference, std::string(kAppManifestKey), capability.identifier));
        }
        for (const ExecutionContext& context : contexts_of(capability)) {
            // A local capability with two remote URLs enters each command three times, once per
            // context; exact repeats are dropped by grant().
            const ResolvedCommand entry{context, capability.windows, capability.webviews, std::nullopt};
            for (const auto& [manifest, permission] : resolver.reached()) {
                for (const std::string& command : permission->allow) grant(table.allowed, command_key(manifest->key, command), entry);
                for (const std::string& command : permission->deny) grant(table.denied, command_key(manifest->key, command), entry);
            }
        }
    }
    return table;
}

}  // namespace perch
