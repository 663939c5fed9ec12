/*
 * Holds a tree of keys and values in memory and serves it through the numeric handles and status
 * codes of the registry interface. A test first fills the tree under a root, then the code under
 * test opens keys, walks subkeys by index, reads values and closes handles. Each successful open
 * gets a fresh handle that maps to a node of the tree until it is closed. Counters and the set of
 * open handles let a test check that what was opened was also closed.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/registry.h"
#include "os/utf16.h"

namespace kestro::testing {

namespace os = perch::os;

// An in-memory registry that counts what is opened and closed and can fail on
// purpose: faults that a real registry cannot be made to show on demand.
class FakeRegistry final : public os::Registry {
public:
    struct Value {
        std::uint32_t type;
        std::vector<unsigned char> data;
    };
    // Subkeys are a vector because enum_key finds them by position, in the order they were added.
    // Each child sits behind a unique_ptr, so its address survives growth of the vector; the raw
    // pointers in handles_ and the reference add_entry returns depend on that.
    struct Key {
        std::map<std::u16string, Value> values;
        std::vector<std::pair<std::u16string, std::unique_ptr<Key>>> subkeys;
    };

    // UTF-16LE bytes of `text` plus one NUL unit, as RegSetValueExW stores strings.
    static Value string_value(const std::string& text, std::uint32_t type = os::kRegSz) {
        // "Hi" becomes the six bytes 48 00 69 00 00 00: low byte first, then the terminating NUL
        // unit.
        std::u16string units = os::utf8_to_utf16(text);
        units.push_back(u'\0');
        Value value{type, {}};
        for (const char16_t unit : units) {
            value.data.push_back(static_cast<unsigned char>(unit & 0xFF));
            value.data.push_back(static_cast<unsigned char>(unit >> 8));
        }
        return value;
    }

    // Adds an uninstall entry under `root`; values left out are not written.
    Key& add_entry(os::RegistryRoot root, const std::u16string& name, std::optional<Value> display_name,
                   std::optional<Value> uninstall_string) {
        Key& uninstall = ensure_uninstall_key(root);
        auto& [entry_name, entry] = uninstall.subkeys.emplace_back(name, std::make_unique<Key>());
        if (display_name) entry->values[u"DisplayName"] = *display_name;
        if (uninstall_string) entry->values[u"UninstallString"] = *uninstall_string;
        return *entry;
    }
    Key& ensure_uninstall_key(os::RegistryRoot root) {
        // A root that never came through here has no uninstall key, so opening it answers
        // kErrorFileNotFound.
        auto& slot = uninstall_keys_[root];
        if (!slot) slot = std::make_unique<Key>();
        return *slot;
    }

    // Fault injection: a non-zero code returned by enum_key for an index.
    std::function<long(std::uint32_t index)> enum_fault;

    int opens = 0;
    int closes = 0;
    int calls = 0;
    std::vector<os::RegistryRoot> roots_opened;
    std::set<os::RegistryKey> still_open() const { return open_; }
    bool closed_a_root = false;

    os::RegistryKey root(os::RegistryRoot which) const override {
        return which == os::RegistryRoot::current_user ? kCurrentUser : kLocalMachine;
    }

    long open_key(os::RegistryKey parent, std::u16string_view path, os::RegistryKey& opened) override {
        ++calls;
        Key* target = nullptr;
        if (parent == kCurrentUser || parent == kLocalMachine) {
            const auto which = parent == kCurrentUser ? os::RegistryRoot::current_user : os::RegistryRoot::local_machine;
            roots_opened.push_back(which);
            // Under a root only this exact path exists, compared with case. The root is recorded
            // before the check, so failed opens also appear in roots_opened.
            if (path != u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall") return os::kErrorFileNotFound;
            const auto found = uninstall_keys_.find(which);
            if (found == uninstall_keys_.end() || !found->second) return os::kErrorFileNotFound;
            target = found->second.get();
        } else {
            const auto handle = handles_.find(parent);
            if (handle == handles_.end()) return 6;  // ERROR_INVALID_HANDLE
            for (auto& [name, child] : handle->second->subkeys) {
                // The scan does not stop at a match, so of two subkeys with the same name the
                // later one is opened.
                if (name == path) target = child.get();
            }
            if (target == nullptr) return os::kErrorFileNotFound;
        }
        opened = next_handle_++;
        handles_[opened] = target;
        open_.insert(opened);
        ++opens;
        return os::kErrorSuccess;
    }

    long enum_key(os::RegistryKey key, std::uint32_t index, char16_t* name, std::uint32_t& name_length) override {
        ++calls;
        // Faults come before the handle lookup; a zero from the hook lets the normal enumeration
        // go on.
        if (enum_fault) {
            if (const long fault = enum_fault(index); fault != 0) return fault;
        }
        // Throws std::out_of_range for a handle that is closed or was never opened.
        const Key* target = handles_.at(key);
        if (index >= target->subkeys.size()) return os::kErrorNoMoreItems;
        const std::u16string& subkey = target->subkeys[index].first;
        // name_length is the capacity in UTF-16 units, with room for the NUL. A name of 3 units
        // needs 4, and on success the length is set to 3, without the NUL.
        if (subkey.size() + 1 > name_length) return os::kErrorMoreData;
        std::copy(subkey.begin(), subkey.end(), name);
        name[subkey.size()] = u'\0';
        name_length = static_cast<std::uint32_t>(subkey.size());
        return os::kErrorSuccess;
    }

    long query_value(os::RegistryKey key, std::u16string_view name, std::uint32_t& type, unsigned char* data,
                     std::uint32_t& size) override {
        ++calls;
        const Key* target = handles_.at(key);
        const auto found = target->values.find(std::u16string(name));
        if (found == target->values.end()) return os::kErrorFileNotFound;
        type = found->second.type;
        const auto needed = static_cast<std::uint32_t>(found->second.data.size());
        // A short buffer is left untouched and `size` reports the bytes needed, so the caller can
        // retry with a larger one.
        if (needed > size) {
            size = needed;
            return os::kErrorMoreData;
        }
        std::copy(found->second.data.begin(), found->second.data.end(), data);
        size = needed;
        return os::kErrorSuccess;
    }

    long close_key(os::RegistryKey key) override {
        ++calls;
        // The root handles never enter open_, so closing one sets this flag, then returns 6 and
        // does not count in `closes`.
        if (key == kCurrentUser || key == kLocalMachine) closed_a_root = true;
        if (open_.erase(key) == 0) return 6;
        handles_.erase(key);
        ++closes;
        return os::kErrorSuccess;
    }

private:
    static constexpr os::RegistryKey kCurrentUser = 1;
    static constexpr os::RegistryKey kLocalMachine = 2;
    std::map<os::RegistryRoot, std::unique_ptr<Key>> uninstall_keys_;
    std::map<os::RegistryKey, Key*> handles_;
    std::set<os::RegistryKey> open_;
    // Starts above the two root handles and only grows, so a closed handle is not handed out
    // again.
    os::RegistryKey next_handle_ = 100;
};

}  // namespace kestro::testing
