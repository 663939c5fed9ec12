#pragma once

#include <windows.h>

#include "shell/core/image.h"
#include "shell/core/result.h"

namespace perch::win32 {

// A window icon from straight RGBA pixels; fails for an image that does not
// fit its size or that the system refuses. The caller destroys the icon.
Result<HICON> icon_from_rgba(const Image& image);

}  // namespace perch::win32
