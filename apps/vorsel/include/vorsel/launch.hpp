#pragma once

// What a launch hands the app: the guide files and the join link on the
// command line of this process and of every later launch. They wait until
// the program has set up, then the last guide file opens in the Library
// window once no recording is busy, and the join link opens in Settings.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"
#include "recorder/program/app_hooks.hpp"
#include "vorsel/files/service.hpp"
#include "vorsel/library/service.hpp"

namespace recorder::session {
class Service;
}

namespace vorsel::launch {

using recorder::dispatch::AppHandle;

// The owners a launch reaches. Join links are told and opened by the
// library-server connection; without it no argument is a join link.
struct Owners {
  recorder::session::Service* session = nullptr;
  library::Service* library = nullptr;
  files::Service* files = nullptr;
  std::function<bool(std::string_view)> is_join_link;
  std::function<void(AppHandle, const std::string&)> open_join_link;
  // Whether a guided run is under way; none runs without it.
  std::function<bool()> run_under_way;
};

// A guide file's last extension is `qmf`, in any letter case.
bool is_guide_file(std::string_view argument);

struct Requests {
  std::optional<std::string> join_link;  // the last one given
  std::vector<std::string> guide_files;  // absolute where `cwd` was known
};
// The arguments after the program. A relative guide file is made absolute
// against `cwd`, and stays as it is without one.
Requests classify(const std::vector<std::string>& arguments, const std::optional<std::string>& cwd,
                  const std::function<bool(std::string_view)>& is_join_link);

class Launches final : public recorder::startup::AppEvents {
 public:
  explicit Launches(Owners owners);

  void opened_with(const std::vector<std::string>& arguments) override;
  bool second_launch(AppHandle app, const std::vector<std::string>& arguments, const std::string& cwd) override;
  void after_setup(AppHandle app) override;
  std::optional<std::uint8_t> start_presentation() const override;
  std::optional<std::uint8_t> take_pending_launch() override;
  bool home_shows_card() const override { return false; }

  // Takes every waiting guide file and starts the reader with the last.
  void open_guide_files(AppHandle app);

 private:
  // Requests kept until the program is ready.
  void keep(Requests requests);

  Owners owners_;
  // Each behind its own lock; no code holds both.
  std::mutex files_mutex_;
  std::vector<std::string> files_;
  std::mutex link_mutex_;
  std::optional<std::string> link_;
  std::atomic<bool> waiting_{false};
  std::atomic<bool> ready_{false};
};

// The reader's body: waits while a recording is starting or under way, or
// a guided run is,
// reads the file against the libraries that are on, puts the answer in the
// opened-import slot and has the main thread bring up the Library. One
// reader at a time: the read and the swap are one step, so the page's view
// and the import waiting for confirmation are of the same file.
void read_guide_file(AppHandle app, const Owners& owners, const std::string& path);
// The answer of the last guide file read at launch; taking it empties the
// slot. A read's answer is given only while the guides waiting for
// confirmation are still the ones it read: after the user has read another
// file the page would show one file and file the other.
std::optional<files::ReadImportAnswer> take_opened_import();

// The program's own.
Launches& program_launches();

// ------------------------------------------------------- the library place

// The folder library is away when a folder is chosen for it that is not an
// existing folder now.
bool folder_library_away(const std::optional<std::string>& place);
// The body of `library-place`: every 2 s after the previous check returned,
// whether the folder library can be reached; each change tells every
// window with `library://changed`. The first check tells nothing. Runs
// until `stop` is set (never, in the program).
void watch_library_changes(platform::shell::Shell& shell, const std::function<std::optional<std::string>()>& place,
                           const std::atomic<bool>* stop = nullptr);
// The folder library's place as the place file names it now.
std::optional<std::string> stored_library_place();
// Starts `library-place` over the library's place (the place file itself
// while the program has no library); when the thread cannot start, the
// folder library is not watched.
void start_library_watch(AppHandle app, library::Service* library);

}  // namespace vorsel::launch
