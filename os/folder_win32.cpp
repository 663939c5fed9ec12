#include "os/folder.h"

#include <windows.h>

#include "os/wide_text.h"

namespace perch::os {

bool folder_exists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace perch::os
