#include "os/folder.h"

#include <sys/stat.h>

namespace perch::os {

bool folder_exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace perch::os
