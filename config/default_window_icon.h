#pragma once

#include "shell/base/image.h"

namespace kestro {

// The 32 × 32 RGBA pixels of icons/32x32.png, decoded when the program is built.
perch::Image default_window_icon();

}  // namespace kestro
