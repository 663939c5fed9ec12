/*
 * Reads accelerator text into modifier flags and one key name in a fixed spelling.
 * parse_accelerator takes modifiers off the front, one for each '+', and gives what is left to
 * key_name, which accepts several spellings of a key. Modifiers may come in any order and may
 * repeat, but the key has to come last. A part that is not known ends the parse with an error that
 * quotes both the part and the whole text.
 */
#include "shell/menus/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace perch {
namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    // std::tolower is undefined for negative values other than EOF, so each char goes through
    // unsigned char first.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool is_function_key(const std::string& key) {
    // The length limit leaves at most two digits, so std::stoi below cannot overflow. "f24"
    // passes; "f25", "f0" and "f05" do not.
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f') return false;
    if (!std::all_of(key.begin() + 1, key.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    const int number = std::stoi(key.substr(1));
    return key[1] != '0' && number >= 1 && number <= 24;
}

// The key's name as Accelerator spells it, or empty when it is not a key the shell knows.
std::string key_name(std::string_view text) {
    // A single letter or digit is a key by itself, in upper case: "s" gives "S". This comes first,
    // so "f" alone is the letter.
    if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) {
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    }
    const std::string key = lower(text);
    if (is_function_key(key)) return "F" + key.substr(1);
    static constexpr std::array<std::string_view, 20> kNamed = {
        "Enter", "Escape", "Space", "Tab",  "Backspace", "Delete", "Insert", "Home",  "End",   "PageUp",
        "PageDown", "Up", "Down",  "Left", "Right",     "Plus",   "Minus",  "Comma", "Period", "Return"};
    for (const std::string_view named : kNamed) {
        // "Return" is accepted as another spelling but stored as "Enter", so the two compare equal
        // later.
        if (lower(named) == key) return named == "Return" ? "Enter" : std::string(named);
    }
    if (key == "esc") return "Escape";
    if (key == "arrowup") return "Up";
    if (key == "arrowdown") return "Down";
    if (key == "arrowleft") return "Left";
    if (key == "arrowright") return "Right";
    return {};
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    Accelerator accelerator;
    std::string_view rest = text;
    while (true) {
        // For "Ctrl++" the first '+' is at index 4: "ctrl" is taken off, "+" remains and the loop
        // ends with it as the key. Without the second test that '+' would be read as a separator
        // after an empty modifier.
        const std::size_t plus = rest.find('+');
        // "Ctrl++" and "Ctrl+Plus" both name the plus key.
        if (plus == std::string_view::npos || rest == "+") break;
        const std::string modifier = lower(rest.substr(0, plus));
        if (modifier == "ctrl" || modifier == "control" || modifier == "cmdorctrl" || modifier == "commandorcontrol") {
            accelerator.control = true;
        } else if (modifier == "shift") {
            accelerator.shift = true;
        } else if (modifier == "alt" || modifier == "option") {
            accelerator.alt = true;
        } else if (modifier == "super" || modifier == "meta" || modifier == "cmd" || modifier == "command") {
            accelerator.super = true;
        } else {
            return Error{ErrorKind::invalid_argument, "unknown modifier `" + std::string(rest.substr(0, plus)) +
                                                          "` in the accelerator `" + std::string(text) + "`"};
        }
        rest.remove_prefix(plus + 1);
    }
    accelerator.key = rest == "+" ? "Plus" : key_name(rest);
    // Text that ends after a separator, such as "Ctrl+", leaves an empty key and fails here, as
    // does empty text.
    if (accelerator.key.empty()) {
        return Error{ErrorKind::invalid_argument,
                     "unknown key `" + std::string(rest) + "` in the accelerator `" + std::string(text) + "`"};
    }
    return accelerator;
}

}  // namespace perch
