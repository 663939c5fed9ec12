#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "shell/base/image.h"

namespace perch {

class MenuItem;
class TrayIcon;

// Native objects a page holds by id. Ids count up from 1 and are never reused
// while the process runs. Each belongs to the window whose page made it and is
// released when that window shows another document or closes; an object the
// shell still shows (a window menu, a tray icon) lives on where it is shown.
// The table is safe to use from any thread; menus and tray icons are made,
// used and released on the UI thread only.
class ResourceTable {
public:
    using Id = std::uint32_t;
    using Owner = std::uint64_t;  // the window; 0 for none
    using Resource = std::variant<std::shared_ptr<const Image>, std::shared_ptr<MenuItem>, std::shared_ptr<TrayIcon>>;

    Id add(Resource resource, Owner owner) {
        const std::lock_guard lock(mutex_);
        const Id id = next_id_++;
        entries_.emplace(id, Entry{std::move(resource), owner});
        return id;
    }

    // The object of type T under `id`, or null when there is none (never was,
    // released, or of another type).
    template <typename T>
    std::shared_ptr<T> get(Id id) const {
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end()) return nullptr;
        const auto* held = std::get_if<std::shared_ptr<T>>(&found->second.resource);
        return held == nullptr ? nullptr : *held;
    }
    std::shared_ptr<const Image> image(Id id) const { return get<const Image>(id); }

    // The id that holds `object` for `owner`, adding one when there is none.
    template <typename T>
    Id id_of(const std::shared_ptr<T>& object, Owner owner) {
        {
            const std::lock_guard lock(mutex_);
            for (const auto& [id, entry] : entries_) {
                const auto* held = std::get_if<std::shared_ptr<T>>(&entry.resource);
                if (held != nullptr && *held == object && entry.owner == owner) return id;
            }
        }
        return add(object, owner);
    }

    // Releases `id`; false when it held nothing.
    bool close(Id id) {
        Resource released;
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end()) return false;
        released = std::move(found->second.resource);
        entries_.erase(found);
        return true;
    }

    // Releases everything `owner` holds. The objects are handed back so that
    // the caller lets them go outside the table's lock, on its own thread.
    std::vector<Resource> release_owned_by(Owner owner) {
        std::vector<Resource> released;
        const std::lock_guard lock(mutex_);
        for (auto entry = entries_.begin(); entry != entries_.end();) {
            if (entry->second.owner == owner) {
                released.push_back(std::move(entry->second.resource));
                entry = entries_.erase(entry);
            } else {
                ++entry;
            }
        }
        return released;
    }

private:
    struct Entry {
        Resource resource;
        Owner owner;
    };

    mutable std::mutex mutex_;
    std::map<Id, Entry> entries_;
    Id next_id_ = 1;
};

}  // namespace perch
