#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/clock.hpp"
#include "platform/threads.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/session/engine.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/launch.hpp"
#include "vorsel/library/codecs.hpp"
#include "vorsel/server/join_link.hpp"

namespace vorsel::launch {

namespace {

using recorder::startup::call_owner;
using namespace std::chrono_literals;

constexpr auto kBusyPoll = 500ms;

struct Opened {
  files::ReadImportAnswer answer;
  // For a read: the waiting slot's fill it made, and the slot's owner.
  std::optional<std::uint64_t> fill;
  files::Service* files = nullptr;
};
std::mutex opened_mutex;
std::optional<Opened> opened;

// Held across one reader's read and swap.
std::mutex reader_mutex;

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A recording being started or under way; without a session owner none is.
bool recording_busy(recorder::session::Service* session) {
  bool busy = false;
  (void)call_owner(session, [&](recorder::session::Service& s) {
    const auto now = s.activity();
    busy = now.starting || now.recording;
  });
  return busy;
}

// "scheme:/…": an address, never a file name. A file manager hands the
// files it opens over as `file:` addresses.
bool is_url(std::string_view argument) {
  const auto colon = argument.find(':');
  if (colon == std::string_view::npos || colon < 2 || colon + 1 >= argument.size() || argument[colon + 1] != '/')
    return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(argument[0])) return false;
  return std::all_of(argument.begin(), argument.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

std::optional<std::string> own_cwd() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return cwd.string();
}

}  // namespace

bool is_guide_file(std::string_view argument) {
  // The name's own last extension: "a.qmf.bak" is a backup, ".qmf" a name.
  return ascii_iequals(std::filesystem::path(argument).extension().string(), ".qmf");
}

Requests classify(const std::vector<std::string>& arguments, const std::optional<std::string>& cwd,
                  const std::function<bool(std::string_view)>& is_join_link) {
  Requests requests;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (is_join_link && is_join_link(argument)) {
      requests.join_link = argument;
    } else if (is_url(argument)) {
      const std::span<const std::string> one(&argument, 1);
      for (auto& path : library::guide_files_in_urls(one)) requests.guide_files.push_back(std::move(path));
    } else if (is_guide_file(argument)) {
      std::filesystem::path path(argument);
      if (path.is_relative() && cwd) path = std::filesystem::path(*cwd) / path;
      requests.guide_files.push_back(path.string());
    }
  }
  return requests;
}

Launches::Launches(Owners owners) : owners_(std::move(owners)) {}

void Launches::keep(Requests requests) {
  const bool any = requests.join_link || !requests.guide_files.empty();
  if (requests.join_link) {
    std::lock_guard lock(link_mutex_);
    link_ = std::move(requests.join_link);
  }
  if (!requests.guide_files.empty()) {
    std::lock_guard lock(files_mutex_);
    for (auto& file : requests.guide_files) files_.push_back(std::move(file));
  }
  if (any) waiting_.store(true);
}

void Launches::opened_with(const std::vector<std::string>& arguments) {
  keep(classify(arguments, own_cwd(), owners_.is_join_link));
}

bool Launches::second_launch(AppHandle app, const std::vector<std::string>& arguments, const std::string& cwd) {
  // The later launch sends no folder when it could not read its own.
  Requests requests = classify(arguments, cwd.empty() ? std::nullopt : std::optional<std::string>(cwd),
                               owners_.is_join_link);
  const bool handled = requests.join_link || !requests.guide_files.empty();
  if (!handled) return false;
  if (!ready_.load()) {
    keep(std::move(requests));
    return true;
  }
  if (requests.join_link && owners_.open_join_link) owners_.open_join_link(app, *requests.join_link);
  if (!requests.guide_files.empty()) {
    {
      std::lock_guard lock(files_mutex_);
      for (auto& file : requests.guide_files) files_.push_back(std::move(file));
    }
    open_guide_files(app);
  }
  return true;
}

