#include "plugins/file_dialog.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace platform::shell::gtk {

// One open dialog, owned by its "response" handler until it answers or is
// cancelled.
struct NativeFileDialog::Pending {
  std::map<DialogId, Pending*>* open = nullptr;
  DialogId id = 0;
  GtkFileChooserNative* dialog = nullptr;
  // The apps' chooser, in place of `dialog`, with the entry file of each
  // row's check box.
  GtkWidget* apps = nullptr;
  std::vector<std::pair<GtkWidget*, std::string>> checks;
  UniqueFunction<void(std::vector<std::string>)> done;
};

namespace {

// Takes the dialog off the screen and lets it go; hidden this way it sends
// no response of its own.
void close_unanswered(NativeFileDialog::Pending& pending) {
  if (pending.apps) {
    g_signal_handlers_disconnect_by_data(pending.apps, &pending);
    gtk_widget_destroy(pending.apps);
    pending.apps = nullptr;
    return;
  }
  g_signal_handlers_disconnect_by_data(pending.dialog, &pending);
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(pending.dialog));
  g_object_unref(pending.dialog);
  pending.dialog = nullptr;
}

struct ListedApp {
  std::string name;
  std::string file;
  GIcon* icon = nullptr;  // owned by the app info, which outlives the row's making
  // Whether the entry starts the program as it is, with no options: the
  // app's own entry rather than one for a window of it.
  bool plain = false;
};

std::optional<std::string> real_path(const char* path) {
  char resolved[PATH_MAX];
  if (!path || !::realpath(path, resolved)) return std::nullopt;
  return std::string(resolved);
}

// What an entry starts: its program's real path, the words of its command
// that are not options nor the entry's placeholders, and its icon. A
// settings entry ("mousepad --preferences", the editor's icon) starts the
// same app as the app's own ("mousepad %U"); entries that start one
// launcher for different apps ("flatpak run org.a", "flatpak run org.b"),
// or one program as apps of their own icons (an office suite's), differ.
struct Started {
  std::string program;
  std::string key;
  bool plain = true;
};

std::optional<Started> started_by(GAppInfo* info) {
  const char* line = g_app_info_get_commandline(info);
  gchar** argv = nullptr;
  if (!line || !g_shell_parse_argv(line, nullptr, &argv, nullptr)) return std::nullopt;
  std::optional<Started> started;
  gchar* found = argv[0] ? g_find_program_in_path(argv[0]) : nullptr;
  if (auto program = real_path(found)) {
    started = Started{*program, *program, true};
    for (gchar** arg = argv + 1; *arg; ++arg) {
      const std::string word = *arg;
      if (word.size() == 2 && word[0] == '%') continue;
      if (word.starts_with("-")) {
        started->plain = false;
        continue;
      }
      started->key += '\n' + word;
    }
  }
  g_free(found);
  g_strfreev(argv);
  if (started) {
    GIcon* icon = g_app_info_get_icon(info);
    gchar* named = icon ? g_icon_to_string(icon) : nullptr;
    started->key += std::string("\nicon:") + (named ? named : "");
    g_free(named);
  }
  return started;
}

