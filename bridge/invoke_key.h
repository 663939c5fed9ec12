#pragma once

#include <string>

#include "shell/base/result.h"

namespace perch {

// A fresh per-process secret: 16 bytes from the OS generator, as 20 Z85 characters.
Result<std::string> make_invoke_key();

}  // namespace perch