void Launches::after_setup(AppHandle app) {
  ready_.store(true);
  open_guide_files(app);
  std::optional<std::string> link;
  {
    std::lock_guard lock(link_mutex_);
    link = std::exchange(link_, std::nullopt);
  }
  if (link && owners_.open_join_link) owners_.open_join_link(app, *link);
}

std::optional<std::uint8_t> Launches::start_presentation() const {
  return waiting_.load() ? std::optional<std::uint8_t>(2) : std::nullopt;
}

std::optional<std::uint8_t> Launches::take_pending_launch() {
  return waiting_.exchange(false) ? std::optional<std::uint8_t>(2) : std::nullopt;
}

void Launches::open_guide_files(AppHandle app) {
  std::vector<std::string> waiting;
  {
    std::lock_guard lock(files_mutex_);
    waiting.swap(files_);
  }
  // Later files win; the earlier ones are dropped.
  if (waiting.empty()) return;
  auto started = platform::threads::spawn_detached(
      "", [app, owners = owners_, path = std::move(waiting.back())] { read_guide_file(app, owners, path); });
  // The program goes on without this file; a live recording must not end
  // for it.
  if (!started) std::fprintf(stderr, "failed to spawn thread\n");
}

void read_guide_file(AppHandle app, const Owners& owners, const std::string& path) {
  // As long as the recording or the guided run lasts.
  while (recording_busy(owners.session) || (owners.run_under_way && owners.run_under_way()))
    platform::sleep_for(kBusyPoll);
  {
    std::lock_guard one_reader(reader_mutex);
    std::optional<Opened> answer;
    (void)call_owner(owners.library, [&](library::Service& l) {
      const auto libraries = l.turned_on_libraries(app);
      (void)call_owner(owners.files, [&](files::Service& f) {
        auto read = f.read_import_file(app, path, libraries);
        // One line for whoever started the program from a terminal or a
        // menu entry: what became of the file it was given.
        const auto& told = read.answer;
        if (told.contains("kind") && told["kind"] == "read") {
          const auto& view = told["view"];
          const std::size_t count = view.contains("guides") && view["guides"].is_array() ? view["guides"].size() : 0;
          std::printf("The guide file %s was read: %zu guide(s) wait to be imported.\n", path.c_str(), count);
        } else {
          std::printf("The guide file %s could not be read.\n", path.c_str());
        }
        std::fflush(stdout);
        answer = Opened{std::move(read.answer), read.fill, &f};
      });
    });
    if (answer) {
      std::lock_guard slot(opened_mutex);
      opened = std::move(answer);
    }
  }
  (void)app.shell->post([app, library = owners.library] {
    (void)call_owner(library, [&](library::Service& l) { l.emit_library_import(app); });
  });
}

std::optional<files::ReadImportAnswer> take_opened_import() {
  std::optional<Opened> taken;
  {
    std::lock_guard lock(opened_mutex);
    taken = std::exchange(opened, std::nullopt);
  }
  if (!taken) return std::nullopt;
  if (taken->fill && taken->files) {
    std::optional<std::uint64_t> now;
    (void)call_owner(taken->files, [&](files::Service& f) { now = f.waiting_fill(); });
    if (now != taken->fill) return std::nullopt;
  }
  return std::move(taken->answer);
}

Launches& program_launches() {
  static Launches launches([] {
    const auto services = dispatch::program_services();
    Owners owners;
    owners.session = services.recorder.session;
    owners.library = services.app.library;
    owners.files = services.app.files;
    owners.run_under_way = [] { return recorder::session::session_flags().run_under_way.load(); };
    owners.is_join_link = server::is_join_link;
    owners.open_join_link = [settings = services.recorder.settings](AppHandle app, const std::string& link) {
      server::open_join_link(app, link, settings);
    };
    return owners;
  }());
  return launches;
}

}  // namespace vorsel::launch
