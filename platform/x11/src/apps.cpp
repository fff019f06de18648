// Apps from the desktop entries GIO knows: the app id of a window, names
// and the file description of a program, installed programs, entries read
// from files, and launching.

#include "apps.hpp"

#include <dirent.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

namespace {

// The one translation a program's description is filed under: U.S.
// English, Unicode.
constexpr std::uint16_t kEnglish = 0x0409;
constexpr std::uint16_t kUnicode = 0x04B0;
constexpr const char* kEnglishUnicode = "040904b0";

std::string take_string(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

std::string found_on_path(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return program;
  return take_string(g_find_program_in_path(program.c_str()));
}

std::string resolved(const std::string& path) {
  if (path.empty() || path.front() != '/') return {};
  char* real = ::realpath(path.c_str(), nullptr);
  std::string out = real ? real : "";
  std::free(real);
  return out;
}

EntryFacts facts_of(GDesktopAppInfo* info) {
  EntryFacts f;
  auto* app = G_APP_INFO(info);
  if (const char* id = g_app_info_get_id(app)) f.id = id;
  if (const char* name = g_app_info_get_name(app)) f.name = name;
  f.try_exec = take_string(g_desktop_app_info_get_string(info, "TryExec"));
  if (auto words = exec_words(take_string(g_desktop_app_info_get_string(info, "Exec"))); words && !words->empty()) {
    f.exec_program = found_on_path(words->front());
    if (f.exec_program.empty()) f.exec_program = words->front();
    f.exec_arguments.assign(words->begin() + 1, words->end());
  }
  f.shown = !g_desktop_app_info_get_nodisplay(info) && !g_desktop_app_info_get_is_hidden(info);
  f.program = f.try_exec.empty() ? f.exec_program : found_on_path(f.try_exec);
  if (f.program.empty()) f.program = f.try_exec;
  f.resolved_program = resolved(f.program);
  f.working_folder = take_string(g_desktop_app_info_get_string(info, "Path"));
  if (const char* wm_class = g_desktop_app_info_get_startup_wm_class(info)) f.startup_wm_class = wm_class;
  return f;
}

// Whether the entry runs the program at `path`: its TryExec or Exec
// program, found on PATH, as written there or with its links resolved.
bool runs(const EntryFacts& f, std::string_view path) {
  if (path.empty()) return false;
  for (const auto* candidate : {&f.program, &f.resolved_program, &f.exec_program}) {
    if (!candidate->empty() && *candidate == path) return true;
  }
  auto exec_resolved = resolved(f.exec_program);
  return !exec_resolved.empty() && exec_resolved == path;
}

// How well an entry fits a running program, compared as a whole: the
// greater fits better. Without the command line an entry that adds no
// arguments of its own comes first among equals.
std::tuple<bool, bool, bool, std::size_t> launcher_fit(const EntryFacts& f, const ProgramContext& context) {
  const bool same_class = context.window_class && !context.window_class->empty() &&
                          f.startup_wm_class == *context.window_class;
  if (!context.arguments) {
    return {true, same_class, f.shown, f.exec_arguments.empty() ? std::size_t{1} : std::size_t{0}};
  }
  const auto& given = *context.arguments;
  const bool arguments_given = std::all_of(f.exec_arguments.begin(), f.exec_arguments.end(), [&](const std::string& a) {
    return std::find(given.begin(), given.end(), a) != given.end();
  });
  return {arguments_given, same_class, f.shown, arguments_given ? f.exec_arguments.size() : 0};
}

template <class Fits>
std::optional<EntryFacts> best_launcher(const std::vector<EntryFacts>& entries, const ProgramContext& context,
                                        Fits fits) {
  const EntryFacts* best = nullptr;
  std::tuple<bool, bool, bool, std::size_t> best_fit{};
  for (const auto& f : entries) {
    if (!fits(f)) continue;
    const auto fit = launcher_fit(f, context);
    if (!best || fit > best_fit) {
      best = &f;
      best_fit = fit;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = g_ascii_tolower(ch);
  return out;
}

bool entry_exists(const std::string& id) {
  GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
  if (!info) return false;
  g_object_unref(info);
  return true;
}

std::vector<std::string> application_folders() {
  std::vector<std::string> out{std::string(g_get_user_data_dir()) + "/applications"};
  for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) {
    out.push_back(std::string(*dir) + "/applications");
  }
  return out;
}

// An entry's name as the program's file description.
VersionBlock description_of(const EntryFacts& entry) {
  VersionBlock block;
  block.translations.emplace_back(kEnglish, kUnicode);
  block.values[kEnglishUnicode]["FileDescription"] = entry.name;
  return block;
}

}  // namespace

std::optional<EntryFacts> entry_running_among(const std::vector<EntryFacts>& entries, std::string_view path,
                                              const ProgramContext& context) {
  return best_launcher(entries, context, [&](const EntryFacts& f) { return runs(f, path); });
}

std::optional<EntryFacts> entry_of_class_among(const std::vector<EntryFacts>& entries, std::string_view wm_class) {
  if (wm_class.empty()) return std::nullopt;
  return best_launcher(entries, ProgramContext{std::string(wm_class), std::nullopt},
                       [&](const EntryFacts& f) { return f.startup_wm_class == wm_class; });
}

std::optional<std::vector<std::string>> exec_words(std::string_view exec) {
  if (exec.empty()) return std::vector<std::string>{};
  std::string line(exec);
  gint argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) return std::nullopt;
  std::vector<std::string> out;
  for (gint i = 0; i < argc; ++i) {
    std::string_view word = argv[i];
    std::string kept;
    bool had_code = false;
    for (std::size_t j = 0; j < word.size(); ++j) {
      if (word[j] == '%' && j + 1 < word.size()) {
        if (word[j + 1] == '%') {
          kept.push_back('%');
        } else {
          had_code = true;
        }
        ++j;
      } else {
        kept.push_back(word[j]);
      }
    }
    if (!(had_code && kept.empty())) out.push_back(std::move(kept));
  }
  g_strfreev(argv);
  return out;
}

std::string arguments_text(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!out.empty()) out.push_back(' ');
    const auto& w = words[i];
    if (w.empty() || w.find_first_of(" \t\"") != std::string::npos) {
      out.push_back('"');
      for (char ch : w) {
        if (ch == '"') out.push_back('\\');
        out.push_back(ch);
      }
      out.push_back('"');
    } else {
      out += w;
    }
  }
  return out;
}

