#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/gtk/gobject_ptr_gtk.h"
#include "shell/recovery/recovery_driver.h"

namespace perch::gtk {

// The notices of recovery in an info bar above the web view `page`: "The page
// isn't responding" with "Wait" and "Reload", and the store's slow answer to
// a sale with "Keep waiting" and "Stop". It is hidden until shown; a choice
// goes to `choose`.
class RecoveryNotice {
public:
    RecoveryNotice(GtkBox* layout, GtkWidget* page, std::function<void(NoticeChoice)> choose);
    ~RecoveryNotice();
    RecoveryNotice(const RecoveryNotice&) = delete;
    RecoveryNotice& operator=(const RecoveryNotice&) = delete;

    void show(Notice notice);

private:
    static void on_response(GtkInfoBar* bar, gint response, RecoveryNotice* notice);
    // Puts the text and the choices of `notice` in the bar; the first choice has the keyboard.
    void fill(Notice notice);

    GObjectPtr<GtkWidget> bar_;  // a reference of our own: the window may destroy its content first
    GtkWidget* label_ = nullptr;
    GtkWidget* first_choice_ = nullptr;
    Notice filled_ = Notice::none;
    GtkWidget* page_;  // gets the keyboard back when the notice goes
    std::function<void(NoticeChoice)> choose_;
};

}  // namespace perch::gtk
