#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/sim.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/program_end.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/access.hpp"
#include "platform/shell/headless.hpp"
#include "platform/system/system.hpp"
#include "platform/threads.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/capture/thumbnail/step_frames.hpp"
#include "recorder/capture/thumbnail/table.hpp"
#include "recorder/ocr/capture/ocr/runtime_telemetry.hpp"
#include "recorder/program/program.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/runs/frame.hpp"
#include "recorder/settings/app_language.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/pending.hpp"
#include "recorder/storage/pictures.hpp"
#include "recorder/storage/place.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/launch.hpp"
#include "vorsel/library/service.hpp"
#include "vorsel/neighbours.hpp"
#include "vorsel/server/service.hpp"
#include "vorsel/server/watch.hpp"
#include "vorsel/settings_sections.hpp"

namespace vorsel {

namespace {

// The GTK shell whenever there is a display to show windows on; the
// headless one without a display, or when QUELLMARK_SHELL=headless asks for
// it (QUELLMARK_SHELL=gtk insists on windows and fails without a display).
std::unique_ptr<platform::shell::Shell> make_shell(std::string& error) {
  const char* asked = std::getenv("QUELLMARK_SHELL");
  std::string choice = asked ? asked : "";
  bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                 (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  if (choice == "headless" || (choice.empty() && !display)) {
    return std::make_unique<platform::shell::HeadlessShell>();
  }
  if (!choice.empty() && choice != "gtk") {
    error = "QUELLMARK_SHELL must be gtk or headless, not " + choice;
    return nullptr;
  }
  platform::shell::gtk::Options options;
  options.identifier = std::string(kIdentifier);
  options.product_name = std::string(kProductName);
  options.version = std::string(kVersion);
  return platform::shell::gtk::make_shell(std::move(options), &error);
}

// The simulated desktop of the scenario file QUELLMARK_SCENARIO names;
// without one, a single display and nothing on it.
std::unique_ptr<platform::desktop::Desktop> make_sim_desktop(std::string& error) {
  const char* scenario = std::getenv("QUELLMARK_SCENARIO");
  if (scenario && *scenario) {
    std::ifstream file(scenario, std::ios::binary);
    if (!file) {
      error = std::string("the scenario ") + scenario + " cannot be read";
      return nullptr;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto made = platform::desktop::SimDesktop::from_scenario_text(text);
    if (!made) {
      error = std::string("the scenario ") + scenario + " is refused: " + made.error().message;
      return nullptr;
    }
    return std::move(made).value();
  }
  auto sim = std::make_unique<platform::desktop::SimDesktop>();
  platform::desktop::Display display;
  display.id = "1";
  display.name = "Simulated display";
  display.bounds = {0, 0, 1920, 1080};
  display.work_area = {0, 0, 1920, 1040};
  display.primary = true;
  sim->set_displays({display});
  return sim;
}

std::unique_ptr<platform::desktop::Desktop> make_desktop(std::string& error) {
  auto kind = choose_desktop(std::getenv("QUELLMARK_DESKTOP"), std::getenv("DISPLAY"));
  if (!kind) {
    error = kind.error().message;
    return nullptr;
  }
  if (*kind == DesktopKind::sim) return make_sim_desktop(error);
  // Without a reachable display the program still starts; the desktop
  // answers empty lists and refuses hooks and grabs.
  std::string problem;
  auto desktop = platform::desktop::x11::make_x11_desktop(std::nullopt, &problem);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s The program records nothing on this desktop.\n", problem.c_str());
  }
  return desktop;
}

// SIGINT and SIGTERM end the program cleanly. The handler only writes a
// byte to a pipe (all a handler may safely do); a thread of its own reads it
// and asks the loop to quit. A handler, not a blocked mask, because the
// libraries underneath start threads of their own that would not keep a
// mask set here.
int quit_pipe[2] = {-1, -1};

extern "C" void on_quit_signal(int) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] auto n = ::write(quit_pipe[1], &byte, 1);
  errno = saved;
}

void watch_quit_signals() {
  if (::pipe2(quit_pipe, O_CLOEXEC) != 0) {
    std::perror("the quit signals cannot be watched");
    return;
  }
  auto started = platform::threads::spawn_detached("quit-signals", [] {
    char byte = 0;
    for (;;) {
      ssize_t n = ::read(quit_pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      platform::shell::post_main_task([] { platform::shell::get().quit(0); });
    }
  });
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return;
  }
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The context as the runner reads it.
class ProgramContext final : public recorder::startup::AppContext {
 public:
  explicit ProgramContext(vorsel::AppContext context) : context_(std::move(context)) {}
  recorder::words::IdentityFields identity() const override {
    return {context_.product_name, context_.identifier, context_.package.package_name, context_.version};
  }
  std::optional<platform::shell::WindowSpec> window_spec(std::string_view label) const override {
    for (const auto& row : context_.windows) {
      if (row.label == label) return shell_window_spec(row);
    }
    return std::nullopt;
  }
  std::vector<platform::shell::WindowSpec> start_windows() const override {
    std::vector<platform::shell::WindowSpec> specs;
    for (const auto& row : context_.windows) {
      if (row.made_at_start) specs.push_back(shell_window_spec(row));
    }
    return specs;
  }
  json::Ordered& plugin_settings() override { return context_.plugins; }
  std::string context_menu_script() const override { return register_context_menu_blocker().script; }
  platform::Status prepare_shell(platform::shell::Shell& shell) const override {
    return vorsel::prepare_shell(shell, context_);
  }

 private:
  vorsel::AppContext context_;
};

// The program's data and settings folders are the user's alone whatever
// the umask: recordings and settings are never readable by others. Made
// 0700 when missing (their parents as the umask says) and put back to
// 0700 when found wider; a link or a folder of somebody else is left.
void make_own_folders_private() {
  if (!platform::system::installed()) return;
  auto& system = platform::system::get();
  std::vector<std::string> folders{system.app_data_folder(std::string(kIdentifier))};
  if (auto roaming = system.roaming_data_folder(std::string(kIdentifier))) folders.push_back(*roaming);
  for (const auto& folder : folders) {
    if (folder.empty() || folder[0] != '/') continue;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) continue;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    if ((st.st_mode & 07777) != 0700) (void)::chmod(folder.c_str(), 0700);
  }
}

// What a kill may have left half-done in the program's stores is settled
// before anything lists them: guides set aside by a replace come back,
// stale import staging goes, and export temporaries in the user's folders
// go. The local stores belong to this instance alone (it holds the data
// folder's lock); a folder library may be shared, so there only staging an
// hour old, or left by a process of this computer that is gone, is settled,
// away from the start, since its share may hang. A guide put back there is
// news to a Library window already listing the folder.
void settle_stores_at_start(platform::shell::Shell* shell) {
  namespace storage = recorder::storage;
  if (auto data = storage::app_data_dir()) storage::keep_listing_records_in(*data / "listing-records");
  (void)storage::remove_pending_temporaries();
  if (auto local = storage::library_dir()) (void)storage::settle_staged_guides(*local, 0);
  if (auto server = storage::server_library_dir()) (void)storage::settle_staged_guides(*server, 0);
  platform::process_runtime().spawn_blocking(
      [shell] {
        auto place = storage::library_folder_from_place();
        if (!place) return;
        if (storage::settle_staged_guides(storage::library_dir_in(*place), storage::kStaleStagingSeconds) > 0 && shell)
          shell->emit_all("library://changed", nullptr);
      },
      [](const std::string&) {});
}

// The app's builder hook: the shell's file dialog is part of it already,
// then the scheme of the library's pictures.
void register_lib_scheme(platform::shell::Shell& shell, const platform::shell::SchemeHandler& qmlib) {
  if (qmlib) shell.register_scheme("qmlib", qmlib);
}

}  // namespace