std::optional<std::string> entry_id_for_file(std::string_view path, const std::vector<std::string>& application_folders) {
  for (const auto& folder : application_folders) {
    if (folder.empty() || path.size() <= folder.size() + 1 || !path.starts_with(folder) || path[folder.size()] != '/') {
      continue;
    }
    std::string id(path.substr(folder.size() + 1));
    for (auto& ch : id) {
      if (ch == '/') ch = '-';
    }
    return id;
  }
  return std::nullopt;
}

// ---- The index --------------------------------------------------------

struct AppIndex::Impl {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  std::mutex mutex;
  std::optional<std::vector<EntryFacts>> entries;
  std::unordered_map<std::string, std::optional<std::string>> window_ids;

  void forget() {
    std::lock_guard lock(mutex);
    entries.reset();
    window_ids.clear();
  }

  static void on_changed(GAppInfoMonitor*, gpointer self) { static_cast<Impl*>(self)->forget(); }

  void run() {
    pthread_setname_np(pthread_self(), "x11-apps");
    g_main_context_push_thread_default(context);
    // The monitor reports on the context that was the thread's default
    // when it was asked for: this one.
    GAppInfoMonitor* monitor = g_app_info_monitor_get();
    gulong handler = g_signal_connect(monitor, "changed", G_CALLBACK(&Impl::on_changed), this);
    // GIO starts watching the entry folders once they have been listed.
    GList* all = g_app_info_get_all();
    g_list_free_full(all, g_object_unref);
    g_main_loop_run(loop);
    g_signal_handler_disconnect(monitor, handler);
    g_object_unref(monitor);
    g_main_context_pop_thread_default(context);
  }
};

