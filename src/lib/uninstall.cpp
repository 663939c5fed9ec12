/*
 * Finds the command that uninstalls the product in the registry and has the command interpreter
 * start it. The search walks the subkeys of the uninstall key, compares each entry's display name
 * with the product's and returns the first matching entry's uninstall string that can be read. The
 * current user's root is searched before the machine's, so a per-user installation wins when both
 * exist. The outcome's text is either a fixed message or the interpreter's error with a prefix.
 */
#include "src/lib/uninstall.h"

#include <algorithm>
#include <vector>

#include "os/utf16.h"

namespace kestro {
namespace {

constexpr std::uint32_t kFirstValueBuffer = 2048;  // bytes
constexpr std::uint32_t kSubkeyNameBuffer = 2048;  // UTF-16 code units
// Enumeration stops after this many failing indices in a row: a key deleted
// while it is read fails at every index and would otherwise never end.
constexpr int kMaxConsecutiveEnumFailures = 256;

// Closes a key on every path out of the scope that opened it.
class OpenKey {
public:
    // Takes over a key that is already open; copying is disabled because two owners would close it
    // twice.
    OpenKey(os::Registry& registry, os::RegistryKey key) : registry_(registry), key_(key) {}
    ~OpenKey() { registry_.close_key(key_); }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    os::RegistryKey get() const { return key_; }

private:
    os::Registry& registry_;
    os::RegistryKey key_;
};

bool is_product_name(std::string_view name) {
    if (name.size() != kProductDisplayName.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Only the registry's side is lowered, so kProductDisplayName must itself stay in lower
        // case. "Kestro POS" matches; "Kestro POS 2" already fails on its length.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kProductDisplayName[i]) return false;
    }
    return true;
}

}  // namespace

long read_string_value(os::Registry& registry, os::RegistryKey key, std::u16string_view name, std::string& value) {
    std::vector<unsigned char> buffer(kFirstValueBuffer);
    std::uint32_t type = 0;
    for (;;) {
        // The size goes in as the buffer's capacity and comes back as the value's length in bytes,
        // so it is set again on each pass.
        std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
        const long status = registry.query_value(key, name, type, buffer.data(), size);
        if (status == os::kErrorMoreData) {
            // Grows by at least one byte, so a retry never repeats the same capacity: a reported
            // 3000 makes the buffer 3000, while a reported 2048 or less makes 2048 into 2049.
            buffer.resize(std::max<std::size_t>(size, buffer.size() + 1));  // the value may have grown meanwhile
            continue;
        }
        if (status != os::kErrorSuccess) return status;
        // Cuts off the unused rest of the buffer, which would otherwise be decoded as part of the
        // text.
        buffer.resize(std::min<std::size_t>(size, buffer.size()));
        break;
    }
    if (type != os::kRegSz && type != os::kRegExpandSz && type != os::kRegMultiSz) return os::kErrorBadFileType;

    std::string text = os::utf16_to_utf8_lossy(os::utf16_from_bytes(buffer));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // The trailing NULs are gone by now, so just the separators between strings become line feeds:
    // "a", NUL, "b", NUL, NUL ends as "a", line feed, "b".
    if (type == os::kRegMultiSz) std::replace(text.begin(), text.end(), '\0', '\n');
    value = std::move(text);
    return os::kErrorSuccess;
}

std::optional<std::string> find_uninstall_string(os::Registry& registry, os::RegistryRoot root) {
    os::RegistryKey uninstall_key = 0;
    if (registry.open_key(registry.root(root), os::utf8_to_utf16(kUninstallKeyPath), uninstall_key) !=
        os::kErrorSuccess) {
        return std::nullopt;
    }
    const OpenKey uninstall(registry, uninstall_key);

    int consecutive_failures = 0;
    for (std::uint32_t index = 0; consecutive_failures < kMaxConsecutiveEnumFailures; ++index) {
        char16_t name_buffer[kSubkeyNameBuffer];
        // Also changed by the call, from capacity to the name's length, and therefore reset for
        // each index.
        std::uint32_t name_length = kSubkeyNameBuffer;
        const long status = registry.enum_key(uninstall.get(), index, name_buffer, name_length);
        if (status == os::kErrorNoMoreItems) break;
        if (status != os::kErrorSuccess || name_length > kSubkeyNameBuffer ||
            !os::utf16_to_utf8(std::u16string_view(name_buffer, name_length))) {
            ++consecutive_failures;
            continue;
        }
        // Counts failures in a row, so scattered bad names do not add up to the limit.
        consecutive_failures = 0;

        os::RegistryKey entry_key = 0;
        if (registry.open_key(uninstall.get(), std::u16string_view(name_buffer, name_length), entry_key) !=
            os::kErrorSuccess) {
            // An entry that cannot be opened is passed over without counting as a failure, since
            // its index was read successfully.
            continue;
        }
        const OpenKey entry(registry, entry_key);
        std::string display_name;
        if (read_string_value(registry, entry.get(), u"DisplayName", display_name) != os::kErrorSuccess) continue;
        if (!is_product_name(display_name)) continue;
        std::string uninstall_string;
        // A matching entry without a readable uninstall string does not end the search; a later
        // entry of the same name may still supply one.
        if (read_string_value(registry, entry.get(), u"UninstallString", uninstall_string) == os::kErrorSuccess) {
            return uninstall_string;
        }
    }
    return std::nullopt;
}

CommandOutcome launch_uninstaller(os::CommandInterpreter& interpreter, const std::string& uninstall_command) {
    const perch::Result<void> started = interpreter.start(uninstall_command);
    // Success means that the interpreter was started; how the uninstaller itself ends is not known
    // here.
    if (started) return {true, std::string(kUninstallerLaunched)};
    return {false, "Failed to launch uninstaller: " + started.error().message};
}

CommandOutcome uninstall_app(os::Registry& registry, os::CommandInterpreter& interpreter) {
    std::optional<std::string> command = find_uninstall_string(registry, os::RegistryRoot::current_user);
    if (!command) command = find_uninstall_string(registry, os::RegistryRoot::local_machine);
    if (!command) return {false, std::string(kNoInstallerRegistered)};
    return launch_uninstaller(interpreter, *command);
}

}  // namespace kestro
