#pragma once

#include <windows.h>

#include <string>

#include "shell/base/menu_view.h"

namespace perch::win32 {

// The modifier keys held while a key was pressed.
struct HeldModifiers {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

// The modifiers the calling thread's keyboard state holds now.
HeldModifiers held_modifiers();

// What a menu shows after its entry's text: "Ctrl+Shift+S", "Alt+F4", "Ctrl+Plus".
std::wstring accelerator_text(const Accelerator& accelerator);

// Whether the web engine ever hands the window this key: it offers the host
// only keys pressed with Ctrl or Alt, and keys that type no character.
bool engine_reports(const Accelerator& accelerator);

// Whether pressing `virtual_key` with exactly `held` is `accelerator`.
bool accelerator_matches(const Accelerator& accelerator, UINT virtual_key, const HeldModifiers& held);

}  // namespace perch::win32
