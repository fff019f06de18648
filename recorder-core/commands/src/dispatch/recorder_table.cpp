// The recorder's 93 commands: name, unit, run kind, arguments by key, and
// the owner's operation each calls once. The commands whose answer the
// dispatch layer makes itself are written out at the top.

#include <filesystem>
#include <system_error>

#include "recorder/capture/service.hpp"
#include "recorder/capture/target_records.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "recorder/program/args.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/program/masking_service.hpp"
#include "recorder/program/review_service.hpp"
#include "recorder/program/runs_service.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/steps_service.hpp"
#include "recorder/program/updates_service.hpp"
#include "recorder/program/windows_service.hpp"
#include "recorder/records/manifest/answers.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/notes.hpp"
#include "recorder/records/words/kept.hpp"
#include "recorder/session/answers/shortcuts.hpp"
#include "recorder/session/tray/tray.hpp"
#include "recorder/settings/choices.hpp"
#include "recorder/settings/service.hpp"
#include "recorder/settings/store.hpp"

namespace recorder::dispatch {

namespace {

using C = RecorderCall;

// ------------------------------------------------------------ argument kinds

json::Value sample_pick() { return {{"kind", "screen"}}; }
json::Value sample_target_kind() { return "screen"; }
json::Value sample_appearance() { return "system"; }
json::Value sample_language() { return "system"; }
json::Value sample_mark_kind() { return "email"; }
json::Value sample_note() { return {{"kind", "tip"}, {"text", "a"}}; }
json::Value sample_annotation() {
  return {{"type", "callout"}, {"id", "a"}, {"number", 1}, {"x", 0}, {"y", 0}, {"label", ""}};
}
json::Value sample_text_edit() { return {{"title", "a"}, {"description", nullptr}, {"link", nullptr}, {"notes", json::Value::array()}}; }
json::Value sample_box() { return {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}; }
json::Value sample_grant() { return "screenRecording"; }
json::Value sample_press() { return "next"; }
json::Value sample_which() { return "record"; }
json::Value sample_section() { return "general"; }

Param<capture::Pick> pick(std::string_view key) { return arg<capture::read_pick, sample_pick>(key, "Pick"); }
Param<capture::TargetKind> target_kind(std::string_view key) {
  return arg<capture::read_target_kind, sample_target_kind>(key, "TargetKind");
}
Param<settings::Appearance> appearance(std::string_view key) {
  return arg<settings::read_appearance, sample_appearance>(key, "Appearance");
}
Param<settings::AppLanguage> language(std::string_view key) {
  return arg<settings::read_app_language, sample_language>(key, "AppLanguage");
}
// A Settings section name, or null; its check against the table is the command's.
Param<std::optional<std::string>> section(std::string_view key) {
  return dispatch::optional_arg<json::read_string, sample_section>(key, "text?");
}
Param<records::MarkKind> mark_kind(std::string_view key) {
  return arg<records::read_mark_kind, sample_mark_kind>(key, "MarkKind");
}
Param<std::vector<records::Note>> notes(std::string_view key) {
  return list_arg<records::read_note, sample_note>(key, "list of Note");
}
Param<std::vector<records::Annotation>> annotations(std::string_view key) {
  return list_arg<records::read_annotation, sample_annotation>(key, "list of Annotation");
}
Param<records::TextEdit> text_edit(std::string_view key) {
  return arg<records::read_text_edit, sample_text_edit>(key, "TextEdit");
}
Param<records::PctRect> pct_rect(std::string_view key) {
  return arg<records::read_pct_rect, sample_box>(key, "PctRect");
}
Param<std::optional<records::PctRect>> optional_pct_rect(std::string_view key) {
  return optional_arg<records::read_pct_rect, sample_box>(key, "PctRect?");
}
Param<std::vector<records::Rect>> rects(std::string_view key) {
  return list_arg<records::read_rect, sample_box>(key, "list of rect");
}
Param<std::optional<records::Rect>> optional_rect(std::string_view key) {
  return optional_arg<records::read_rect, sample_box>(key, "rect?");
}
// Window ids are 32-bit: a bigger number is refused with the argument error.
Param<std::vector<std::uint32_t>> window_ids(std::string_view key) {
  return list_arg<json::read_u32, samples::zero>(key, "list of number");
}
Param<capture::Grant> grant(std::string_view key) { return arg<capture::read_grant, sample_grant>(key, "Grant"); }
Param<runs::CardPress> card_press(std::string_view key) {
  return arg<runs::read_card_press, sample_press>(key, "CardPress");
}
Param<session::Which> which(std::string_view key) { return arg<session::read_which, sample_which>(key, "Which"); }

// ------------------------------------------------------------ shared shapes

json::Value session_and_problem(const C& c, const std::optional<std::string>& problem) {
  return json::Value{{"session", c.session().build_session_view()}, {"problem", write_value(problem)}};
}

// The shortcut states in their declared order, record first; a refusal as
// its bare name.
Reply shortcut_states_reply(const Outcome<session::ShortcutStates, session::ShortcutRefusal>& outcome) {
  if (!outcome) return refuse(outcome.error());
  return answer(answers::build_shortcut_states(outcome.value()));
}

// A section must be one of the Settings window's; anything else is refused
// before a window is touched.
std::optional<Reply> refuse_unknown_section(const C& c, std::string_view command,
                                            const std::optional<std::string>& section) {
  if (section && !c.settings().find_settings_section(*section)) {
    return Reply{false, json::Value(bad_argument(command, "section", "not a section of Settings"))};
  }
  return std::nullopt;
}

void open_settings_for(const C& c, const std::optional<std::string>& section) {
  auto& settings = c.settings();
  if (section) {
    settings.open_settings_at(c.app(), *section);
  } else {
    settings.show_settings_window(c.app());
  }
}

// ------------------------------------------------------------ the dispatch layer's own

Reply reveal_session_folder(const C& c) {
  auto folder = c.session().recording_folder();
  std::error_code error;
  if (!folder || !std::filesystem::is_directory(*folder, error)) return answer(false);
  // On the main thread already: whether a file manager took the folder is
  // the answer, so that the page can say when none opened it.
  return answer(c.shell()->opener().open_path(folder->string()).ok());
}

Reply restart_app(const C& c) {
  auto& session = c.session();
  auto& settings = c.settings();
  const session::Activity now = session.activity();
  if (now.recording || now.starting || now.uploading || flags::update_installing.load()) {
    return refuse_kind("recordingUnderWay");
  }
  session.settle_before_restart();
  session.clear_setup_marker(c.app());
  settings.restart_process(c.app());
  // Only reached where the restart came back (a test's fake): the call is
  // still answered once.
  return answer_null();
}

Reply open_settings(const C& c, std::optional<std::string> section) {
  if (auto refused = refuse_unknown_section(c, "open_settings", section)) return *refused;
  open_settings_for(c, section);
  return answer_null();
}

Reply open_setup(const C& c, std::optional<std::string> section) {
  if (auto refused = refuse_unknown_section(c, "open_setup", section)) return *refused;
  auto& windows = c.windows();
  if (windows.start_mode() == windows::StartMode::setup) {
    c.session().open_setup_window(c.app());
  } else {
    open_settings_for(c, section);
  }
  return answer_null();
}

Reply open_review(const C& c, std::optional<std::uint64_t> index) {
  auto& windows = c.windows();
  c.shell()->emit_all("session://review", json::Value{{"at", write_value(index)}});
  windows.show_main_window(c.app());
  return answer_null();
}

bool fit_home(const C& c, bool card) {
  auto& windows = c.windows();
  const double before = windows.home_panel_height(windows.home_card());
  windows.set_home_card(card);
  const double after = windows.home_panel_height(card);
  if (before == after) return false;
  return windows.post_home_resize(c.app(), after);
}

void open_shortcut_steps_pane(const C& c) {
  auto* windows = &c.windows();
  (void)c.shell()->post([windows, app = c.app(), origin = c.window()] {
    try {
      (void)windows->open_pane_card_window(app, origin, windows::PaneKind::shortcuts);
    } catch (...) {
      // No pane card is made in this program; a failure here has no one to tell.
    }
  });
}

Reply reset_permissions(const C& c) {
  switch (c.capture().reset_permissions(c.app())) {
    case capture::ResetOutcome::done:
      return answer_null();
    case capture::ResetOutcome::failed:
      return refuse_kind("failed");
    case capture::ResetOutcome::recordingUnderWay:
      break;
  }
  return refuse_kind("recordingUnderWay");
}

// ------------------------------------------------------------ fallbacks
//
// What the recording and editing commands answer when their body fails or
// the blocking pool will not take it: each its own outcome, never the bare
// failure.

Reply start_answer_refused(const std::string& message) {
  return answer(manifest::build_message(manifest::StartAnswer{manifest::Refused{message}}));
}

// An edit that failed half-way did not go through. The page hears a
// sentence that is no refusal kind, so it says the edit failed; nothing is
// saved; and every window reads again what the session holds.
void edit_fallback(Command<C>& row) {
  row.set_fallback([name = row.name()](const C& c, const std::string& failure) {
    try {
      c.session().announce_session_state(c.app());
    } catch (...) {
      // The refusal is the answer all the same.
    }
    return Reply{false, json::Value(failed_sentence(name, failure))};
  });
}

// The shared tail of the three capture commands: the session arms the
// capture; a failed body answers that nothing can be recaptured now.
session::StartAnswer arm_step_capture_command(const C& c, session::SingleCapture request) {
  return c.session().arm_single_capture(c.app(), std::move(request));
}
Reply nothing_to_recapture(const C&, const std::string&) {
  return start_answer_refused(words::nothing_to_recapture_text());
}

RecorderTable build() {
  RecorderTable t;
  constexpr auto main = Run::main;
  constexpr auto task = Run::task;
  constexpr auto pool = Run::pool;

  // Recording session.
  // A view read again under the session lock, on the command's thread.
  const auto view_again = [](const C& c, const std::string&) { return answer(c.session().build_session_view()); };
  add<C>(t, "start_session", "session", pool, [](const C& c) { return c.session().begin_session(c.app()); })
      .set_fallback([](const C&, const std::string&) { return start_answer_refused(words::worker_failed_text()); });
  add<C>(t, "stop_session", "session", pool, [](const C& c) {
    auto& s = c.session();
    (void)s.finish_session(c.app());
    return s.build_session_view();
  }).set_fallback(view_again);
  add<C>(t, "pause_session", "session", pool, [](const C& c) {
    auto& s = c.session();
    (void)s.pause_recording(c.app());
    return s.build_session_view();
  }).set_fallback(view_again);
  add<C>(t, "resume_session", "session", pool, [](const C& c) {
    auto& s = c.session();
    (void)s.resume_recording(c.app());
    return s.build_session_view();
  }).set_fallback(view_again);
  // These run their body once more on the command's thread.
  const auto discard = [](const C& c) { return session_and_problem(c, c.session().discard_recording(c.app())); };
  add<C>(t, "discard_session", "session", pool, discard)
      .set_fallback([discard](const C& c, const std::string&) { return answer(discard(c)); });
  add<C>(t, "session_state", "session", pool, [](const C& c) { return c.session().build_session_view(); })
      .set_fallback(view_again);
  add<C>(t, "session_steps", "session", pool, [](const C& c) { return c.session().list_session_steps(); })
      .set_fallback([](const C& c, const std::string&) { return answer(c.session().list_session_steps()); });
  add<C>(t, "capture_readiness", "session", pool, [](const C& c) { return c.capture().capture_readiness(c.app()); });
  add<C>(t, "reveal_session_folder", "session", main, reveal_session_folder);
  edit_fallback(add<C>(t, "remove_step_while_recording", "session", pool,
                       [](const C& c, std::uint64_t seq) { return c.review().remove_step_while_recording(c.app(), seq); },
                       number("seq")));

  // Review editing.
  edit_fallback(add<C>(
      t, "rename_step", "editing", pool,
      [](const C& c, std::uint64_t index, std::string name) { return c.review().rename_step(c.app(), index, name); },
      number("index"), text("name")));
  edit_fallback(add<C>(
      t, "describe_step", "editing", pool,
      [](const C& c, std::uint64_t index, std::string text) { return c.review().describe_step(c.app(), index, text); },
      number("index"), text("text")));
  edit_fallback(add<C>(
      t, "set_step_notes", "editing", pool,
      [](const C& c, std::uint64_t index, std::vector<records::Note> list) {
        return c.review().set_step_notes(c.app(), index, std::move(list));
      },
      number("index"), notes("notes")));
  edit_fallback(add<C>(
      t, "set_step_annotations", "editing", pool,
      [](const C& c, std::uint64_t index, std::vector<records::Annotation> list) {
        return c.review().set_step_annotations(c.app(), index, std::move(list));
      },
      number("index"), annotations("annotations")));
  edit_fallback(add<C>(
      t, "move_step", "editing", pool,
      [](const C& c, std::uint64_t from, std::uint64_t to) { return c.review().move_step(c.app(), from, to); },
      number("from"), number("to")));
  edit_fallback(add<C>(
      t, "merge_step", "editing", pool,
      [](const C& c, std::uint64_t index) { return c.review().merge_step(c.app(), index); }, number("index")));
  edit_fallback(add<C>(
      t, "remove_step", "editing", pool,
      [](const C& c, std::uint64_t index) { return c.review().remove_step(c.app(), index); }, number("index")));
  edit_fallback(add<C>(
      t, "add_text_step", "editing", pool,
      [](const C& c, std::uint64_t index, std::uint64_t at, records::TextEdit step) {
        return c.review().add_text_step(c.app(), index, at, std::move(step));
      },
      number("index"), number("at"), text_edit("step")));
  edit_fallback(add<C>(
      t, "edit_text_step", "editing", pool,
      [](const C& c, std::uint64_t seq, records::TextEdit step) {
        return c.review().edit_text_step(c.app(), seq, std::move(step));
      },
      number("seq"), text_edit("step")));
  edit_fallback(add<C>(
      t, "remove_text_step", "editing", pool,
      [](const C& c, std::uint64_t seq) { return c.review().remove_text_step(c.app(), seq); }, number("seq")));
  edit_fallback(add<C>(
      t, "zoom_step", "editing", pool,
      [](const C& c, std::string url, std::optional<records::PctRect> area) {
        return c.review().zoom_step(c.app(), url, area);
      },
      text("url"), optional_pct_rect("area")));
  edit_fallback(add<C>(
      t, "cover_step", "editing", pool,
      [](const C& c, std::string url, records::PctRect area) {
        return c.review().apply_cover_edit(c.app(), review::Cover{std::move(url), area});
      },
      text("url"), pct_rect("area")));
  edit_fallback(add<C>(
      t, "uncover_step", "editing", pool,
      [](const C& c, std::string url, std::uint64_t at) {
        return c.review().apply_cover_edit(c.app(), review::Uncover{std::move(url), at});
      },
      text("url"), number("at")));
  edit_fallback(add<C>(
      t, "reshape_box", "editing", pool,
      [](const C& c, std::string url, std::uint64_t at, records::PctRect area) {
        return c.review().apply_cover_edit(c.app(), review::Reshape{std::move(url), at, area});
      },
      text("url"), number("at"), pct_rect("area")));
  add<C>(t, "find_text_everywhere", "editing", pool,
         [](const C& c, std::string url, std::uint64_t at) { return c.review().find_text_everywhere(c.app(), url, at); },
         text("url"), number("at"))
      .set_fallback([](const C&, const std::string&) { return refuse(review::EditRefusal::nothingToEdit); });
  add<C>(t, "recapture_step", "editing", pool,
         [](const C& c, std::uint64_t index) { return arm_step_capture_command(c, session::Recapture{index}); },
         number("index"))
      .set_fallback(nothing_to_recapture);
  add<C>(t, "record_step_here", "editing", pool,
         [](const C& c, std::optional<std::uint64_t> after, std::uint64_t at) {
           return arm_step_capture_command(c, session::StepHere{after, at});
         },
         optional_number("after"), number("at"))
      .set_fallback(nothing_to_recapture);
  add<C>(t, "record_text_step", "editing", pool,
         [](const C& c, std::uint64_t seq) { return arm_step_capture_command(c, session::TextStepShot{seq}); },
         number("seq"))
      .set_fallback(nothing_to_recapture);
  add<C>(t, "cancel_attempt", "editing", pool, [](const C& c) { c.session().cancel_armed_capture(c.app()); })
      .set_fallback([](const C&, const std::string&) { return answer_null(); });
  edit_fallback(
      add<C>(t, "keep_recapture", "editing", pool, [](const C& c) { return c.review().keep_recapture(c.app()); }));
  edit_fallback(
      add<C>(t, "undo_recapture", "editing", pool, [](const C& c) { return c.review().undo_recapture(c.app()); }));
  const auto retake = [](const C& c) { return c.review().retake_recapture(c.app()); };
  add<C>(t, "retake_recapture", "editing", pool, retake)
      .set_fallback([retake](const C& c, const std::string&) { return answer(retake(c)); });

  // Recording targets and previews.
  add<C>(t, "recording_targets", "targets", pool, [](const C& c) { return c.capture().recording_targets(c.app()); });
  add<C>(t, "current_target", "targets", pool, [](const C& c) { return c.capture().current_target(c.app()); });
  add<C>(t, "choose_target", "targets", pool,
         [](const C& c, capture::Pick picked) {
           return reply_or_kind(c.capture().choose_target(c.app(), std::move(picked)), "gone");
         },
         pick("pick"));
  add<C>(t, "switch_target", "targets", pool,
         [](const C& c, capture::TargetKind kind) { return c.capture().switch_target(c.app(), kind); },
         target_kind("kind"));
  add<C>(t, "display_previews", "targets", pool,
         [](const C& c, Channel on_picture) { c.capture().send_display_preview(c.app(), std::move(on_picture)); },
         channel("onPicture"));
  add<C>(t, "window_previews", "targets", pool,
         [](const C& c, std::vector<std::uint32_t> ids, Channel on_picture) {
           c.capture().send_window_preview(c.app(), std::move(ids), std::move(on_picture));
         },
         window_ids("windows"), channel("onPicture"));

  // Permissions and first-run setup.
  add<C>(t, "permission_state", "setup", main,
         [](const C&) { return manifest::build_permission_state(); });
  add<C>(t, "open_privacy_pane", "setup", main,
         [](const C& c, capture::Grant g, Channel phases) {
           c.capture().send_pane_moment(c.app(), c.window(), g, std::move(phases));
         },
         grant("grant"), channel("phases"));
  add<C>(t, "reset_permissions", "setup", main, reset_permissions);
  add<C>(t, "reset_and_retry", "setup", pool,
         [](const C& c, capture::Grant g, Channel phases) {
           return c.capture().reset_and_retry(c.app(), g, std::move(phases));
         },
         grant("grant"), channel("phases"));
  add<C>(t, "finish_setup", "setup", pool, [](const C& c) { return c.session().finish_setup(c.app()); });
  add<C>(t, "restart_app", "setup", main, restart_app);
  add<C>(t, "open_at_login_state", "setup", pool,
         [](const C& c) { return c.settings().open_at_login_state(c.app()); });

  // Settings and preferences.
  add<C>(t, "app_appearance", "settings", main, [](const C& c) { return c.settings().appearance_setting(); });
  add<C>(t, "set_app_appearance", "settings", task,
         [](const C& c, settings::Appearance chosen) {
           return reply_or_kind(c.settings().set_appearance_preference(c.app(), chosen), "notWritten");
         },
         appearance("chosen"));
  add<C>(t, "app_language", "settings", main, [](const C& c) { return c.settings().effective_app_language(); });
  add<C>(t, "settings_unreadable", "settings", main, [](const C&) { return settings::settings_unreadable_at_start(); });
  add<C>(t, "set_app_language", "settings", task,
         [](const C& c, settings::AppLanguage chosen) {
           return reply_or_kind(c.settings().set_language_preference(chosen), "notWritten");
         },
         language("chosen"));
  add<C>(t, "automatic_updates", "settings", main, [](const C& c) { return c.settings().automatic_updates_on(); });
  add<C>(t, "set_automatic_updates", "settings", task,
         [](const C& c, bool on) { return reply_or_kind(c.settings().set_updates_off_preference(on), "notWritten"); },
         flag("on"));
  // The switch is written by the updates owner: until it is there the row is
  // refused as unwired, so the page never shows a switch that cannot change.
  add<C>(t, "crash_reports", "settings", main, [](const C& c) {
    c.updates().need_crash_reports();
    return c.settings().crash_reports_on();
  });
  add<C>(t, "set_crash_reports", "settings", task,
         [](const C& c, bool on) { return reply_or_kind(c.updates().set_crash_reports(on), "notWritten"); },
         flag("on"));
  add<C>(t, "data_masking", "settings", main, [](const C& c) { return c.settings().data_masking_setting(); });
  add<C>(t, "set_data_masking", "settings", task,
         [](const C& c, bool on) { return reply_or_kind(c.settings().set_data_masking_preference(on), "notWritten"); },
         flag("on"));
  add<C>(t, "unblurred_kinds", "settings", main, [](const C& c) { return c.settings().unblurred_kinds_setting(); });
  add<C>(t, "set_kind_blurred", "settings", task,
         [](const C& c, records::MarkKind kind, bool blurred) {
           return reply_or_kind(c.settings().set_unblurred_preference(kind, blurred), "notWritten");
         },
         mark_kind("kind"), flag("blurred"));
  add<C>(t, "shortcut_steps", "settings", main,
         [](const C& c) { return manifest::build_shortcut_steps(c.settings().shortcut_steps_setting()); });
  add<C>(t, "set_shortcut_steps", "settings", task,
         [](const C& c, bool on) {
           auto& s = c.settings();
           s.set_shortcut_steps_preference(on);
           return manifest::build_shortcut_steps(s.shortcut_steps_setting());
         },
         flag("on"));
  add<C>(t, "rail_shown", "settings", main, [](const C& c) { return c.settings().rail_shown_setting(); });
  add<C>(t, "set_rail_shown", "settings", task,
         [](const C& c, bool shown) { c.settings().set_rail_shown_preference(c.app(), shown); }, flag("shown"));
  // Likewise the outline's switch is the runs owner's.
  add<C>(t, "outline_shown", "settings", main, [](const C& c) {
    c.runs();
    return flags::outline_shown.load();
  });
  add<C>(t, "set_outline_shown", "settings", pool,
         [](const C& c, bool shown) { c.runs().set_outline_shown(c.app(), shown); }, flag("shown"));
  add<C>(t, "never_recorded_apps", "settings", pool,
         [](const C& c) { return reply_of(c.masking().never_recorded_apps(c.app())); });
  add<C>(t, "choose_never_recorded_apps", "settings", pool,
         [](const C& c) { return reply_of(c.masking().choose_never_recorded_apps(c.app())); });
  add<C>(t, "record_app_again", "settings", pool,
         [](const C& c, std::string bundle) {
           return reply_of(c.masking().record_app_again(c.app(), bundle));
         },
         text("bundle"));

  // Global shortcuts.
  add<C>(t, "shortcuts", "shortcuts", pool,
         [](const C& c) { return answer(answers::build_shortcut_states(c.session().shortcuts(c.app()))); });
  add<C>(t, "set_shortcut", "shortcuts", main,
         [](const C& c, session::Which w, std::string keys) {
           return shortcut_states_reply(c.session().set_shortcut(c.app(), w, keys));
         },
         which("which"), text("keys"));
  add<C>(t, "capturing_shortcut", "shortcuts", main, [](const C&, bool on) { flags::capturing.store(on); },
         flag("on"));
  add<C>(t, "open_shortcut_steps_pane", "shortcuts", main, open_shortcut_steps_pane);

  // Windows and panels.
  add<C>(t, "hide_home", "windows", main, [](const C& c) { c.windows().hide_home_window(c.app()); });
  add<C>(t, "fit_home", "windows", main, fit_home, flag("card"));
  add<C>(t, "return_from_pane", "windows", main, [](const C& c) { c.windows().return_from_pane(c.app()); });
  add<C>(t, "open_review", "windows", main, open_review, optional_number("index"));
  add<C>(t, "close_review", "windows", main, [](const C& c) { c.windows().hide_main_window(c.app()); });
  add<C>(t, "fit_review", "windows", main, [](const C& c, bool sent) { c.windows().fit_review_window(c.app(), sent); },
         flag("sent"));
  add<C>(t, "steps_open", "windows", main, [](const C&) { return flags::steps_open.load(); });
  add<C>(t, "set_steps_open", "windows", main,
         [](const C& c, bool open) { return c.windows().toggle_steps_flyout(c.app(), open); }, flag("open"));
  add<C>(t, "open_settings", "windows", main, open_settings, section("section"));
  add<C>(t, "open_setup", "windows", main, open_setup, section("section"));
  add<C>(t, "take_settings_section", "windows", main,
         [](const C& c) { return c.settings().take_settings_section(); });
  // Where no tray host shows the icon, Home stands in for the tray menu's
  // way out: it asks whether the tray is shown, and quits as its Quit does.
  add<C>(t, "tray_shown", "windows", main, [](const C&) { return !tray::tray_without_host(); });
  add<C>(t, "quit_app", "windows", main, [](const C& c) {
    if (c.shell()) c.shell()->quit(0);
  });

  // Updates.
  add<C>(t, "update_state", "updates", main, [](const C& c) { return c.updates().update_state(); });
  add<C>(t, "check_for_updates", "updates", main, [](const C& c) { c.updates().start_update_check(c.app()); });
  add<C>(t, "install_update", "updates", main, [](const C& c) { c.updates().install_update(c.app()); });
  add<C>(t, "dismiss_update", "updates", main, [](const C& c) { c.updates().dismiss_found_update(c.app()); });

  // Guided runs.
  add<C>(t, "start_run", "runs", pool, [](const C& c) { return c.runs().start_run(c.app()); });
  add<C>(t, "run_card", "runs", main, [](const C& c) { return c.runs().run_card(); });
  add<C>(t, "run_press", "runs", main, [](const C& c, runs::CardPress press) { c.runs().run_press(c.app(), press); },
         card_press("press"));
  add<C>(t, "run_hit_areas", "runs", main,
         [](const C& c, std::vector<records::Rect> areas, std::optional<records::Rect> dock, bool screenshot) {
           c.runs().run_hit_areas(c.app(), std::move(areas), dock, screenshot);
         },
         rects("areas"), optional_rect("dock"), flag("screenshot"));

  // Help.
  add<C>(t, "help_view", "help", pool, [](const C& c) { return c.updates().help_view(); });
  add<C>(t, "email_support", "help", main,
         [](const C& c, std::optional<std::string> message) {
           return c.steps().compose_support_email(c.app(), std::move(message));
         },
         optional_text("message"));
  return t;
}

}  // namespace

const RecorderTable& recorder_commands() {
  // Kept until exit on purpose, as the runtime is: a pool command may still
  // be running its row when main returns.
  static const RecorderTable* table = new RecorderTable(build());
  return *table;
}

}  // namespace recorder::dispatch
