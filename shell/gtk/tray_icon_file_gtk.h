#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shell/base/result.h"

namespace perch::gtk {

// A PNG file a notification-area host reads an icon from, removed with the
// object. Each file gets a fresh name, made so that it cannot replace anything
// already in the folder, and hosts that cache icons by name see the change.
class IconFile {
public:
    IconFile() = default;
    ~IconFile();
    IconFile(IconFile&& other) noexcept;
    IconFile& operator=(IconFile&& other) noexcept;
    IconFile(const IconFile&) = delete;
    IconFile& operator=(const IconFile&) = delete;

    static Result<IconFile> write(const std::string& folder, std::span<const std::uint8_t> png);

    const std::string& folder() const { return folder_; }
    // The name a host looks the icon up by in folder(): the file name without ".png".
    const std::string& icon_name() const { return icon_name_; }

private:
    void remove();

    std::string folder_;
    std::string icon_name_;
    std::string path_;  // empty: no file
};

// A folder of this process's own for icon files, under the user's runtime
// folder (which only the user can read): made on first use, removed with the object.
class IconFolder {
public:
    explicit IconFolder(std::string name_prefix) : name_prefix_(std::move(name_prefix)) {}
    ~IconFolder();
    IconFolder(const IconFolder&) = delete;
    IconFolder& operator=(const IconFolder&) = delete;

    Result<std::string> path();

private:
    std::string name_prefix_;
    std::string path_;
};

}  // namespace perch::gtk
