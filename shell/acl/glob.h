#pragma once

#include <string_view>

namespace perch {

// Shell-style wildcard match of the whole `text`: `*` any run, `?` one
// character, `[abc]`, `[a-z]`, `[!x]` a class. A `[` without its `]` is literal.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace perch
