/*
 * Holds tables of inputs and wanted results for the two translations a native menu needs, page
 * text into GTK mnemonic text and accelerators into GDK keys and modifiers, and prints the input
 * with a failure so the broken row can be found.
 */
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include "shell/gtk/native_menu_gtk.h"

namespace perch::gtk {
namespace {

// A page writes mnemonics with '&'; GTK reads '_'. Text a page means literally stays literal.
TEST(NativeMenuText, MnemonicsBecomeGtkUnderscores) {
    // Read from the left, "&&" gives one literal '&' before a lone '&' counts as a mark, so
    // "&&&File" is a literal '&' and a mark on F. In "&_x" the mark gives one underscore and the
    // page's own is doubled, three in all.
    const std::pair<const char*, const char*> cases[] = {
        {"&Open", "_Open"},
        {"Save && Exit", "Save & Exit"},
        {"&&&File", "&_File"},
        {"Cash_drawer", "Cash__drawer"},
        {"&Reprint &receipt", "_Reprint receipt"},  // one mnemonic: later marks are dropped
        {"Trailing &", "Trailing "},
        {"&_x", "___x"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(gtk_mnemonic_text(text), expected) << text;
}

TEST(NativeMenuText, AcceleratorsMapToGdkKeysAndModifiers) {
    struct Case {
        Accelerator accelerator;
        guint key;
        int modifiers;
    };
    // "O" gives the lowercase key value; Shift shows up in the modifiers alone.
    const Case cases[] = {
        {{true, false, false, false, "O"}, GDK_KEY_o, GDK_CONTROL_MASK},
        {{false, true, true, false, "F12"}, GDK_KEY_F12, GDK_SHIFT_MASK | GDK_MOD1_MASK},
        {{false, false, false, true, "7"}, GDK_KEY_7, GDK_SUPER_MASK},
        {{true, false, false, false, "PageDown"}, GDK_KEY_Page_Down, GDK_CONTROL_MASK},
        {{true, false, false, false, "Plus"}, GDK_KEY_plus, GDK_CONTROL_MASK},
        {{false, false, false, false, "Enter"}, GDK_KEY_Return, 0},
    };
    for (const Case& known : cases) {
        const std::optional<GdkAccelerator> binding = gdk_accelerator(known.accelerator);
        // Stops the test on an empty result, because the next lines dereference it.
        ASSERT_TRUE(binding) << known.accelerator.key;
        EXPECT_EQ(binding->key, known.key) << known.accelerator.key;
        EXPECT_EQ(binding->modifiers, known.modifiers) << known.accelerator.key;
    }
    // Near misses of names that work: "O" maps but "a" does not, "F12" maps but "F1x" does not.
    // Control is set, so only the key name can be the cause.
    for (const char* unknown : {"F0", "F25", "F1x", "a", "Shift", ""}) {
        EXPECT_FALSE(gdk_accelerator(Accelerator{true, false, false, false, unknown})) << unknown;
    }
}

}  // namespace
}  // namespace perch::gtk
