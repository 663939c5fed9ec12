#include "shell/commands/path_commands.h"

#include <filesystem>
#include <map>

#include "os/user_folders.h"

namespace perch {
namespace {

namespace fs = std::filesystem;

struct DirectoryRule {
    os::UserFolder folder;
    const char* app_suffix;  // nullptr: the folder itself; otherwise the identifier (+ this suffix)
};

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

std::string text(const fs::path& path) { return path.string(); }

}  // namespace

Result<std::string> resolve_directory(std::string_view directory, std::string_view identifier,
                                      const std::optional<std::string>& path) {
    const auto rule = kDirectories.find(directory);
    if (rule == kDirectories.end()) return Error{"unknown directory `" + std::string(directory) + "`"};
    const std::optional<std::string> base = os::user_folder(rule->second.folder);
    if (!base) return Error{"the " + std::string(directory) + " folder cannot be determined on this system"};
    fs::path resolved(*base);
    if (rule->second.app_suffix != nullptr) {
        resolved /= std::string(identifier);
        if (rule->second.app_suffix[0] != '\0') resolved /= fs::path(rule->second.app_suffix).relative_path();
    }
    if (path && !path->empty()) resolved /= fs::path(*path).relative_path();
    return normalize_path(text(resolved));
}

std::string normalize_path(std::string_view path) {
    if (path.empty()) return ".";
    std::string normal = text(fs::path(path).lexically_normal());
    if (normal.size() > 1 && (normal.back() == '/' || normal.back() == fs::path::preferred_separator)) normal.pop_back();
    return normal.empty() ? "." : normal;
}

std::string join_paths(const std::vector<std::string>& paths) {
    fs::path joined;
    for (const std::string& part : paths) {
        if (part.empty()) continue;
        // Like path.join: later parts are appended even when they start with a separator.
        joined = joined.empty() ? fs::path(part) : joined / fs::path(part).relative_path();
    }
    return normalize_path(text(joined));
}

std::string resolve_paths(const std::vector<std::string>& paths) {
    std::error_code error;
    fs::path resolved = fs::current_path(error);
    for (const std::string& part : paths) {
        if (!part.empty()) resolved /= part;  // an absolute part replaces what came before
    }
    return normalize_path(text(resolved));
}

Result<std::string> path_dirname(std::string_view path) {
    const fs::path parent = fs::path(normalize_path(path)).parent_path();
    if (parent.empty()) return Error{"`" + std::string(path) + "` has no parent folder"};
    return text(parent);
}

Result<std::string> path_extname(std::string_view path) {
    const fs::path extension = fs::path(path).extension();
    if (extension.empty()) return Error{"`" + std::string(path) + "` has no extension"};
    return text(extension).substr(1);
}

Result<std::string> path_basename(std::string_view path, const std::optional<std::string>& ext) {
    std::string name = text(fs::path(normalize_path(path)).filename());
    if (name.empty() || name == "." || name == "..") return Error{"`" + std::string(path) + "` has no file name"};
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) name.resize(name.size() - ext->size());
    return name;
}

bool path_is_absolute(std::string_view path) { return fs::path(path).is_absolute(); }

}  // namespace perch
