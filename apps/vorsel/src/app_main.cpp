#include <fcntl.h>
#include <pthread.h>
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

#include "platform/desktop/sim.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/shell/access.hpp"
#include "platform/shell/headless.hpp"
#include "platform/system/system.hpp"
#include "platform/threads.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/system/setup.hpp"
#include "recorder/system/start_at_login.hpp"
#include "recorder/words/app_language.hpp"
#include "recorder/words/language.hpp"
#include "recorder/words/words.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/settings_sections.hpp"

namespace vorsel {

namespace {

constexpr std::size_t kContextStack = 8u << 20;

// The context is built on a thread with an 8 MiB stack: its tables are deep
// and the main thread's stack size is not ours to choose.
std::optional<AppContext> build_context_on_big_stack() {
  struct Job {
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->context = build_app_context(stored_pages());
        } catch (...) {
          platform::threads::report_crash("context", platform::threads::describe_current_exception());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  pthread_join(thread, nullptr);
  return job.context;
}

// The GTK shell whenever there is a display to show windows on; the
// headless one without a display, or when QUELLMARK_SHELL=headless asks for
// it (QUELLMARK_SHELL=gtk insists on windows and fails without a display).
std::unique_ptr<platform::shell::Shell> make_shell(const AppContext& context, std::string& error) {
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
  options.identifier = context.identifier;
  options.product_name = context.product_name;
  options.version = context.version;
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

// The set-up steps as far as the program has them today: the Home panel
// and the start-at-login repair. Recovery, the
// remembered target, the outline, the recogniser's warm-up, the bar and the
// flyout, the shortcuts, the tray, the start window and the update worker
// belong to parts of the program still to come; until then their steps do
// nothing and the tray cannot fail.
class ProgramSetupHooks final : public recorder::system::SetupHooks {
 public:
  ProgramSetupHooks(platform::shell::Shell& shell, std::string identifier)
      : shell_(shell), identifier_(std::move(identifier)) {}
  void register_readiness_latch() override {}
  void recover_interrupted_recording() override {}
  void read_remembered_target() override {}
  void app_setup() override {}
  void read_outline_setting() override {}
  void warm_up_ocr() override {}
  void refresh_start_at_login() override { recorder::system::refresh_start_at_login(identifier_); }
  void build_bar_and_flyout() override {}
  platform::Status build_panel(const recorder::system::PanelSpec& panel) override {
    return recorder::system::build_panel_window(shell_, panel);
  }
  void register_shortcuts() override {}
  platform::Status build_tray_menu() override { return platform::done(); }
  void present_start_window(recorder::system::StartMode) override {}
  void app_ready() override {}
  void start_update_worker() override {}

 private:
  platform::shell::Shell& shell_;
  std::string identifier_;
};

}  // namespace

platform::Status prepare_shell(platform::shell::Shell& shell, const AppContext& context) {
  auto check = std::make_shared<AccessCheck>(context.access.allowed, context.access.denied);
  if (auto installed = platform::shell::install_access_check(std::move(check)); !installed) return installed;
  const StoredPages* pages = context.pages;
  shell.register_scheme(std::string(platform::shell::kAppScheme),
                        [pages](platform::shell::SchemeRequest request, platform::shell::SchemeResponder responder) {
                          responder.respond(serve_stored(*pages, request.path));
                        });
  shell.add_init_script(register_context_menu_blocker().script);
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

platform::Status start_windows_and_set_up(platform::shell::Shell& shell, const AppContext& context, bool at_login) {
  // The set-up step's pool work may outlive the start, and a quit can come
  // while it runs: the hooks are never destroyed, so the pool never meets
  // them torn down by the exit's static destructors.
  static ProgramSetupHooks& hooks = *new ProgramSetupHooks(shell, context.identifier);
  // The windows of the table made at start exist before set-up paints them.
  create_start_windows(shell, context);
  const auto mode = at_login ? recorder::system::StartMode::at_login : recorder::system::StartMode::normal;
  return recorder::system::run_setup(shell, hooks, context.identifier, mode);
}

platform::Result<DesktopKind> choose_desktop(const char* asked, const char* display) {
  std::string choice = asked ? asked : "";
  if (choice == "x11") return DesktopKind::x11;
  if (choice == "sim") return DesktopKind::sim;
  if (!choice.empty()) return platform::Error{"QUELLMARK_DESKTOP must be x11 or sim, not " + choice};
  return display && *display ? DesktopKind::x11 : DesktopKind::sim;
}

LaunchOptions read_command_line(int argc, char** argv) {
  LaunchOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--at-login") {
      options.at_login = true;
    } else {
      options.handed_over.push_back(std::move(arg));
    }
  }
  return options;
}

int app_main(int argc, char** argv) {
  watch_quit_signals();

  auto context = build_context_on_big_stack();
  if (!context) {
    std::fprintf(stderr, "The application context could not be built.\n");
    return kContextFailedExit;
  }
  // Before anything can ask for the product name.
  recorder::words::set_app_identity(
      {context->product_name, context->identifier, context->package.package_name, context->version});
  LaunchOptions launch = read_command_line(argc, argv);

  platform::system::install(std::make_unique<platform::system::LinuxSystem>());
  std::string desktop_error;
  auto made_desktop = make_desktop(desktop_error);
  if (!made_desktop) {
    std::fprintf(stderr, "The desktop could not be opened: %s\n", desktop_error.c_str());
    return 1;
  }
  platform::desktop::install(std::move(made_desktop));
  std::string shell_error;
  auto made_shell = make_shell(*context, shell_error);
  if (!made_shell) {
    std::fprintf(stderr, "The windows could not be opened: %s\n", shell_error.c_str());
    return 1;
  }
  platform::shell::install(std::move(made_shell));
  auto& shell = platform::shell::get();

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  auto role = shell.single_instance().claim(context->identifier, args, cwd);
  if (!role) {
    std::fprintf(stderr, "%s\n", role.error().message.c_str());
    return 1;
  }
  if (*role == platform::shell::SingleInstance::Role::HandedOver) {
    std::printf("%s is running already; the launch was handed to it.\n", context->product_name.c_str());
    return 0;
  }
  if (auto prepared = prepare_shell(shell, *context); !prepared) {
    std::fprintf(stderr, "%s\n", prepared.error().message.c_str());
    return 1;
  }
  // The shell's one command handler: the recorder's dispatcher, which offers
  // the app's command paths to the app's dispatcher first.
  shell.set_command_handler(
      dispatch::make_command_handler(shell, platform::process_runtime(), dispatch::program_services()));
  install_settings_hooks(shell);
  // The language is settled from the stored preference before any window
  // exists, so every page and every native word of this process use the
  // same one.
  register_language(shell, *context);
  shell.single_instance().on_second_launch([](std::vector<std::string> handed, std::string from) {
    std::printf("A second launch handed over %zu argument(s) from %s.\n", handed.size(), from.c_str());
    std::fflush(stdout);
  });

  std::printf("%s %s is running%s. Press Ctrl+C to quit.\n", context->product_name.c_str(),
              context->version.c_str(), launch.at_login ? " (started at login)" : "");
  std::fflush(stdout);
  return shell.run([&shell, &context, at_login = launch.at_login] {
    if (auto setup = start_windows_and_set_up(shell, *context, at_login); !setup) {
      std::fprintf(stderr, "The program could not start: %s\n", setup.error().message.c_str());
      shell.quit(1);
    }
  });
}

}  // namespace vorsel
