#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace perch::os {

enum class FileReadFailure { cannot_open, cannot_read };

struct FileRead {
    std::vector<std::uint8_t> bytes;
    std::optional<FileReadFailure> failure;
};

// The whole contents of the file at `path` (UTF-8 on every platform), or why
// not. Plain OS calls: no iostreams, whose locale machinery the Windows
// program would otherwise carry linked in.
FileRead read_whole_file(const std::string& path);

}  // namespace perch::os
