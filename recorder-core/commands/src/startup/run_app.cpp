#include "recorder/commands/startup/run_app.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/runtime.hpp"
#include "platform/threads.hpp"
#include "recorder/capture/service.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/capture/targets/outline.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"

#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/setup_marker.hpp"
#include "recorder/program/start_mode.hpp"
#include "recorder/program/updates_service.hpp"
#include "recorder/program/windows_service.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/tray/shortcuts.hpp"
#include "recorder/session/tray/tray.hpp"
#include "recorder/session/windows/fan_out.hpp"
#include "recorder/session/windows/recording_bar.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/settings/app_language.hpp"
#include "recorder/settings/preferences.hpp"
#include "recorder/system/setup.hpp"
#include "recorder/system/start_at_login.hpp"

namespace recorder::startup {

namespace {

using platform::shell::Shell;

constexpr std::size_t kContextStack = 8u << 20;

[[noreturn]] void stop_now(const std::string& message, int code) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::quick_exit(code);
}

// The set-up step's start-at-login refresh runs on the blocking pool and
// reaches the shell's start-at-login plug-in. The end of `run_app` waits for
// it, so that a quit during set-up never tears the shell down under it.
class PendingSetupWork {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  void end() {
    {
      std::lock_guard lock(mutex_);
      --pending_;
    }
    done_.notify_all();
  }
  // A refresh the pool never ran does not hold the quit for longer.
  void wait_at_exit() {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(5), [this] { return pending_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int pending_ = 0;
};

PendingSetupWork& pending_setup_work() {
  static auto& work = *new PendingSetupWork;
  return work;
}

// The set-up step's hooks as the program has their owners. Steps whose
// owners are not part of the program yet do nothing, and the tray cannot
// fail.
class ProgramSetupHooks final : public system::SetupHooks {
 public:
  ProgramSetupHooks(AppHandle app, std::string identifier, dispatch::Services owners)
      : app_(app), identifier_(std::move(identifier)), owners_(owners) {
    // The set-up step these hooks are made for spawns one refresh.
    pending_setup_work().begin();
  }
  void register_readiness_latch() override { session::register_readiness_latch(); }
  void recover_interrupted_recording() override { session::session_service().recover_interrupted_recording(app_); }
  void read_remembered_target() override { capture::targets::targets().load_remembered_target(); }
  void app_setup() override { app_hooks_record().app_setup(app_); }
  void read_outline_setting() override { capture::targets::read_outline_setting(); }
  // Only queues a small white frame: the recogniser's own thread loads the
  // models, and a frame somebody waits for is read before any warm-up.
  void warm_up_ocr() override { capture::ocr::warm_up_ocr(); }
  void refresh_start_at_login() override {
    struct Ended {
      ~Ended() { pending_setup_work().end(); }
    } ended;
    system::refresh_start_at_login(identifier_);
    if (app_.shell) system::refresh_launch_agent(identifier_, app_.shell->start_at_login());
  }
  void build_bar_and_flyout() override { windows::build_bar_and_flyout(app_); }
  platform::Status build_panel(const system::PanelSpec& panel) override {
    return system::build_panel_window(*app_.shell, panel);
  }
  void register_shortcuts() override { tray::register_shortcuts(app_); }
  platform::Status build_tray_menu() override { return tray::build_tray_menu(app_); }
  void present_start_window(windows::StartMode mode) override {
    (void)call_owner(owners_.capture, [&](capture::Service& c) { c.present_at_start(app_, mode); });
  }
  void app_ready() override { app_hooks_record().events->after_setup(app_); }
  void start_update_worker() override {
    (void)call_owner(owners_.updates, [&](updates::Service& u) { u.start_update_schedule(app_); });
  }

 private:
  AppHandle app_;
  std::string identifier_;
  dispatch::Services owners_;
};

// The set-up step's work on the blocking pool may outlive the start, and a
// quit can come while it runs: its hooks are never destroyed, so the pool
// never meets them torn down by the exit's static destructors.
system::SetupHooks& keep_setup_hooks(std::unique_ptr<ProgramSetupHooks> hooks) {
  static std::mutex& mutex = *new std::mutex;
  static auto& kept = *new std::vector<std::unique_ptr<ProgramSetupHooks>>;
  std::lock_guard lock(mutex);
  kept.push_back(std::move(hooks));
  return *kept.back();
}

std::string first_updater_endpoint(const json::Ordered& plugins) {
  if (!plugins.is_object()) return {};
  auto updater = plugins.find("updater");
  if (updater == plugins.end() || !updater->is_object()) return {};
  auto endpoints = updater->find("endpoints");
  if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty()) return {};
  const auto& first = endpoints->front();
  return first.is_string() ? first.get<std::string>() : std::string();
}

void register_scheme_if_given(Shell& shell, const char* scheme, const platform::shell::SchemeHandler& responder) {
  if (responder) shell.register_scheme(scheme, responder);
}

// A later launch that handed nothing over.
void second_launch_task(AppHandle app) {
  // Without a tray host a later launch is the one way back to the Home
  // panel, and through it to Settings: it comes up beside whatever is open.
  const bool restored = windows::restore_open_windows(app);
  if (restored && !tray::tray_without_host()) return;
  const auto owners = program().owners;
  if (windows::start_mode() == windows::StartMode::setup) {
    (void)call_owner(owners.session, [&](session::Service& s) { s.open_setup_window(app); });
  } else {
    (void)call_owner(owners.windows, [&](windows::Service& w) { w.show_home_window(app); });
  }
}

}  // namespace

std::unique_ptr<AppContext> build_context_on_big_stack(std::function<std::unique_ptr<AppContext>()> make) {
  std::unique_ptr<AppContext> built;
  std::optional<std::string> failure;
  auto ran = platform::threads::run_on_own_stack(kContextStack, [&] {
    try {
      built = make();
    } catch (...) {
      failure = platform::threads::describe_current_exception();
    }
  });
  if (!ran) stop_now("unable to create thread with 8MiB stack", kContextFailedExit);
  if (failure || !built) {
    stop_now("The generated application context panicked during creation: " +
                 failure.value_or("it built nothing"),
             kContextFailedExit);
  }
  return built;
}

platform::Status set_up_program(AppHandle app, const AppContext& context, const dispatch::Services& owners) {
  // The windows of the table made at start exist before set-up paints
  // them; one that cannot be made is left out.
  for (const auto& window_spec : context.start_windows()) (void)app.shell->create_window(window_spec);
  const std::string identifier = context.identity().identifier;
  capture::targets::announce_through(
      [shell = app.shell](const std::string& event, const json::Value& payload) { shell->emit_all(event, payload); });
  system::SetupHooks& hooks = keep_setup_hooks(std::make_unique<ProgramSetupHooks>(app, identifier, owners));
  return system::run_setup(*app.shell, hooks, identifier, windows::start_mode());
}

bool has_at_login_arg(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--at-login") return true;
  }
  return false;
}

