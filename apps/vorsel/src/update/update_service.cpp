#include "vorsel/update/update_service.hpp"

#include <algorithm>
#include <future>
#include <limits>
#include <utility>

#include "platform/clock.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/program/program.hpp"
#include "recorder/session/answers/page_answers.hpp"
#include "recorder/session/report/reports.hpp"
#include "recorder/session/windows/panel_place.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/system/appearance.hpp"
#include "recorder/system/facts.hpp"
#include "recorder/system/watch_threads.hpp"

#ifndef VORSEL_UPDATE_MANIFEST
#define VORSEL_UPDATE_MANIFEST ""
#endif

namespace vorsel::update {

namespace {

constexpr std::string_view kUpdateWindow = "update";

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<std::string> trimmed_notes(const std::optional<std::string>& notes) {
  if (!notes) return std::nullopt;
  const auto kept = trimmed(*notes);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

std::once_flag address_once;
std::optional<std::string> address;
std::atomic<bool> address_overridden{false};
std::mutex test_address_mutex;
std::optional<std::string> test_address;

template <class T>
json::Ordered or_null(const std::optional<T>& value) {
  return value ? json::Ordered(*value) : json::Ordered(nullptr);
}

}  // namespace

// ------------------------------------------------------------ the address

std::optional<std::string> usable_manifest_address(std::string_view text) {
  const std::string_view url = trimmed(text);
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || url.substr(0, colon) != "https") return std::nullopt;
  const std::string_view rest = url.substr(colon + 3);
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty() || host.front() == ':' || host.find('@') != std::string_view::npos) return std::nullopt;
  // An address is visible ASCII throughout; anything else does not parse.
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;
  }
  return std::string(url);
}

const std::optional<std::string>& update_manifest_url() {
  if (address_overridden.load()) {
    std::lock_guard lock(test_address_mutex);
    return test_address;
  }
  std::call_once(address_once, [] { address = usable_manifest_address(VORSEL_UPDATE_MANIFEST); });
  return address;
}

bool updater_available() { return update_manifest_url().has_value(); }

void set_manifest_address_for_tests(std::optional<std::string> given) {
  std::lock_guard lock(test_address_mutex);
  test_address = given ? usable_manifest_address(*given) : std::nullopt;
  address_overridden.store(true);
}

// ------------------------------------------------------------ the owner

UpdateService::UpdateService(UpdateNeighbours neighbours, std::shared_ptr<Updater> updater)
    : n_(std::move(neighbours)), updater_(std::move(updater)) {}

void UpdateService::set_updater(std::shared_ptr<Updater> updater) {
  std::lock_guard lock(updater_mutex_);
  updater_ = std::move(updater);
}

std::shared_ptr<Updater> UpdateService::updater() const {
  std::lock_guard lock(updater_mutex_);
  return updater_;
}

void UpdateService::set_phase(Store& s, UpdatePhase phase) {
  s.phase = phase;
  recorder::dispatch::flags::update_installing.store(phase == UpdatePhase::installing);
}

UpdateState UpdateService::update_state() {
  UpdateState state = UpdateState::object();
  state["updater"] = updater_available();
  state["current"] = n_.current_version ? n_.current_version() : std::string();
  std::lock_guard lock(mutex_);
  state["phase"] = std::string(recorder::answers::name_of(store_.phase));
  state["version"] = or_null(store_.version);
  state["notes"] = or_null(store_.notes);
  state["downloaded"] = store_.downloaded;
  state["total"] = or_null(store_.total);
  state["reason"] = store_.reason ? json::Ordered(std::string(recorder::answers::name_of(*store_.reason))) : json::Ordered(nullptr);
  return state;
}

HelpView UpdateService::help_view() {
  recorder::answers::HelpView view;
  view.app = recorder::answers::FamilyApp::vorsel;
  view.supportEmail = n_.support_email ? n_.support_email() : std::string();
  view.details = recorder::system::describe_system();
  return recorder::answers::build_message(view);
}

void UpdateService::start_crash_reports(bool allowed) { (void)recorder::report::start_crash_reports(allowed); }

