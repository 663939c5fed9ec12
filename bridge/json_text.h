#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/base/result.h"

namespace perch {

// How deeply a page's JSON may nest (arrays and objects inside each other).
// Deeper text is refused before any value is built, so nothing that walks a
// parsed value recursively (copies, comparisons, writing it out, argument
// readers) can run out of stack on what a page sent.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The error of parse_json_text for text nested too deeply.
inline constexpr std::string_view kTooDeep = "JSON nested deeper than 128 levels";

// Parses JSON text nested at most kMaxJsonDepth levels. The parser keeps its
// own stack on the heap: the text's nesting never becomes call depth.
Result<nlohmann::json> parse_json_text(std::string_view text);

// JSON text for a reply. Strings that are not UTF-8 (a command name a page
// percent-encoded from arbitrary bytes) have the bad bytes replaced by U+FFFD
// instead of failing. `Ascii::escape` writes everything beyond ASCII as \u
// escapes, for text that is evaluated as a script.
enum class Ascii { keep, escape };
std::string write_json_text(const nlohmann::json& value, Ascii ascii = Ascii::keep);

}  // namespace perch
