#pragma once

// The desktop entries GIO knows, asked for app ids, names, programs and
// icons. A thread of the index runs its own GLib context: GIO's reports of
// changed entries arrive there and drop what the index cached, and
// launches run there so that GLib reaps what they start.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.hpp"

typedef struct _GAppInfo GAppInfo;
typedef struct _GIcon GIcon;

namespace platform::desktop::x11 {

// One entry as the index keeps it.
struct EntryFacts {
  std::string id{};    // with ".desktop"
  std::string name{};  // in the user's language
  // The TryExec program, else Exec's, found on PATH when bare; with the
  // same path with its links resolved.
  std::string program{};
  std::string resolved_program{};
  std::string try_exec{};
  std::string exec_program{};  // Exec's program found on PATH
  std::string working_folder{};
  std::string startup_wm_class{};
  std::vector<std::string> exec_arguments{};  // Exec's words after the program
  bool shown = true;                          // neither NoDisplay nor Hidden
};

// What is known of a running program beside its path: the class of its
// window and the arguments of its command line.
struct ProgramContext {
  std::optional<std::string> window_class{};
  std::optional<std::vector<std::string>> arguments{};
};

// Of the entries that run the program at `path`, the one a user launches
// it by. With the command line: the entry whose arguments all stand in it,
// then the one whose StartupWMClass is the window's class, then one shown
// in menus, then the one that names the most of those arguments (a
// settings launcher of the same program wins only when its own argument
// was given). Without it: the window's class, then shown, then an entry
// that adds no arguments. Ties go to the earlier entry.
std::optional<EntryFacts> entry_running_among(const std::vector<EntryFacts>& entries, std::string_view path,
                                              const ProgramContext& context);
// The same among the entries whose StartupWMClass is the class.
std::optional<EntryFacts> entry_of_class_among(const std::vector<EntryFacts>& entries, std::string_view wm_class);

// Exec's words with the field codes (%f, %U, …) dropped and "%%" read as
// "%"; nothing when the line cannot be split.
std::optional<std::vector<std::string>> exec_words(std::string_view exec);
// The words after the program as one argument text: a word with a blank or
// a quote is quoted.
std::string arguments_text(const std::vector<std::string>& words);
// The entry id of a desktop file inside one of the `applications` folders
// (sub-folders joined with "-"); nothing outside them. Compared as written.
std::optional<std::string> entry_id_for_file(std::string_view path, const std::vector<std::string>& application_folders);

class AppIndex {
 public:
  AppIndex();
  ~AppIndex();
  AppIndex(const AppIndex&) = delete;
  AppIndex& operator=(const AppIndex&) = delete;

  // _GTK_APPLICATION_ID's entry, else the one whose StartupWMClass is the
  // class, else the entry named after the class; cached per class.
  std::optional<std::string> app_id_for_window(const std::optional<std::string>& gtk_application_id,
                                               const std::optional<std::string>& res_class,
                                               const std::optional<std::string>& res_name);
  std::vector<EntryFacts> entries();
  std::optional<EntryFacts> entry(std::string_view id);
  // The entry a user launches the program at the path by, compared as
  // given (`entry_running_among`).
  std::optional<EntryFacts> entry_running(std::string_view path, const ProgramContext& context = {});
  // Runs `work` on the index's GLib thread and waits for it.
  void run_on_glib_thread(const std::function<void()>& work);
  // Drops every cached answer, as a change of the entries does.
  void forget();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::desktop::x11