Outcome<Nothing, Failed> UpdateService::set_crash_reports(bool on) {
  return recorder::report::set_crash_reports(n_.settings_identifier, on);
}

void UpdateService::override_updater_config(json::Ordered& plugins) {
  const auto& url = update_manifest_url();
  if (url && n_.set_endpoint) n_.set_endpoint(plugins, *url);
}

std::optional<UpdateReason> UpdateService::busy_reason() const {
  if (n_.recording_under_way && n_.recording_under_way()) return UpdateReason::recording;
  if (n_.review_under_way && n_.review_under_way()) return UpdateReason::review;
  if (n_.guided_run_under_way && n_.guided_run_under_way()) return UpdateReason::run;
  return std::nullopt;
}

// ------------------------------------------------------------ events and the window

void UpdateService::emit_update_state(AppHandle app) {
  if (!app.shell) return;
  app.shell->emit_all("update://state", json::Value(nullptr));
  bool notes = false;
  {
    std::lock_guard lock(mutex_);
    notes = store_.notes.has_value();
  }
  auto* shell = app.shell;
  (void)shell->post([shell, notes] { fit_update_window(*shell, notes); });
}

void UpdateService::fit_update_window(platform::shell::Shell& shell, bool notes) {
  const std::string label(kUpdateWindow);
  if (!shell.has_window(label)) return;
  auto now = shell.geometry(label);
  platform::shell::Geometry g = now ? *now : platform::shell::Geometry{};
  g.width = kUpdateWindowWidth;
  g.height = notes ? kUpdateWindowHeightWithNotes : kUpdateWindowHeight;
  (void)shell.set_geometry(label, g);
}

void UpdateService::open_update_window(AppHandle app) {
  if (!app.shell) return;
  auto& shell = *app.shell;
  const std::string label(kUpdateWindow);
  if (!shell.has_window(label)) {
    auto row = recorder::startup::window_spec_for(label);
    if (!row) return;
    // A window that cannot be built leaves the record as it is.
    if (!shell.create_window(*row).ok()) return;
    recorder::system::apply_window_background(shell, label);
    // The table's size knows nothing of the notes; the emissions that came
    // before the window found none to resize.
    bool notes = false;
    {
      std::lock_guard lock(mutex_);
      notes = store_.notes.has_value();
    }
    fit_update_window(shell, notes);
  }
  {
    std::lock_guard lock(mutex_);
    store_.back_after_busy = false;
  }
  recorder::windows::forget_hidden_window(label);
  (void)shell.unminimize(label);
  (void)shell.show(label);
  (void)shell.focus(label);
  recorder::windows::raise_window(app, label);
}

void UpdateService::post_open_update_window(AppHandle app) {
  if (!app.shell) return;
  (void)app.shell->post([this, app] { open_update_window(app); });
}

void UpdateService::hide_update_window(AppHandle app) {
  if (!app.shell) return;
  const std::string label(kUpdateWindow);
  if (!app.shell->has_window(label)) return;
  // Put away for a recording: the window the user was looking at comes
  // back once nothing is under way any more (check_updates_when_due).
  if (auto shown = app.shell->is_visible(label); shown.ok() && *shown) {
    std::lock_guard lock(mutex_);
    store_.back_after_busy = true;
  }
  put_update_window_away(app);
}

void UpdateService::put_update_window_away(AppHandle app) {
  if (!app.shell) return;
  const std::string label(kUpdateWindow);
  if (!app.shell->has_window(label)) return;
  (void)app.shell->hide(label);
  recorder::windows::remember_hidden_window(label);
}

void UpdateService::bring_back_after_busy(AppHandle app) {
  bool back = false;
  {
    std::lock_guard lock(mutex_);
    if (store_.back_after_busy && !busy_reason()) {
      store_.back_after_busy = false;
      back = true;
    }
  }
  if (back) post_open_update_window(app);
}

