#pragma once

#include <string>
#include <string_view>

#include "shell/base/result.h"

namespace perch {

// A fresh per-process secret: 16 bytes from the OS generator, as 20 Z85 characters.
Result<std::string> make_invoke_key();

// Whether `given` is the key, compared without leaving timing hints about how
// much of it matched.
bool same_invoke_key(std::string_view given, std::string_view key);

}  // namespace perch
