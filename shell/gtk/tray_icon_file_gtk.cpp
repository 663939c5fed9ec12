/*
 * Keeps tray pictures on disk under unique names for as long as an object owns them.
 * IconFile::write creates a file and hands back its owner, which unlinks the path when destroyed
 * or assigned over. IconFolder makes its directory at the first path() call, returns the same one
 * afterwards, and deletes it with its contents at the end.
 */
#include "shell/gtk/tray_icon_file_gtk.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "os/os_error.h"

namespace perch::gtk {
namespace {

constexpr std::string_view kSuffix = ".png";

// write() may take only part: if 600 of 1000 bytes go out, the next round sends the remaining 400.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

IconFile::~IconFile() { remove(); }

// A moved-from string need not be empty, so the path is exchanged for an empty one; otherwise the
// source's destructor could unlink the file.
IconFile::IconFile(IconFile&& other) noexcept
    : folder_(std::move(other.folder_)), icon_name_(std::move(other.icon_name_)), path_(std::exchange(other.path_, {})) {}

IconFile& IconFile::operator=(IconFile&& other) noexcept {
    if (this != &other) {
        // Unlinks the file held so far while its path is still known.
        remove();
        folder_ = std::move(other.folder_);
        icon_name_ = std::move(other.icon_name_);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void IconFile::remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

Result<IconFile> IconFile::write(const std::string& folder, std::span<const std::uint8_t> png) {
    std::string path = (std::filesystem::path(folder) / "tray-icon-XXXXXX").string() + std::string(kSuffix);
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    // mkstemps() fills in the six X in place, so it needs a writable, terminated buffer and the
    // length of the suffix after them, here 4.
    const int fd = ::mkstemps(buffer.data(), static_cast<int>(kSuffix.size()));
    if (fd < 0) return os::errno_error(errno, "cannot make an icon file in " + folder);
    path.assign(buffer.data());
    const bool written = write_all(fd, png);
    // Saved because close() may overwrite errno.
    const int write_error = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(path.c_str());
        return os::errno_error(written ? errno : write_error, "cannot write the icon file " + path);
    }
    IconFile file;
    file.folder_ = folder;
    const std::string name = std::filesystem::path(path).filename().string();
    // Icons are looked up by name without extension: "tray-icon-a1B2c3.png" becomes
    // "tray-icon-a1B2c3".
    file.icon_name_ = name.substr(0, name.size() - kSuffix.size());
    file.path_ = std::move(path);
    return file;
}

IconFolder::~IconFolder() {
    if (path_.empty()) return;
    // With an error code, remove_all() reports a failed deletion without throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Result<std::string> IconFolder::path() {
    if (!path_.empty()) return path_;
    // GLib falls back to the user's cache folder when there is no runtime folder.
    const std::string parent = g_get_user_runtime_dir();
    if (g_mkdir_with_parents(parent.c_str(), 0700) != 0) {
        return os::errno_error(errno, "cannot make the folder " + parent + " for tray icons");
    }
    const std::string folder = (std::filesystem::path(parent) / (name_prefix_ + "-XXXXXX")).string();
    std::vector<char> buffer(folder.begin(), folder.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        return os::errno_error(errno, "cannot make a folder for tray icons in " + parent);
    // Set only on success, so a failed call leaves it empty and the next one tries again.
    path_.assign(buffer.data());
    return path_;
}

}  // namespace perch::gtk