platform::Status prepare_shell(platform::shell::Shell& shell, const AppContext& context) {
  auto check = std::make_shared<AccessCheck>(context.access.allowed, context.access.denied);
  if (auto installed = platform::shell::install_access_check(std::move(check)); !installed) return installed;
  const StoredPages* pages = context.pages;
  shell.register_scheme(std::string(platform::shell::kAppScheme),
                        [pages](platform::shell::SchemeRequest request, platform::shell::SchemeResponder responder) {
                          responder.respond(serve_stored(*pages, request.path));
                        });
  if (auto icon = shell.set_default_icon(default_icon()); !icon) return icon;
  // Recordings and the local library live in the data folder; libraries
  // elsewhere are named by their owners when they are resolved.
  if (platform::system::installed()) {
    auto& system = platform::system::get();
    shell.opener().add_own_folder(system.app_data_folder(context.identifier));
    if (auto roaming = system.roaming_data_folder(context.identifier)) shell.opener().add_own_folder(*roaming);
  }
  return platform::done();
}

void register_language(platform::shell::Shell& shell, const AppContext& context) {
  recorder::words::register_plugin(
      shell, recorder::words::make_language_plugin(
                 recorder::words::settle_process_language_from_preferences(context.identifier)));
}

void create_start_windows(platform::shell::Shell& shell, const AppContext& context) {
  for (const auto& row : context.windows) {
    if (!row.made_at_start) continue;
    // A window that cannot be made is left out; the program goes on without it.
    (void)shell.create_window(shell_window_spec(row));
  }
}

platform::Result<DesktopKind> choose_desktop(const char* asked, const char* display) {
  std::string choice = asked ? asked : "";
  if (choice == "x11") return DesktopKind::x11;
  if (choice == "sim") return DesktopKind::sim;
  if (!choice.empty()) return platform::Error{"QUELLMARK_DESKTOP must be x11 or sim, not " + choice};
  return display && *display ? DesktopKind::x11 : DesktopKind::sim;
}

