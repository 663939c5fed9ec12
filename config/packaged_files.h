#pragma once

#include "shell/assets/embedded_assets.h"

namespace kestro {

// The files of out/, packed into the program when it is built.
perch::EmbeddedAssets packaged_files();

}  // namespace kestro
