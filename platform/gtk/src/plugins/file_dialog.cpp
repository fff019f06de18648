#include "plugins/file_dialog.hpp"

#include <gtk/gtk.h>

namespace platform::shell::gtk {

// One open dialog, owned by its "response" handler until it answers or is
// cancelled.
struct NativeFileDialog::Pending {
  std::map<DialogId, Pending*>* open = nullptr;
  DialogId id = 0;
  GtkFileChooserNative* dialog = nullptr;
  UniqueFunction<void(std::vector<std::string>)> done;
};

namespace {

// Takes the dialog off the screen and lets it go; hidden this way it sends
// no response of its own.
void close_unanswered(NativeFileDialog::Pending& pending) {
  g_signal_handlers_disconnect_by_data(pending.dialog, &pending);
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(pending.dialog));
  g_object_unref(pending.dialog);
  pending.dialog = nullptr;
}

}  // namespace

NativeFileDialog::~NativeFileDialog() {
  // Dialogs still open when the shell goes answer nothing; nobody is left to hear them.
  for (auto& [id, pending] : open_) {
    close_unanswered(*pending);
    delete pending;
  }
}

void NativeFileDialog::cancel(DialogId id) {
  auto it = open_.find(id);
  if (it == open_.end()) return;
  Pending* pending = it->second;
  open_.erase(it);
  // The caller hears a cancel, from the loop as a user's cancel would come.
  close_unanswered(*pending);
  g_idle_add(
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        p->done({});
        return G_SOURCE_REMOVE;
      },
      pending);
}

FileDialog::DialogId NativeFileDialog::pick(FileDialogRequest request,
                                            UniqueFunction<void(std::optional<std::string>)> done) {
  return show(std::move(request), false, [done = std::move(done)](std::vector<std::string> paths) mutable {
    done(paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front())));
  });
}

FileDialog::DialogId NativeFileDialog::pick_files(FileDialogRequest request,
                                                  UniqueFunction<void(std::vector<std::string>)> done) {
  return show(std::move(request), true, std::move(done));
}

void NativeFileDialog::answer_with(std::vector<std::optional<std::string>> answers) {
  scripted_ = true;
  answers_ = std::move(answers);
}

FileDialog::DialogId NativeFileDialog::answer_scripted(FileDialogRequest request,
                                                       UniqueFunction<void(std::vector<std::string>)> done) {
  if (!request.parent_window.empty() && !find_(request.parent_window)) request.parent_window.clear();
  asked_.push_back(std::move(request));
  std::vector<std::string> chosen;
  if (!answers_.empty()) {
    if (answers_.front()) chosen.push_back(*answers_.front());
    answers_.erase(answers_.begin());
  }
  struct Answer {
    UniqueFunction<void(std::vector<std::string>)> done;
    std::vector<std::string> chosen;
  };
  g_idle_add(
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
        answer->done(std::move(answer->chosen));
        return G_SOURCE_REMOVE;
      },
      new Answer{std::move(done), std::move(chosen)});
  return ++last_id_;
}

FileDialog::DialogId NativeFileDialog::show(FileDialogRequest request, bool several,
                                            UniqueFunction<void(std::vector<std::string>)> done) {
  if (scripted_) return answer_scripted(std::move(request), std::move(done));
  GtkFileChooserAction action = request.mode == FileDialogRequest::Mode::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.mode == FileDialogRequest::Mode::Folder
                                    ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWindow* parent = request.parent_window.empty() ? nullptr : find_(request.parent_window);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.c_str(), parent, action, request.accept_label.empty() ? nullptr : request.accept_label.c_str(),
      nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, several ? TRUE : FALSE);
  // GTK lists its shortcut folders in the order they are added, below its
  // own places: the top ones go first.
  for (auto at : {FilePlace::At::top, FilePlace::At::bottom}) {
    for (const FilePlace& place : request.places) {
      if (place.at == at && !place.folder.empty()) {
        gtk_file_chooser_add_shortcut_folder(chooser, place.folder.c_str(), nullptr);
      }
    }
  }

  if (!request.default_path.empty()) {
    const std::string& p = request.default_path;
    bool is_folder = g_file_test(p.c_str(), G_FILE_TEST_IS_DIR);
    if (is_folder) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      auto slash = p.rfind('/');
      if (slash != std::string::npos) {
        gtk_file_chooser_set_current_folder(chooser, p.substr(0, slash == 0 ? 1 : slash).c_str());
      }
      std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE && !name.empty()) {
        gtk_file_chooser_set_current_name(chooser, name.c_str());
      }
    }
  }

  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Patterns match in any letter case: "*.[qQ][mM][fF]".
      std::string pattern = "*.";
      for (char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }

  const DialogId id = ++last_id_;
  auto* pending = new Pending{&open_, id, dialog, std::move(done)};
  open_.emplace(id, pending);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                     p->open->erase(p->id);
                     std::vector<std::string> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // The paths as chosen: a link stays the link.
                       GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* n = names; n; n = n->next) chosen.emplace_back(static_cast<char*>(n->data));
                       g_slist_free_full(names, g_free);
                     }
                     g_object_unref(d);
                     p->done(std::move(chosen));
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return id;
}

}  // namespace platform::shell::gtk
