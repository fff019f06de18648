#pragma once

// The file chooser GTK shows in this process when no desktop portal stands
// in for it, for tests that answer it as a user would.

#include <gtk/gtk.h>

namespace e2e {

// The visible chooser dialog; null when none is up.
inline GtkFileChooser* open_file_chooser() {
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = GTK_FILE_CHOOSER(l->data);
    }
  }
  g_list_free(windows);
  return found;
}

}  // namespace e2e