bool UpdateService::update_window_visible(AppHandle app) {
  if (!app.shell) return false;
  auto answer = std::make_shared<std::promise<bool>>();
  auto visible = answer->get_future();
  auto* shell = app.shell;
  const bool posted = shell->post([shell, answer] {
    const std::string label(kUpdateWindow);
    bool shown = false;
    if (shell->has_window(label)) {
      auto v = shell->is_visible(label);
      shown = v.ok() && *v;
    }
    answer->set_value(shown);
  });
  if (!posted || visible.wait_for(kWindowQuestionWait) != std::future_status::ready) return false;
  return visible.get();
}

// ------------------------------------------------------------ schedule, offer, dismissal

void UpdateService::start_update_schedule(AppHandle app) {
  if (!updater_available()) return;
  if (schedule_started_.exchange(true)) return;
  // A thread that cannot start leaves the program without automatic checks.
  (void)recorder::system::spawn_update_schedule(app, *this);
}

void UpdateService::check_updates_when_due(AppHandle app) {
  bool due = false;
  {
    std::lock_guard lock(mutex_);
    const auto phase = store_.phase;
    if (phase != UpdatePhase::checking && phase != UpdatePhase::downloading && phase != UpdatePhase::installing) {
      const std::int64_t now = platform::clock().now_ms();
      const auto& last = store_.last_check_started_ms;
      due = updater_available() && n_.automatic_updates_on && n_.automatic_updates_on() &&
            (!last || now < *last || now - *last >= kCheckAgainAfterMs);
    }
  }
  if (due && !update_window_visible(app)) start_update_check(app, CheckOrigin::schedule);
  offer_found_update(app);
  bring_back_after_busy(app);
}

void UpdateService::offer_found_update(AppHandle app) {
  bool offer = false;
  {
    std::lock_guard lock(mutex_);
    if (store_.offer_pending && store_.phase == UpdatePhase::available) {
      offer = n_.automatic_updates_on && n_.automatic_updates_on() && !busy_reason() &&
              (!store_.dismissed || store_.dismissed != store_.version);
      if (offer) store_.offer_pending = false;
    }
  }
  if (offer) post_open_update_window(app);
}

void UpdateService::dismiss_found_update(AppHandle app) {
  {
    std::lock_guard lock(mutex_);
    store_.offer_pending = false;
    if (store_.phase == UpdatePhase::available || store_.phase == UpdatePhase::failed) {
      store_.dismissed = store_.version;
    }
    store_.back_after_busy = false;
  }
  put_update_window_away(app);
}

// ------------------------------------------------------------ the check

void UpdateService::check_from_tray(AppHandle app) {
  if (!updater_available()) return;
  start_update_check(app, CheckOrigin::tray);
  post_open_update_window(app);
}

void UpdateService::start_update_check(AppHandle app, CheckOrigin origin) {
  if (!updater_available()) return;
  {
    std::lock_guard lock(mutex_);
    const auto phase = store_.phase;
    if (phase == UpdatePhase::checking || phase == UpdatePhase::downloading || phase == UpdatePhase::installing) return;
    set_phase(store_, UpdatePhase::checking);
    store_.reason.reset();
    store_.last_check_started_ms = platform::clock().now_ms();
  }
  emit_update_state(app);
  // The updater blocks on the network: never on the task pool.
  recorder::startup::background_runtime().spawn_blocking([this, app, origin] { run_check(app, origin); },
                                               [this, app](const std::string&) {
                                                 {
                                                   std::lock_guard lock(mutex_);
                                                   if (store_.phase != UpdatePhase::checking) return;
                                                   set_phase(store_, UpdatePhase::checkFailed);
                                                 }
                                                 emit_update_state(app);
                                               });
}