std::unique_ptr<recorder::startup::AppContext> program_context(AppContext context) {
  return std::make_unique<ProgramContext>(std::move(context));
}

std::unique_ptr<recorder::startup::AppContext> create_app_context() {
  return program_context(build_app_context(stored_pages()));
}

recorder::startup::AppHooks program_hooks(platform::shell::SchemeHandler qmlib) {
  auto* library = dispatch::program_services().app.library;
  recorder::startup::AppHooks hooks;
  // The launches live as long as the process.
  hooks.events = std::shared_ptr<recorder::startup::AppEvents>(&launch::program_launches(),
                                                                [](recorder::startup::AppEvents*) {});
  hooks.window_labels.assign(app_window_labels().begin(), app_window_labels().end());
  hooks.window_hidden = [library](recorder::dispatch::AppHandle app, const std::string& label) {
    if (label == "library") {
      // The listing's texts of every guide are kept on disk; a window put
      // away need not hold them, and the next listing reads the record.
      recorder::storage::forget_library_listing();
      ::malloc_trim(0);
      return;
    }
    if (label != "viewer") return;
    (void)recorder::startup::call_owner(library, [&](library::Service& l) { l.forget_presented_guide(app); });
  };
  hooks.extend_builder = [qmlib = std::move(qmlib)](platform::shell::Shell& shell) { register_lib_scheme(shell, qmlib); };
  // The guide open for editing first, after the engine has brought back an
  // interrupted recording; then the join the machine policy asks for, which
  // never waits, and last the watch of the library's place.
  hooks.app_setup = [library, server = dispatch::program_services().app.server](recorder::dispatch::AppHandle app) {
    settle_stores_at_start(app.shell);
    (void)recorder::startup::call_owner(library, [&](library::Service& l) { l.check_editing_marker(app); });
    server::start_server_library(app);
    (void)recorder::startup::call_owner(server, [&](server::Service& s) { s.spawn_managed_join(app); });
    launch::start_library_watch(app, library);
  };
  hooks.settings_sections = std::string(settings_sections_text());
  hooks.open_library_item = recorder::startup::TrayItem{
      [] { return recorder::words::look_up_word("native.openLibrary", recorder::words::process_language()); },
      [library](recorder::dispatch::AppHandle app) {
        (void)recorder::startup::call_owner(library, [&](library::Service& l) { l.show_library_window(app); });
      }};
  return hooks;
}

recorder::startup::AppDescription program_description(std::vector<std::string> arguments) {
  install_program_neighbours();
  const auto services = dispatch::program_services();
  auto& shell = platform::shell::get();
  auto app = std::make_shared<const dispatch::AppDispatcher>(services.app, &shell, &platform::process_runtime());
  recorder::startup::AppDescription description;
  description.make_context = create_app_context;
  description.app_command_paths = dispatch::app_command_paths();
  description.app_dispatcher = [app](recorder::dispatch::Request& request) { return app->invoke_dispatch(request); };
  description.hooks = program_hooks(recorder::storage::library_picture_responder());
  description.arguments = std::move(arguments);
  description.owners = services.recorder;
  // Step frames come from the pipeline's kept frames, else from the
  // session's steps; thumbnails from the one table of the process.
  description.schemes.qmframe = recorder::capture::thumbnail::step_frame_scheme_handler(
      recorder::capture::thumbnail::owner_step_frame_sources(services.recorder.steps, services.recorder.session));
  description.schemes.razezuv = recorder::capture::thumbnail::thumbnail_scheme_handler();
  description.schemes.qmrun = recorder::runs::run_picture_scheme_handler();
  return description;
}

int app_main(int argc, char** argv) {
  // First, while this is the only thread: the text recogniser's runtime
  // must find its telemetry switched off before it is ever loaded, and
  // nothing else may be reading the environment while it is written.
  recorder::capture::ocr::silence_runtime_telemetry();
  watch_quit_signals();
  platform::system::install(std::make_unique<platform::system::LinuxSystem>());
  make_own_folders_private();
  std::string desktop_error;
  auto made_desktop = make_desktop(desktop_error);
  if (!made_desktop) {
    std::fprintf(stderr, "The desktop could not be opened: %s\n", desktop_error.c_str());
    return 1;
  }
  platform::desktop::install(std::move(made_desktop));
  std::string shell_error;
  auto made_shell = make_shell(shell_error);
  if (!made_shell) {
    std::fprintf(stderr, "The windows could not be opened: %s\n", shell_error.c_str());
    return 1;
  }
  platform::shell::install(std::move(made_shell));
  const int code = recorder::startup::run_app(program_description(std::vector<std::string>(argv, argv + argc)));
  // Every end goes through the one end order, never the static destructors.
  platform::end_program(code);
}

}  // namespace vorsel
