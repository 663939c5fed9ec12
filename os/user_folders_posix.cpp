/*
 * Finds the user's folders from environment variables alone and does not check that they exist. An
 * unset, empty or relative value counts as missing.
 */
#include "os/user_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace perch::os {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;  // XDG: relative values are invalid
    return std::string(value);
}

// $VARIABLE, or the XDG default under the home folder.
std::optional<std::string> xdg(const char* name, const char* under_home) {
    if (auto value = variable(name)) return value;
    // With XDG_CACHE_HOME missing and HOME set to /home/me, the cache folder is /home/me/.cache.
    if (auto home = variable("HOME")) return *home + under_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> user_folder(UserFolder folder) {
    switch (folder) {
        case UserFolder::home: return variable("HOME");
        case UserFolder::data:
        case UserFolder::local_data: return xdg("XDG_DATA_HOME", "/.local/share");
        case UserFolder::cache: return xdg("XDG_CACHE_HOME", "/.cache");
        case UserFolder::config: return xdg("XDG_CONFIG_HOME", "/.config");
        // Unlike the other folders, this one has a fixed fallback and so always yields a value.
        case UserFolder::temp: return variable("TMPDIR").value_or("/tmp");
    }
    return std::nullopt;
}

std::optional<std::string> current_folder() {
    // Given a null buffer and size 0, getcwd allocates a string of the needed length, which must
    // be released with free.
    const std::unique_ptr<char, decltype(&std::free)> folder(getcwd(nullptr, 0), &std::free);
    if (!folder) return std::nullopt;
    return std::string(folder.get());
}

}  // namespace perch::os