// The apps a user would find in the desktop's menus, by name in the
// user's collation; each with its desktop entry file. An app with more
// than one entry (its settings window has one of its own) is listed once,
// under its own entry, and this program is never offered.
std::vector<ListedApp> installed_apps(GList* infos) {
  const auto self = real_path("/proc/self/exe");
  std::vector<ListedApp> apps;
  std::map<std::string, std::size_t> by_key;
  for (GList* at = infos; at; at = at->next) {
    auto* info = G_APP_INFO(at->data);
    if (!G_IS_DESKTOP_APP_INFO(info) || !g_app_info_should_show(info)) continue;
    const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
    const char* name = g_app_info_get_display_name(info);
    if (!file || !name || !*name) continue;
    const auto started = started_by(info);
    if (started && self && started->program == *self) continue;
    ListedApp app{name, file, g_app_info_get_icon(info), started && started->plain};
    if (!started) {
      apps.push_back(std::move(app));
      continue;
    }
    auto [seen, fresh] = by_key.emplace(started->key, apps.size());
    if (fresh) {
      apps.push_back(std::move(app));
    } else if (app.plain && !apps[seen->second].plain) {
      apps[seen->second] = std::move(app);
    }
  }
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    char* key = g_utf8_collate_key(apps[i].name.c_str(), -1);
    keys.emplace_back(key, i);
    g_free(key);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<ListedApp> sorted;
  for (const auto& [key, i] : keys) sorted.push_back(std::move(apps[i]));
  return sorted;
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

FileDialog::DialogId NativeFileDialog::pick_apps(FileDialogRequest request,
                                                 UniqueFunction<void(std::vector<std::string>)> done) {
  if (scripted_) return answer_scripted(std::move(request), std::move(done));
  GtkWindow* parent = request.parent_window.empty() ? nullptr : find_(request.parent_window);
  // The toolkit's own words for cancelling, in the user's language.
  const char* cancel_word = g_dgettext("gtk30", "_Cancel");
  const std::string accept_word = request.accept_label.empty() ? g_dgettext("gtk30", "_Open") : request.accept_label;
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      request.title.c_str(), parent,
      static_cast<GtkDialogFlags>(GTK_DIALOG_DESTROY_WITH_PARENT | (parent ? GTK_DIALOG_MODAL : 0)), cancel_word,
      GTK_RESPONSE_CANCEL, accept_word.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 420, 480);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  const DialogId id = ++last_id_;
  auto* pending = new Pending{&open_, id, nullptr, dialog, {}, std::move(done)};

  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  GList* infos = g_app_info_get_all();
  for (const ListedApp& app : installed_apps(infos)) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_container_set_border_width(GTK_CONTAINER(row), 4);
    GtkWidget* check = gtk_check_button_new();
    GtkWidget* icon = app.icon ? gtk_image_new_from_gicon(app.icon, GTK_ICON_SIZE_LARGE_TOOLBAR)
                               : gtk_image_new_from_icon_name("application-x-executable", GTK_ICON_SIZE_LARGE_TOOLBAR);
    GtkWidget* label = gtk_label_new(app.name.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    // The check box carries the row's name for assistive technology.
    atk_object_set_name(gtk_widget_get_accessible(check), app.name.c_str());
    gtk_box_pack_start(GTK_BOX(row), check, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_list_box_insert(GTK_LIST_BOX(list), row, -1);
    pending->checks.emplace_back(check, app.file);
  }
  g_list_free_full(infos, g_object_unref);
  // A press anywhere on a row ticks its box.
  g_signal_connect(list, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer) {
                     GtkWidget* box = gtk_bin_get_child(GTK_BIN(row));
                     GList* children = gtk_container_get_children(GTK_CONTAINER(box));
                     if (children && GTK_IS_TOGGLE_BUTTON(children->data)) {
                       auto* check = GTK_TOGGLE_BUTTON(children->data);
                       gtk_toggle_button_set_active(check, !gtk_toggle_button_get_active(check));
                     }
                     g_list_free(children);
                   }),
                   nullptr);
  gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list), TRUE);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scroll), list);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_pack_start(GTK_BOX(area), scroll, TRUE, TRUE, 0);

  open_.emplace(id, pending);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                     p->open->erase(p->id);
                     std::vector<std::string> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       for (const auto& [check, file] : p->checks) {
                         if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check))) chosen.push_back(file);
                       }
                     }
                     g_signal_handlers_disconnect_by_data(d, data);
                     gtk_widget_destroy(GTK_WIDGET(d));
                     p->done(std::move(chosen));
                   }),
                   pending);
  // Gone with its parent window before an answer: the caller hears a cancel.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                     p->open->erase(p->id);
                     p->apps = nullptr;
                     p->done({});
                   }),
                   pending);
  gtk_widget_show_all(dialog);
  return id;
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
  auto* pending = new Pending{&open_, id, dialog, nullptr, {}, std::move(done)};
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
