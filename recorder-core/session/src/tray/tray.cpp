#include "recorder/session/tray/tray.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/updates_service.hpp"
#include "recorder/program/windows/tray_icon_rect.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/records/words/kept.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/session/tray/first_run.hpp"
#include "recorder/session/tray/neighbours.hpp"
#include "recorder/session/tray/pictures.hpp"
#include "recorder/session/tray/shortcuts.hpp"
#include "recorder/steps/intake.hpp"
#include "recorder/system/watch_threads.hpp"

namespace recorder::tray {

namespace {

using platform::shell::MenuItem;
using startup::call_owner;

constexpr std::string_view kStatus = "quellmark.status";
constexpr std::string_view kRecord = "quellmark.record";
constexpr std::string_view kRecordAgain = "quellmark.record-again";
constexpr std::string_view kPause = "quellmark.pause";
constexpr std::string_view kSteps = "quellmark.steps";
constexpr std::string_view kDiscard = "quellmark.discard";
constexpr std::string_view kReveal = "quellmark.reveal";
constexpr std::string_view kScreen = "quellmark.target.screen";
constexpr std::string_view kApp = "quellmark.target.app";
constexpr std::string_view kWindow = "quellmark.target.window";
constexpr std::string_view kOpen = "quellmark.open";
constexpr std::string_view kAppItem = "quellmark.app-item";
constexpr std::string_view kSettings = "quellmark.settings";
constexpr std::string_view kUpdates = "quellmark.updates";
constexpr std::string_view kFeedback = "quellmark.feedback";
constexpr std::string_view kQuit = "quellmark.quit";
constexpr std::size_t kRecordIndex = 2;

// The menu words, looked up once in the language of their first use.
words::KeptWord counting_item{"tray.countingItem"};
words::KeptWord finish_word{"tray.finish"};
words::KeptWord record_again_word{"tray.recordAgain"};
words::KeptWord pause_word{"tray.pause"};
words::KeptWord resume_word{"tray.resume"};
words::KeptWord show_steps_word{"tray.showSteps"};
words::KeptWord hide_steps_word{"tray.hideSteps"};
words::KeptWord discard_word{"tray.discard"};
words::KeptWord reveal_word{"tray.reveal"};
words::KeptWord screen_word{"tray.targetScreen"};
words::KeptWord app_word{"tray.targetApp"};
words::KeptWord window_word{"tray.targetWindow"};
words::KeptWord open_word{"tray.open"};
words::KeptWord updates_word{"tray.updates"};
words::KeptWord feedback_word{"tray.feedback"};
words::KeptWord quit_word{"tray.quit"};
words::KeptWord not_deleted_word{"tray.notDeleted"};

const std::string& not_ready_word() {
  static const std::string text = words::look_up_word("tray.notReady", words::process_language(),
                                                      {{"settings", words::settings_item_text()}});
  return text;
}

struct TrayState {
  bool built = false;
  bool record_again_shown = false;
  bool without_host = false;
};
std::mutex tray_mutex;
TrayState& tray_state() {
  static auto& state = *new TrayState;
  return state;
}
// Main thread only: the menu is open.
bool menu_showing = false;

struct StartRefusal {
  std::string text;
  bool made_while_stopped = false;
};
std::mutex refusal_mutex;
std::optional<StartRefusal>& start_refusal() {
  static auto& refusal = *new std::optional<StartRefusal>;
  return refusal;
}

std::mutex display_mutex;
std::optional<capture::Box>& tray_display() {
  static auto& display = *new std::optional<capture::Box>;
  return display;
}

TrayView session_view() {
  json::Value view;
  (void)call_owner(startup::program().owners.session, [&](session::Service& s) { view = s.build_session_view(); });
  return tray_view_of(view);
}

MenuItem item(std::string_view id, std::string text, bool enabled) {
  return MenuItem{std::string(id), std::move(text), enabled, std::nullopt};
}
MenuItem check_item(std::string_view id, std::string text, bool enabled, bool checked) {
  return MenuItem{std::string(id), std::move(text), enabled, checked};
}
MenuItem separator() { return MenuItem{}; }

MenuItem record_item(const TrayView& view, bool under_way) {
  const auto keys = registered_shortcut_text(Which::record);
  if (view.phase == Phase::idle && under_way) return item(kRecord, label_with_shortcut(counting_item.text(), keys), false);
  if (view.phase == Phase::idle) {
    return item(kRecord, label_with_shortcut(words::look_up_word("tray.start", words::process_language()), keys), true);
  }
  return item(kRecord, label_with_shortcut(finish_word.text(), keys), true);
}

MenuItem record_again_item(const TrayView& view) {
  return item(kRecordAgain, record_again_word.text(), view.phase == Phase::stopped);
}

MenuItem pause_item(const TrayView& view) {
  const bool paused = view.phase == Phase::recording && view.paused;
  return item(kPause, label_with_shortcut(paused ? resume_word.text() : pause_word.text(),
                                          registered_shortcut_text(Which::pause)),
              view.phase == Phase::recording);
}

MenuItem steps_item(const TrayView& view, bool open) {
  const bool hide = view.phase == Phase::recording && open;
  return item(kSteps, hide ? hide_steps_word.text() : show_steps_word.text(), view.phase == Phase::recording);
}

std::vector<MenuItem> target_items(const TrayView& view, bool under_way, std::uint8_t kind) {
  const bool enabled = !under_way && view.phase != Phase::recording;
  return {check_item(kScreen, screen_word.text(), enabled, kind == 0),
          check_item(kApp, app_word.text(), enabled, kind == 1),
          check_item(kWindow, window_word.text(), enabled, kind == 2)};
}

std::string status_now(const TrayView& view, bool under_way, const std::optional<std::string>& refusal) {
  return tray_status_text(view, refusal, tray_neighbours()->recording_bar_made(), under_way,
                          words::process_language());
}

// The refusal when it is still shown in this phase; forgotten otherwise.
std::optional<std::string> shown_refusal(Phase phase) {
  std::lock_guard lock(refusal_mutex);
  auto& stored = start_refusal();
  if (!stored) return std::nullopt;
  if (!refusal_shown(phase, stored->made_while_stopped)) {
    stored.reset();
    return std::nullopt;
  }
  return stored->text;
}

platform::shell::Icon picture_for(const TrayView& view) {
  const bool light = system::system_theme_colour() == system::kTrayOnLight;
  if (view.phase == Phase::recording && !view.paused) return recording_disc_picture();
  if (view.phase == Phase::recording) return paused_ring_picture(light);
  return glyph_picture(light);
}

// The refusal text a start's answer leaves for the tray; none when it started.
std::optional<std::string> refusal_of(const json::Value& answer) {
  const std::string outcome = answer.is_object() ? answer.value("outcome", std::string()) : std::string();
  if (outcome == "started") return std::nullopt;
  if (outcome == "notReady") return not_ready_word();
  if (answer.is_object()) {
    auto message = answer.find("message");
    if (message != answer.end() && message->is_string()) return message->get<std::string>();
  }
  return std::nullopt;
}

// Recording operations run on short threads of their own, so that the main
// thread and the shortcut's thread never wait on the lifecycle lock. A
// thread that cannot start drops the action.
template <class Body>
void on_own_thread(Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (...) {
  }
}

void start_and_remember(AppHandle app, bool from_tray) {
  json::Value answer;
  if (!call_owner(startup::program().owners.session, [&](session::Service& s) { answer = s.begin_session(app); })) {
    return;
  }
  const auto refusal = refusal_of(answer);
  if (!from_tray && refusal_of(answer).has_value()) tray_neighbours()->announce_start_answer(app, answer);
  remember_start_refusal(app, refusal);
  post_refresh_tray(app);
}

void record_again(AppHandle app) {
  auto n = tray_neighbours();
  if (auto answer = n->check_start_readiness(app)) {
    remember_start_refusal(app, refusal_of(*answer));
    post_refresh_tray(app);
    return;
  }
  std::optional<std::string> failure;
  (void)call_owner(startup::program().owners.session, [&](session::Service& s) { failure = s.discard_recording(app); });
  if (failure) {
    remember_start_refusal(app, not_deleted_word.text());
    post_refresh_tray(app);
    return;
  }
  json::Value answer;
  (void)call_owner(startup::program().owners.session, [&](session::Service& s) { answer = s.begin_session(app); });
  remember_start_refusal(app, refusal_of(answer));
  post_refresh_tray(app);
}

// A build without an update address has nothing to check; the update
// owner knows which this is.
bool updates_offered() {
  bool offered = false;
  (void)call_owner(startup::program().owners.updates, [&](updates::Service& u) { offered = u.updates_itself(); });
  return offered;
}

void open_settings_item(AppHandle app) {
  auto n = tray_neighbours();
  const TrayView view = session_view();
  bool permissions = false;
  {
    std::lock_guard lock(refusal_mutex);
    const auto& stored = start_refusal();
    permissions = stored && refusal_shown(view.phase, stored->made_while_stopped) && stored->text == not_ready_word();
  }
  const auto mode = n->start_mode();
  if (mode != windows::StartMode::normal && mode != windows::StartMode::at_login) {
    open_setup_window(app);
  } else if (permissions && n->settings_section_exists("permissions")) {
    n->open_settings_at(app, "permissions");
  } else {
    n->show_settings_window(app);
  }
}

}  // namespace

std::string escape_menu_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

std::string label_with_shortcut(std::string text, const std::optional<std::string>& keys) {
  if (keys) text += "\t" + *keys;
  return text;
}

std::vector<MenuItem> tray_menu_items(const TrayView& view, bool under_way) {
  auto n = tray_neighbours();
  const bool idle_capture = n->capture_phase_idle();
  const std::string status = status_now(view, under_way, std::nullopt);
  std::vector<MenuItem> items{
      item(kStatus, escape_menu_text(status), false),
      separator(),
      view.phase == Phase::stopped ? record_again_item(view) : record_item(view, under_way),
      pause_item(view),
      steps_item(view, n->steps_flyout_open()),
      item(kDiscard, discard_word.text(), !idle_capture),
      item(kReveal, reveal_word.text(), view.phase != Phase::idle),
      separator(),
  };
  for (auto& target : target_items(view, under_way, n->chosen_target_kind())) items.push_back(std::move(target));
  items.push_back(separator());
  items.push_back(item(kOpen, open_word.text(), true));
  items.push_back(item(kSettings, words::settings_item_text(), true));
  items.push_back(item(kUpdates, updates_word.text(), updates_offered()));
  items.push_back(item(kFeedback, feedback_word.text(), true));
  items.push_back(separator());
  items.push_back(item(kQuit, quit_word.text(), true));
  return items;
}

platform::Status build_tray_menu(AppHandle app) {
  if (!app.shell) return platform::Error{"there is no shell to hold the tray"};
  auto n = tray_neighbours();
  auto& tray = app.shell->tray();
  const TrayView view = session_view();
  const bool under_way = n->start_under_way();
  auto items = tray_menu_items(view, under_way);
  if (!n->window_capture_usable()) {
    std::erase_if(items, [](const MenuItem& m) { return m.id == kApp || m.id == kWindow; });
  }
  if (const auto& extra = startup::app_hooks_record().open_library_item) {
    auto open = std::find_if(items.begin(), items.end(), [](const MenuItem& m) { return m.id == kOpen; });
    auto at = open == items.end() ? items.begin() : open + 1;
    items.insert(at, item(kAppItem, extra->text ? extra->text() : std::string(), true));
  }
  tray.set_menu(std::move(items));
  if (auto made = tray.set_icon(tray_glyph_image()); !made) return made;
  const std::string status = status_now(view, under_way, std::nullopt);
  tray.set_tooltip(tray_tooltip_text(status));
  tray.set_title(tray_title_text(view.phase, view.step_count));
  tray.on_menu([app](const std::string& id) { handle_tray_menu_event(app, id); });
  tray.on_icon_event([app](const platform::shell::TrayIconEvent& event) { handle_tray_icon_event(app, event); });
  remember_tray_display(tray.icon_rect());
  // The menu opens only through the icon's own handler.
  tray.set_menu_on_click(false);
  spawn_theme_watcher(app);
  const bool without_host = tray.host_present() == false;
  {
    std::lock_guard lock(tray_mutex);
    tray_state().built = true;
    tray_state().record_again_shown = view.phase == Phase::stopped;
    tray_state().without_host = without_host;
  }
  if (without_host) {
    // Said once, at start: the menu's items (Settings, Quit) are out of reach.
    std::printf("No tray host is on this desktop, so the tray icon and its menu are not shown; "
                "start the program again to bring up its Home panel.\n");
    std::fflush(stdout);
  }
  for (const char* event : {"session://state", "session://step", "session://dropped", "session://countdown",
                            "panel://steps", "target://changed"}) {
    app.shell->add_event_listener(event, [app](const json::Value&) { post_refresh_tray(app); });
  }
  return platform::done();
}

bool tray_without_host() {
  std::lock_guard lock(tray_mutex);
  return tray_state().without_host;
}

void refresh_tray(AppHandle app) {
  if (!app.shell) return;
  auto n = tray_neighbours();
  const TrayView view = session_view();
  const auto refusal = shown_refusal(view.phase);
  const bool under_way = n->start_under_way();
  const std::string status = status_now(view, under_way, refusal);
  const MenuItem record = record_item(view, under_way);
  const MenuItem again = record_again_item(view);
  const MenuItem pause = pause_item(view);
  const MenuItem steps = steps_item(view, n->steps_flyout_open());
  const bool idle_capture = n->capture_phase_idle();
  const auto targets = target_items(view, under_way, n->chosen_target_kind());
  auto& tray = app.shell->tray();

  std::lock_guard lock(tray_mutex);
  auto& state = tray_state();
  if (!state.built) return;
  if (!menu_showing) {
    (void)tray.set_icon(picture_for(view));
    tray.set_tooltip(tray_tooltip_text(status));
    tray.set_title(tray_title_text(view.phase, view.step_count));
  }
  (void)tray.update_menu_item(item(kStatus, escape_menu_text(status), false));
  const bool wanted = menu_showing ? state.record_again_shown : view.phase == Phase::stopped;
  if (wanted != state.record_again_shown) {
    (void)tray.remove_menu_item(std::string(state.record_again_shown ? kRecordAgain : kRecord));
    (void)tray.insert_menu_item(kRecordIndex, wanted ? again : record);
    state.record_again_shown = wanted;
  }
  (void)tray.update_menu_item(record);
  (void)tray.update_menu_item(again);
  (void)tray.update_menu_item(pause);
  (void)tray.update_menu_item(steps);
  (void)tray.update_menu_item(item(kDiscard, discard_word.text(), !idle_capture));
  (void)tray.update_menu_item(item(kReveal, reveal_word.text(), view.phase != Phase::idle));
  (void)tray.update_menu_item(item(kUpdates, updates_word.text(), updates_offered()));
  for (const auto& target : targets) (void)tray.update_menu_item(target);
}

void post_refresh_tray(AppHandle app) {
  if (app.shell) (void)app.shell->post([app] { refresh_tray(app); });
}

void handle_tray_menu_event(AppHandle app, const std::string& id) {
  auto n = tray_neighbours();
  if (id == kOpen) {
    const auto mode = n->start_mode();
    if (mode == windows::StartMode::normal || mode == windows::StartMode::at_login) {
      n->show_home_window(app);
    } else {
      open_setup_window(app);
    }
  } else if (id == kQuit) {
    n->exit_application(app, 0);
  } else if (id == kPause) {
    toggle_pause(app);
  } else if (id == kSteps) {
    n->toggle_steps_flyout(app, !n->steps_flyout_open());
  } else if (id == kRecord) {
    toggle_recording(app, true);
  } else if (id == kReveal) {
    n->reveal_recording_folder(app);
  } else if (id == kDiscard) {
    on_own_thread([app] {
      (void)call_owner(startup::program().owners.session, [&](session::Service& s) { (void)s.discard_recording(app); });
    });
  } else if (id == kSettings) {
    open_settings_item(app);
  } else if (id == kAppItem) {
    if (const auto& extra = startup::app_hooks_record().open_library_item; extra && extra->open) extra->open(app);
  } else if (id == kUpdates) {
    if (updates_offered()) {
      (void)call_owner(startup::program().owners.updates, [&](updates::Service& u) { u.check_from_tray(app); });
    }
  } else if (id == kFeedback) {
    n->open_settings_at(app, "help");
  } else if (id == kApp || id == kWindow) {
    const std::uint8_t kind = id == kApp ? 1 : 2;
    on_own_thread([app, kind] { tray_neighbours()->change_target_kind(app, kind); });
    n->emit_home_choose_target(app, kind);
  } else if (id == kScreen) {
    on_own_thread([app] {
      auto n = tray_neighbours();
      n->change_target_kind(app, 0);
      if (n->window_capture_usable() && n->display_count() > 1) {
        (void)app.shell->emit_to("home", "home://choose-target", json::Value("screen"));
        (void)app.shell->post([app] { tray_neighbours()->show_home_window(app); });
      }
      post_refresh_tray(app);
    });
  } else if (id == kRecordAgain) {
    if (session_view().phase == Phase::stopped) on_own_thread([app] { record_again(app); });
  }
}

void handle_tray_icon_event(AppHandle app, const platform::shell::TrayIconEvent& event) {
  using Kind = platform::shell::TrayIconEvent::Kind;
  using Button = platform::shell::TrayIconEvent::Button;
  if (event.kind == Kind::Used) {
    windows::note_tray_host_use(static_cast<std::uint64_t>(std::max<std::int64_t>(platform::clock().now_ms(), 0)));
    return;
  }
  if (event.kind == Kind::Enter || event.kind == Kind::Move || event.kind == Kind::Leave) {
    remember_tray_display(event.rect);
    return;
  }
  if (event.kind != Kind::Down || event.button == Button::Middle) return;
  remember_tray_display(event.rect);
  if (event.button == Button::Left) {
    tray_neighbours()->toggle_home_window(app);
    return;
  }
  refresh_tray(app);
  menu_showing = true;
  steps::tray_menu_flag().store(true, std::memory_order_release);
  (void)app.shell->tray().show_menu();
  menu_showing = false;
  refresh_tray(app);
}

void toggle_recording(AppHandle app, bool from_tray) {
  auto n = tray_neighbours();
  const TrayView view = session_view();
  switch (view.phase) {
    case Phase::idle:
      if (n->start_under_way()) return;
      on_own_thread([app, from_tray] { start_and_remember(app, from_tray); });
      return;
    case Phase::recording:
      on_own_thread([app] {
        (void)call_owner(startup::program().owners.session, [&](session::Service& s) { (void)s.finish_session(app); });
      });
      return;
    case Phase::stopped:
      if (n->start_under_way()) return;
      if (n->single_capture_armed()) {
        on_own_thread([app, from_tray] { start_and_remember(app, from_tray); });
        return;
      }
      n->show_review_window(app);
      return;
  }
}

void toggle_pause(AppHandle app) {
  const TrayView view = session_view();
  if (view.phase != Phase::recording) return;
  const bool paused = view.paused;
  on_own_thread([app, paused] {
    (void)call_owner(startup::program().owners.session, [&](session::Service& s) {
      (void)(paused ? s.resume_recording(app) : s.pause_recording(app));
    });
  });
}

void remember_start_refusal(AppHandle, std::optional<std::string> text) {
  const TrayView view = session_view();
  std::lock_guard lock(refusal_mutex);
  if (text) {
    start_refusal() = StartRefusal{std::move(*text), view.phase == Phase::stopped};
  } else {
    start_refusal().reset();
  }
}

void remember_tray_icon_rect(AppHandle app) {
  {
    std::lock_guard lock(tray_mutex);
    if (!tray_state().built) return;
  }
  if (!app.shell) return;
  if (app.shell->on_main_thread()) {
    remember_tray_display(app.shell->tray().icon_rect());
    return;
  }
  (void)app.shell->post([app] { remember_tray_display(app.shell->tray().icon_rect()); });
}

void remember_tray_display(std::optional<platform::shell::TrayIconRect> rect) {
  if (!rect) return;
  const double scale = tray_neighbours()->pointer_scale();
  platform::shell::Geometry physical = rect->rect;
  platform::shell::Geometry logical = rect->rect;
  if (rect->physical) {
    logical = {physical.x / scale, physical.y / scale, physical.width / scale, physical.height / scale};
  } else {
    physical = {logical.x * scale, logical.y * scale, logical.width * scale, logical.height * scale};
  }
  // Home's placement reads the icon's logical rectangle.
  windows::store_tray_icon_rect(logical);
  if (!platform::desktop::installed()) return;
  auto display = capture::targets::display_at_point(platform::desktop::get(), physical.x, physical.y, physical.width,
                                                    physical.height);
  if (!display) return;
  std::lock_guard lock(display_mutex);
  tray_display() = display;
}

void spawn_theme_watcher(AppHandle app) {
  try {
    std::thread([app] { system::theme_watch_thread(app, [](AppHandle a) { refresh_tray(a); }); }).detach();
  } catch (...) {
    std::fprintf(stderr, "failed to spawn thread\n");
    std::fflush(stderr);
    std::abort();
  }
}

void reset_tray_for_tests() {
  {
    std::lock_guard lock(tray_mutex);
    tray_state() = {};
  }
  std::lock_guard lock(refusal_mutex);
  start_refusal().reset();
}

}  // namespace recorder::tray
