#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/recovery/recovery_driver.h"

namespace perch::gtk {

// The notice over a page that stopped responding: an info bar above the web
// view `page`, "The page isn't responding" with "Wait" and "Reload". It is
// hidden until shown; a choice goes to `choose`.
class RecoveryNotice {
public:
    RecoveryNotice(GtkBox* layout, GtkWidget* page, std::function<void(NoticeChoice)> choose);
    ~RecoveryNotice();
    RecoveryNotice(const RecoveryNotice&) = delete;
    RecoveryNotice& operator=(const RecoveryNotice&) = delete;

    void show(Notice notice);

private:
    static void on_response(GtkInfoBar* bar, gint response, gpointer self);

    GtkWidget* bar_;  // a reference of our own: the window may destroy its content first
    GtkWidget* wait_ = nullptr;
    GtkWidget* page_;  // gets the keyboard back when the notice goes
    std::function<void(NoticeChoice)> choose_;
};

}  // namespace perch::gtk
