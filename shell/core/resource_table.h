#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "shell/core/image.h"

namespace perch {

// Native objects a page holds by id (images, so far). Ids count up from 1 and
// are never reused while the process runs. Safe to use from any thread.
class ResourceTable {
public:
    using Id = std::uint32_t;

    Id add(std::shared_ptr<const Image> image) {
        const std::lock_guard lock(mutex_);
        const Id id = next_id_++;
        images_.emplace(id, std::move(image));
        return id;
    }

    // The image under `id`, or null when there is none (never was, or closed).
    std::shared_ptr<const Image> image(Id id) const {
        const std::lock_guard lock(mutex_);
        const auto found = images_.find(id);
        return found == images_.end() ? nullptr : found->second;
    }

    // Releases `id`; false when it held nothing.
    bool close(Id id) {
        const std::lock_guard lock(mutex_);
        return images_.erase(id) != 0;
    }

private:
    mutable std::mutex mutex_;
    std::map<Id, std::shared_ptr<const Image>> images_;
    Id next_id_ = 1;
};

}  // namespace perch