AppIndex::AppIndex() : impl_(std::make_unique<Impl>()) {
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

AppIndex::~AppIndex() {
  run_on_glib_thread([this] { g_main_loop_quit(impl_->loop); });
  if (impl_->thread.joinable()) impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

void AppIndex::run_on_glib_thread(const std::function<void()>& work) {
  struct Call {
    const std::function<void()>* work;
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
  } call{&work, {}, {}, false};
  g_main_context_invoke(
      impl_->context,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        (*c->work)();
        std::lock_guard lock(c->mutex);
        c->finished = true;
        c->cv.notify_one();
        return G_SOURCE_REMOVE;
      },
      &call);
  std::unique_lock lock(call.mutex);
  call.cv.wait(lock, [&] { return call.finished; });
}

void AppIndex::forget() { impl_->forget(); }

std::vector<EntryFacts> AppIndex::entries() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->entries) return *impl_->entries;
  }
  std::vector<EntryFacts> listed;
  GList* all = g_app_info_get_all();
  for (GList* it = all; it; it = it->next) {
    if (G_IS_DESKTOP_APP_INFO(it->data)) listed.push_back(facts_of(G_DESKTOP_APP_INFO(it->data)));
  }
  g_list_free_full(all, g_object_unref);
  std::lock_guard lock(impl_->mutex);
  impl_->entries = listed;
  return listed;
}

std::optional<EntryFacts> AppIndex::entry(std::string_view id) {
  if (!id.ends_with(".desktop")) return std::nullopt;
  std::string key(id);
  GDesktopAppInfo* info = g_desktop_app_info_new(key.c_str());
  if (!info) return std::nullopt;
  auto facts = facts_of(info);
  g_object_unref(info);
  return facts;
}

std::optional<EntryFacts> AppIndex::entry_running(std::string_view path, const ProgramContext& context) {
  return entry_running_among(entries(), path, context);
}

std::optional<std::string> AppIndex::app_id_for_window(const std::optional<std::string>& gtk_application_id,
                                                       const std::optional<std::string>& res_class,
                                                       const std::optional<std::string>& res_name) {
  std::string key = gtk_application_id.value_or("") + '\n' + res_class.value_or("") + '\n' + res_name.value_or("");
  {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->window_ids.find(key); it != impl_->window_ids.end()) return it->second;
  }
  std::optional<std::string> answer;
  if (gtk_application_id && !gtk_application_id->empty() && entry_exists(*gtk_application_id + ".desktop")) {
    answer = *gtk_application_id + ".desktop";
  }
  if (!answer) {
    for (const auto* wm_class : {&res_class, &res_name}) {
      if (!*wm_class || (*wm_class)->empty()) continue;
      if (auto found = entry_of_class_among(entries(), **wm_class)) answer = found->id;
      if (answer) break;
    }
  }
  if (!answer) {
    for (const auto* wm_class : {&res_class, &res_name}) {
      if (!*wm_class || (*wm_class)->empty()) continue;
      for (const auto& name : {**wm_class, lower(**wm_class)}) {
        if (entry_exists(name + ".desktop")) {
          answer = name + ".desktop";
          break;
        }
      }
      if (answer) break;
    }
  }
  std::lock_guard lock(impl_->mutex);
  impl_->window_ids[key] = answer;
  return answer;
}

// ---- The seam's calls -------------------------------------------------

std::optional<VersionBlock> X11Desktop::version_block(const std::string& path) const {
  // The path is only compared with the entries' programs: it may have come
  // from a guide file, and opening it could reach a network folder.
  auto entry = apps_->entry_running(path);
  if (!entry) return std::nullopt;
  return description_of(*entry);
}

