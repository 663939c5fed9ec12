#include "shell/win32/menu_keys_win32.h"

#include <array>
#include <string_view>

#include "os/wide_text.h"

namespace perch::win32 {
namespace {

struct NamedKey {
    std::string_view name;
    UINT key;
    UINT keypad_key;  // the same key on the numeric keypad, 0 when there is none
};

constexpr std::array kNamedKeys = {
    NamedKey{"Enter", VK_RETURN, 0},      NamedKey{"Escape", VK_ESCAPE, 0},
    NamedKey{"Space", VK_SPACE, 0},       NamedKey{"Tab", VK_TAB, 0},
    NamedKey{"Backspace", VK_BACK, 0},    NamedKey{"Delete", VK_DELETE, 0},
    NamedKey{"Insert", VK_INSERT, 0},     NamedKey{"Home", VK_HOME, 0},
    NamedKey{"End", VK_END, 0},           NamedKey{"PageUp", VK_PRIOR, 0},
    NamedKey{"PageDown", VK_NEXT, 0},     NamedKey{"Up", VK_UP, 0},
    NamedKey{"Down", VK_DOWN, 0},         NamedKey{"Left", VK_LEFT, 0},
    NamedKey{"Right", VK_RIGHT, 0},       NamedKey{"Plus", VK_OEM_PLUS, VK_ADD},
    NamedKey{"Minus", VK_OEM_MINUS, VK_SUBTRACT}, NamedKey{"Comma", VK_OEM_COMMA, 0},
    NamedKey{"Period", VK_OEM_PERIOD, 0},
};

// The virtual key of an accelerator's key, 0 for a name it does not know.
UINT virtual_key_of(std::string_view key) {
    if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
        return static_cast<UINT>(key[0]);
    }
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        unsigned number = 0;
        for (const char digit : key.substr(1)) {
            if (digit < '0' || digit > '9') return 0;
            number = number * 10 + static_cast<unsigned>(digit - '0');
        }
        return number >= 1 && number <= 24 ? VK_F1 + number - 1 : 0;
    }
    for (const NamedKey& named : kNamedKeys) {
        if (named.name == key) return named.key;
    }
    return 0;
}

// The same key on the numeric keypad, 0 when it has none there.
UINT keypad_key_of(std::string_view key) {
    for (const NamedKey& named : kNamedKeys) {
        if (named.name == key) return named.keypad_key;
    }
    return 0;
}

bool down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

HeldModifiers held_modifiers() {
    return {down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU), down(VK_LWIN) || down(VK_RWIN)};
}

std::wstring accelerator_text(const Accelerator& accelerator) {
    std::wstring text;
    if (accelerator.control) text += L"Ctrl+";
    if (accelerator.super) text += L"Win+";
    if (accelerator.alt) text += L"Alt+";
    if (accelerator.shift) text += L"Shift+";
    return text + os::wide(accelerator.key);
}

bool engine_reports(const Accelerator& accelerator) {
    // The AcceleratorKeyPressed reference page: "a key is considered an
    // accelerator if Ctrl or Alt is held, or the pressed key does not map to a
    // character"; Shift and the Windows key do not count.
    if (accelerator.control || accelerator.alt) return true;
    const UINT key = virtual_key_of(accelerator.key);
    if (key == 0 || key == VK_ESCAPE) return true;
    return (MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) & 0x7FFFFFFF) < 0x20;  // control characters type nothing
}

bool accelerator_matches(const Accelerator& accelerator, UINT virtual_key, const HeldModifiers& held) {
    if (accelerator.control != held.control || accelerator.shift != held.shift || accelerator.alt != held.alt ||
        accelerator.super != held.super) {
        return false;
    }
    const UINT key = virtual_key_of(accelerator.key);
    const UINT keypad_key = keypad_key_of(accelerator.key);
    return (key != 0 && virtual_key == key) || (keypad_key != 0 && virtual_key == keypad_key);
}

}  // namespace perch::win32