void UpdateService::run_check(AppHandle app, CheckOrigin origin) {
  const auto started = platform::clock().steady_now();
  CheckAnswer result;
  if (auto u = updater()) {
    try {
      result = u->check(origin);
    } catch (...) {
      result = CheckAnswer{};
    }
  }
  if (origin != CheckOrigin::schedule) {
    const auto spent = platform::clock().steady_now() - started;
    if (spent < kUserCheckAtLeast) {
      platform::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(kUserCheckAtLeast - spent));
    }
  }
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    store_.downloaded = 0;
    store_.total.reset();
    switch (result.kind) {
      case CheckAnswer::Kind::found:
        if (result.update) {
          found = true;
          set_phase(store_, UpdatePhase::available);
          store_.version = result.update->version;
          store_.notes = trimmed_notes(result.update->notes);
          store_.pending = std::move(result.update);
          store_.offer_pending = origin == CheckOrigin::schedule;
          break;
        }
        set_phase(store_, UpdatePhase::checkFailed);
        break;
      case CheckAnswer::Kind::nothing:
      case CheckAnswer::Kind::noPlatformEntry:
        set_phase(store_, UpdatePhase::upToDate);
        store_.version.reset();
        store_.notes.reset();
        store_.pending.reset();
        store_.offer_pending = false;
        break;
      case CheckAnswer::Kind::failure:
        set_phase(store_, UpdatePhase::checkFailed);
        break;
    }
  }
  emit_update_state(app);
  if (origin == CheckOrigin::schedule) {
    offer_found_update(app);
  } else if (origin == CheckOrigin::command && found) {
    post_open_update_window(app);
  }
}

// ------------------------------------------------------------ the install

void UpdateService::install_update(AppHandle app) {
  std::optional<FoundUpdate> copy;
  {
    std::lock_guard lock(mutex_);
    const auto phase = store_.phase;
    if ((phase != UpdatePhase::available && phase != UpdatePhase::failed) || !store_.pending) return;
    if (auto busy = busy_reason()) {
      set_phase(store_, UpdatePhase::failed);
      store_.reason = busy;
    } else {
      copy = store_.pending;
      set_phase(store_, UpdatePhase::downloading);
      store_.reason.reset();
      store_.downloaded = 0;
      store_.total.reset();
      store_.last_progress_emit.reset();
    }
  }
  emit_update_state(app);
  if (!copy) return;
  recorder::startup::background_runtime().spawn_blocking(
      [this, app, update = std::move(*copy)]() mutable { run_download(app, std::move(update)); },
      [this, app](const std::string&) { fail_install(app, std::nullopt); });
}

void UpdateService::fail_install(AppHandle app, std::optional<UpdateReason> reason) {
  {
    std::lock_guard lock(mutex_);
    set_phase(store_, UpdatePhase::failed);
    store_.reason = reason;
  }
  emit_update_state(app);
}

void UpdateService::note_download_progress(AppHandle app, std::uint64_t length, std::optional<std::uint64_t> total) {
  bool emit = false;
  {
    std::lock_guard lock(mutex_);
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    store_.downloaded = length > most - store_.downloaded ? most : store_.downloaded + length;
    store_.total = total;
    const auto now = platform::clock().steady_now();
    if (!store_.last_progress_emit || now - *store_.last_progress_emit >= kProgressEvery) {
      store_.last_progress_emit = now;
      emit = true;
    }
  }
  if (emit) emit_update_state(app);
}

void UpdateService::run_download(AppHandle app, FoundUpdate update) {
  auto u = updater();
  if (!u) return fail_install(app, std::nullopt);
  DownloadAnswer downloaded = u->download(update, [this, app](std::uint64_t length, std::optional<std::uint64_t> total) {
    note_download_progress(app, length, total);
  });
  if (!downloaded.package) return fail_install(app, downloaded.reason);
  {
    std::lock_guard lock(mutex_);
    set_phase(store_, UpdatePhase::installing);
  }
  emit_update_state(app);
  if (!u->verify(*downloaded.package, update)) return fail_install(app, UpdateReason::unverified);
  // A recording or run begun during the download is never interrupted.
  if (auto busy = busy_reason()) return fail_install(app, busy);
  InstallAnswer installed = u->install(std::move(*downloaded.package), update);
  if (!installed.ok) return fail_install(app, installed.reason);
  const bool posted = app.shell && app.shell->post([settle = n_.settle_before_restart, restart = n_.restart,
                                                    command_line = std::move(installed.command_line)] {
    if (settle) settle();
    if (restart) restart(command_line);
  });
  if (!posted) fail_install(app, std::nullopt);
}

}  // namespace vorsel::update