std::optional<VersionBlock> X11Desktop::process_version_block(std::uint32_t pid) const {
  auto path = process_image_path(pid);
  if (!path) return std::nullopt;
  // The command line after the program tells twin entries of one program
  // apart (an editor and its settings launcher); a process whose line
  // cannot be read is named as its program file is.
  std::optional<std::vector<std::string>> arguments;
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  if (cmdline) {
    std::vector<std::string> words;
    for (std::string word; std::getline(cmdline, word, '\0');) words.push_back(std::move(word));
    if (!words.empty()) arguments.emplace(words.begin() + 1, words.end());
  }
  auto entry = apps_->entry_running(*path, ProgramContext{std::nullopt, std::move(arguments)});
  if (!entry) return std::nullopt;
  return description_of(*entry);
}

std::optional<std::string> X11Desktop::app_display_name(std::string_view app_id) const {
  auto entry = apps_->entry(app_id);
  if (!entry) return std::nullopt;
  return entry->name;
}

std::vector<InstalledProgram> X11Desktop::installed_programs() const {
  std::vector<InstalledProgram> out;
  for (const auto& f : apps_->entries()) {
    out.push_back(InstalledProgram{f.id, f.name, f.try_exec.empty() ? f.exec_program : f.try_exec, f.working_folder});
  }
  return out;
}

std::optional<std::string> X11Desktop::registered_program(std::string_view name) const {
  std::string wanted(name);
  if (wanted.size() > 4 && g_ascii_strcasecmp(wanted.c_str() + wanted.size() - 4, ".exe") == 0) wanted.resize(wanted.size() - 4);
  if (wanted.empty() || wanted.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(dir)) {
      if (g_ascii_strcasecmp(e->d_name, wanted.c_str()) != 0) continue;
      std::string full = folder + "/" + e->d_name;
      struct stat st {};
      if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) {
        found = full;
        break;
      }
    }
    ::closedir(dir);
    if (found) return found;
  }
  return std::nullopt;
}

std::optional<DesktopEntry> X11Desktop::read_desktop_entry(const std::string& path) const {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (!info) return std::nullopt;
  DesktopEntry entry;
  entry.id = entry_id_for_file(std::filesystem::path(path).lexically_normal().string(), application_folders());
  if (const char* name = g_app_info_get_name(G_APP_INFO(info))) entry.name = name;
  auto words = exec_words(take_string(g_desktop_app_info_get_string(info, "Exec")));
  g_object_unref(info);
  if (words && !words->empty()) {
    entry.program = words->front();
    entry.arguments = arguments_text(*words);
  }
  return entry;
}

Status X11Desktop::launch_app_entry(std::string_view id) {
  std::string key(id);
  std::string failure;
  // On the index's own context, which GIO's launch uses for what it
  // watches while the app starts.
  apps_->run_on_glib_thread([&] {
    GDesktopAppInfo* info = key.ends_with(".desktop") ? g_desktop_app_info_new(key.c_str()) : nullptr;
    if (!info) {
      failure = "No app entry is named " + key + ".";
      return;
    }
    GAppLaunchContext* context = g_app_launch_context_new();
    GError* error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(info), nullptr, context, &error)) {
      failure = "The app " + key + " could not be started: " + (error ? error->message : "no reason given") + ".";
      g_clear_error(&error);
    }
    g_object_unref(context);
    g_object_unref(info);
  });
  if (!failure.empty()) return Error{failure};
  return done();
}

Status X11Desktop::launch_program(const std::string& path) {
  if (path.empty()) return Error{"No program was given to start."};
  gchar* argv[] = {const_cast<gchar*>(path.c_str()), nullptr};
  GError* error = nullptr;
  // No shell and no search: the file itself, in a session of its own so
  // that it outlives the program and never shares its terminal. GLib reaps
  // the child through an intermediate one.
  const bool started = g_spawn_async(
      nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      [](gpointer) { ::setsid(); }, nullptr, nullptr, &error);
  if (!started) {
    std::string why = error ? error->message : "no reason given";
    g_clear_error(&error);
    return Error{"The program " + path + " could not be started: " + why + "."};
  }
  return done();
}

}  // namespace platform::desktop::x11
