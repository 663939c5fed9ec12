/*
 * Works out path text for the path commands: named user folders, joining, resolving, normalising
 * and taking paths apart. Functions that put a path together finish in normalize_path, and
 * path_dirname and path_basename start from it, so they agree on trailing separators and on "."
 * for an empty path. The separator rules come from platform_path_style(), and the only facts taken
 * from the system are the user's folders and the current folder.
 */
#include "shell/commands/path_commands.h"

#include <map>

#include "os/user_folders.h"
#include "shell/commands/path_lexical.h"

namespace perch {
namespace {

// Says where a named directory lies: a user folder, and whether the app's identifier and a further
// suffix follow it.
struct DirectoryRule {
    os::UserFolder folder;
    const char* app_suffix;  // nullptr: the folder itself; otherwise the identifier (+ this suffix)
};

// The keys view string literals, which last for the whole program, so the map never holds a
// dangling view. A null suffix and an empty one differ: "data" is the folder itself, "appData"
// adds the identifier.
const std::map<std::string_view, DirectoryRule, std::less<>> kDirectories = {
    {"appData", {os::UserFolder::data, ""}},
    {"appLocalData", {os::UserFolder::local_data, ""}},
    {"appCache", {os::UserFolder::cache, ""}},
    {"appConfig", {os::UserFolder::config, ""}},
    {"appLog", {os::UserFolder::data, "/logs"}},
    {"home", {os::UserFolder::home, nullptr}},
    {"data", {os::UserFolder::data, nullptr}},
    {"localData", {os::UserFolder::local_data, nullptr}},
    {"cache", {os::UserFolder::cache, nullptr}},
    {"config", {os::UserFolder::config, nullptr}},
    {"temp", {os::UserFolder::temp, nullptr}},
};

// "`path`" and the rest, built by appending (GCC 12 at -O3 wrongly sees
// overlapping copies in `"`" + std::string(...)`, -Wrestrict).
std::string quoted(std::string_view path, std::string_view rest) {
    std::string text = "`";
    text.append(path).append("`").append(rest);
    return text;
}

}  // namespace

Result<std::string> resolve_directory(std::string_view directory, std::string_view identifier,
                                      const std::optional<std::string>& path) {
    const auto rule = kDirectories.find(directory);
    if (rule == kDirectories.end())
        return Error{ErrorKind::invalid_argument, "unknown directory `" + std::string(directory) + "`"};
    const std::optional<std::string> base = os::user_folder(rule->second.folder);
    if (!base)
        return Error{ErrorKind::not_found,
                     "the " + std::string(directory) + " folder cannot be determined on this system"};
    const PathStyle style = platform_path_style();
    std::string resolved = *base;
    if (rule->second.app_suffix != nullptr) {
        // With a base of "/base" and the identifier "app", appData gives "/base/app" and appLog
        // goes on to "/base/app/logs".
        resolved = append_path(resolved, identifier, style);
        if (rule->second.app_suffix[0] != '\0') {
            // The suffix starts with a separator, and append_path lets an absolute part replace
            // what came before, so it is made relative first.
            resolved = append_path(resolved, relative_path(rule->second.app_suffix, style), style);
        }
    }
    // An empty path counts as none. One that starts with a separator is made relative, so it
    // extends the folder and does not replace it.
    if (path && !path->empty()) resolved = append_path(resolved, relative_path(*path, style), style);
    return normalize_path(resolved);
}

std::string normalize_path(std::string_view path) {
    if (path.empty()) return ".";
    const PathStyle style = platform_path_style();
    std::string normal = lexically_normal(path, style);
    const char separator = style == PathStyle::windows ? '\\' : '/';
    // Drops a trailing separator, so "a/b/" becomes "a/b"; the size test keeps a lone "/" from
    // becoming empty.
    if (normal.size() > 1 && (normal.back() == '/' || normal.back() == separator)) normal.pop_back();
    return normal.empty() ? "." : normal;
}

// Joins the parts in order and skips empty ones: "a", "", "/b" gives "a/b". With no parts left,
// normalize_path turns the empty text into ".".
std::string join_paths(const std::vector<std::string>& paths) {
    const PathStyle style = platform_path_style();
    std::string joined;
    for (const std::string& part : paths) {
        if (part.empty()) continue;
        // Like path.join: later parts are appended even when they start with a separator.
        joined = joined.empty() ? part : append_path(joined, relative_path(part, style), style);
    }
    return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& paths) {
    const PathStyle style = platform_path_style();
    // When the current folder cannot be determined, the base is empty and the parts are resolved
    // without it, with no error.
    std::string resolved = os::current_folder().value_or("");
    for (const std::string& part : paths) {
        // This is the difference from join_paths, which makes later parts relative: "/a" then "/b"
        // resolves to "/b" but joins to "/a/b".
        if (!part.empty()) resolved = append_path(resolved, part, style);  // an absolute part replaces what came before
    }
    return normalize_path(resolved);
}

Result<std::string> path_dirname(std::string_view path) {
    // Normalising first removes a trailing separator, so "a/b/" has the parent "a" and not "a/b".
    const std::string normal = normalize_path(path);
    const std::string_view parent = parent_path(normal, platform_path_style());
    if (parent.empty()) return Error{ErrorKind::invalid_argument, quoted(path, " has no parent folder")};
    // `parent` is a view into the local `normal`, so it must be copied before the function
    // returns.
    return std::string(parent);
}

Result<std::string> path_extname(std::string_view path) {
    const std::string_view found = extension(path, platform_path_style());
    if (found.empty()) return Error{ErrorKind::invalid_argument, quoted(path, " has no extension")};
    // The extension is found with its dot, which is cut off here: "notes.txt" gives "txt".
    return std::string(found.substr(1));
}

Result<std::string> path_basename(std::string_view path, const std::optional<std::string>& ext) {
    const std::string normal = normalize_path(path);
    std::string name(file_name(normal, platform_path_style()));
    // An empty path normalises to ".", so it is refused here along with paths that end in "..".
    if (name.empty() || name == "." || name == "..")
        return Error{ErrorKind::invalid_argument, quoted(path, " has no file name")};
    // The size test is strict so that a name is never cut to nothing: "notes.txt" without ".txt"
    // is "notes", but the name ".txt" stays whole. The comparison is case-sensitive, and an `ext`
    // that does not match is ignored.
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) name.resize(name.size() - ext->size());
    return name;
}

bool path_is_absolute(std::string_view path) { return is_absolute(path, platform_path_style()); }

}  // namespace perch