void handle_second_instance(AppHandle app, const std::vector<std::string>& arguments, const std::string& cwd) {
  std::printf("A second launch handed over %zu argument(s) from %s.\n", arguments.empty() ? 0 : arguments.size() - 1,
              cwd.c_str());
  std::fflush(stdout);
  if (app_hooks_record().events->second_launch(app, arguments, cwd)) return;
  // A loop that is ending takes no task; nothing is shown then.
  (void)app.shell->post([app] { second_launch_task(app); });
}

int run_app(AppDescription d) {
  // The first record installed stays; a second description's hooks go.
  (void)install_app_hooks(std::move(d.hooks));
  const AppHooks& hooks = app_hooks_record();

  // Before any window of ours can take the foreground.
  platform::desktop::WindowId front = 0;
  if (platform::desktop::installed()) front = platform::desktop::get().foreground_window().value_or(0);
  note_foreground_at_start(front);

  // Shared: the window table stays with the program while it is installed.
  std::shared_ptr<AppContext> held = build_context_on_big_stack(std::move(d.make_context));
  const words::IdentityFields identity = held->identity();
  words::set_app_identity(identity);

  (void)call_owner(d.owners.updates, [&](updates::Service& u) { u.override_updater_config(held->plugin_settings()); });
  // Read once, for this answer only; the preferences' owner fills its cache later.
  const bool reports_allowed = settings::load_preferences(identity.identifier);
  (void)call_owner(d.owners.updates, [&](updates::Service& u) { u.start_crash_reports(reports_allowed); });

  const bool at_login = has_at_login_arg(d.arguments);
  hooks.events->opened_with(d.arguments);

  install_program(Program{d.owners, [held](std::string_view label) { return held->window_spec(label); }, d.runtime});
  platform::Runtime& runtime = d.runtime ? *d.runtime : platform::process_runtime();
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};

  // The plug-ins, in their order. First the single instance: a later
  // launch hands its arguments over and ends here.
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  auto role = shell.single_instance().claim(identity.identifier, d.arguments, cwd);
  if (!role) {
    std::fprintf(stderr, "%s\n", role.error().message.c_str());
    return 1;
  }
  if (*role == platform::shell::SingleInstance::Role::HandedOver) {
    std::printf("%s is running already; the launch was handed to it.\n", identity.product_name.c_str());
    return 0;
  }
  shell.single_instance().on_second_launch([app](std::vector<std::string> arguments, std::string from) {
    handle_second_instance(app, arguments, from);
  });
  shell.add_init_script(held->context_menu_script());
  // The opener opens links clicked in pages with the system's handler as it is.
  // Every page and every native word of this process use the language
  // settled here, before any window exists.
  words::register_plugin(shell, words::make_language_plugin(
                                    words::settle_process_language_from_preferences(identity.identifier)));
  hooks.extend_builder(shell);
  shell.updater().set_endpoint(first_updater_endpoint(held->plugin_settings()));
  // The start-at-login entry is the shell's, named for the program and
  // starting it with "--at-login"; nothing to set here.
  shell.global_shortcuts().on_shortcut(
      [app, session = d.owners.session](const std::string& accelerator, platform::shell::GlobalShortcuts::State state) {
        // Escape belongs to whoever holds the one-key claim, never to the session.
        if (accelerator == capture::hooks::kSingleKeyShortcut) {
          capture::hooks::single_key_shortcut_pressed(app, state);
          return;
        }
        (void)call_owner(session, [&](session::Service& s) { s.shortcut_pressed(app, accelerator, state); });
      });

  shell.set_window_event_handler([app](platform::shell::WindowEvent& event) {
    windows::window_event_fan_out(app, event);
  });
  register_scheme_if_given(shell, "qmframe", d.schemes.qmframe);
  register_scheme_if_given(shell, "razezuv", d.schemes.razezuv);
  register_scheme_if_given(shell, "qmrun", d.schemes.qmrun);
  auto dispatcher = std::make_shared<const dispatch::RecorderDispatcher>(dispatch::RecorderDispatcher::Options{
      std::move(d.app_command_paths), std::move(d.app_dispatcher), d.owners, &shell, &runtime});
  shell.set_command_handler(dispatch::command_handler(std::move(dispatcher)));

  if (auto built = held->prepare_shell(shell); !built) {
    std::fprintf(stderr, "%s could not be built: %s\n", identity.product_name.c_str(), built.error().message.c_str());
    return 1;
  }

  windows::set_start_mode(
      windows::decide_start_mode(setup_under_way(identity.identifier), hooks.ready(), at_login));

  std::printf("%s %s is running%s. Press Ctrl+C to quit.\n", identity.product_name.c_str(), identity.version.c_str(),
              at_login ? " (started at login)" : "");
  std::fflush(stdout);
  const int code = shell.run([&shell, app, held, owners = d.owners] {
    if (auto setup = set_up_program(app, *held, owners); !setup) {
      std::fprintf(stderr, "The program could not start: %s\n", setup.error().message.c_str());
      shell.quit(1);
    }
  });
  pending_setup_work().wait_at_exit();
  // The final exit, whatever asked for it (the tray, a quit signal, a
  // restart): on the main thread, with the shell still there.
  (void)call_owner(d.owners.session, [](session::Service& s) { s.finish_at_exit(); });
  return code;
}

}  // namespace recorder::startup
