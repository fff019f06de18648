// A guided run of a library guide in the real program on the GTK shell and
// the X11 desktop, under a window manager, with the fixture app's
// accessibility bridge on. The guide is one of the fixture, filed in the
// local library with the fixture's roles, accessible ids and app key, and
// its check box was renamed since. The guide is built into a run, parked
// and started with start_run, and the user does each step with XTest: the
// card rings the control the fixture says is there, a click moves on,
// typed text moves on once the typing stops, "Dialog later" waits for its
// dialog, the renamed check box is not found, is pointed out and clicked,
// and the fix lands in the guide's manifest.json; the done card comes
// last. Run again, the guide carries its fix: past the other steps with
// Next on the dock, each press moving one step on and leaving the fixture
// in front, the card rings the renamed check box. What the card page shows
// is read from its page, the fix from disk. The run is a process of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "json/parse.hpp"
#include "label_guide.hpp"
#include "page_call.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/runs/follow.hpp"
#include "recorder/session/runs/frame.hpp"
#include "recorder/session/runs/journey.hpp"
#include "recorder/session/runs/pending.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/system/guide_pictures.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/files/import.hpp"
#include "vorsel/files/transfer.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"

namespace guided_run_e2e_test {

using namespace std::chrono_literals;
namespace runs = recorder::runs;
namespace storage = recorder::storage;
using platform::desktop::Rect;
namespace fs = std::filesystem;

constexpr const char* kStep = "VORSEL_GUIDED_RUN_STEP";
constexpr const char* kRenamed = "Keep me signed in";

json::Value parsed(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree.ok() ? *tree : json::Value();
}

// The member `key` of an object, null for anything else.
const json::Value& at(const json::Value& v, const char* key) {
  static const json::Value none;
  if (!v.is_object()) return none;
  auto it = v.find(key);
  return it == v.end() ? none : *it;
}

storage::IncomingStep step_of(std::string title, std::string role, std::optional<std::string> name,
                              std::optional<std::string> identifier, const std::string& app_key) {
  storage::IncomingStep step;
  step.title = std::move(title);
  step.width = 64;
  step.height = 48;
  step.frame = vorsel::e2e::plain_picture(64, 48, 120);
  step.appName = "Quellmark Fixture";
  step.appKey = app_key;
  storage::IncomingElement element;
  element.role = std::move(role);
  element.name = std::move(name);
  element.identifier = std::move(identifier);
  step.element = std::move(element);
  return step;
}

// The tour as it was recorded, before the check box got its new words and
// its accessible id.
storage::IncomingGuide fixture_tour(const std::string& app_key) {
  storage::IncomingGuide guide;
  guide.title = "Fixture tour";
  guide.os = "linux";
  guide.steps.push_back(step_of("Click Save File", "AXButton", "Save File", "tool-save", app_key));
  auto name = step_of("Type your name", "AXTextField", "Name", "name-entry", app_key);
  name.action = recorder::records::Verb::type;
  guide.steps.push_back(std::move(name));
  auto later = step_of("Click Dialog later", "AXButton", "Dialog later", "dialog-later", app_key);
  later.outcome = recorder::records::Outcome::dialog;
  guide.steps.push_back(std::move(later));
  auto ok = step_of("Click OK", "AXButton", "OK", "dialog-ok", app_key);
  ok.element->surface = "dialog";
  guide.steps.push_back(std::move(ok));
  guide.steps.push_back(step_of("Tick Remember me", "AXCheckBox", "Remember me", std::nullopt, app_key));
  return guide;
}

// The card as the page reads it with run_card, the card's text, the ring,
// the card's action button and whether anything shows the hover.
constexpr const char* kCardPage = R"JS(
  const host = [...document.body.children].find(e => e.shadowRoot);
  if (!host || document.readyState !== 'complete') return null;
  const root = host.shadowRoot;
  const reply = await webkit.messageHandlers.quellmark.postMessage(
      { op: 'invoke', name: 'run_card', json: '{}', channels: [] });
  if (!reply.ok) return null;
  const box = e => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
  const card = root.querySelector('[data-testid=card]');
  const ring = root.querySelector('.qm-ring');
  const action = root.querySelector('.qm-action .qm-primary');
  const next = [...root.querySelectorAll('.qm-dock button')].find(e => e.textContent === 'Next');
  return { card: JSON.parse(reply.json), text: card ? card.textContent : '',
           cardBox: card && !card.classList.contains('qm-folded') ? box(card) : null,
           ring: ring && !ring.hidden ? box(ring) : null,
           action: action ? box(action) : null, actionText: action ? action.textContent : '',
           actionHovered: !!action && action.classList.contains('qm-hover'),
           next: next ? box(next) : null, nextHovered: !!next && next.classList.contains('qm-hover') };
)JS";

bool is_rect(const json::Value& v, const Rect& r) {
  return at(v, "x") == double(r.x) && at(v, "y") == double(r.y) && at(v, "width") == double(r.width) &&
         at(v, "height") == double(r.height);
}

// The ring drawn round `r`, its centre on the control's.
bool ring_round(const json::Value& ring, const Rect& r) {
  if (!ring.is_array() || ring.size() != 4) return false;
  const double cx = ring[0].get<double>() + ring[2].get<double>() / 2;
  const double cy = ring[1].get<double>() + ring[3].get<double>() / 2;
  return std::abs(cx - (r.x + r.width / 2.0)) <= 1 && std::abs(cy - (r.y + r.height / 2.0)) <= 1 &&
         ring[2].get<double>() > r.width && ring[3].get<double>() > r.height;
}

bool has_text(const json::Value& page, const std::string& text) {
  const auto& shown = at(page, "text");
  return shown.is_string() && shown.get<std::string>().find(text) != std::string::npos;
}

// Step `step` (from 1) of the card in `phase`.
bool card_at(const json::Value& page, std::uint64_t step, const char* phase) {
  const auto& card = at(page, "card");
  return at(card, "phase") == phase && at(card, "step") == double(step);
}

// Whether the middle of `r` shows, with no card drawn over it: the card
// takes the presses on it, so a user clicks a ringed control once the
// card has moved off it.
bool shows(const json::Value& page, const Rect& r) {
  const auto& c = at(page, "cardBox");
  if (!c.is_array() || c.size() != 4) return true;
  const double x = r.x + r.width / 2.0, y = r.y + r.height / 2.0;
  const double left = c[0].get<double>(), top = c[1].get<double>();
  return x < left || x > left + c[2].get<double>() || y < top || y > top + c[3].get<double>();
}

void click_middle(const Rect& r) { vorsel::e2e::xtest_click(r.x + r.width / 2, r.y + r.height / 2); }

void move_pointer(int x, int y) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XSync(display, False);
}

void type_lowercase(const std::string& text) {
  for (char c : text) vorsel::e2e::xtest_key(XStringToKeysym(std::string(1, c).c_str()));
}

// A step of `steps` that reads the run card's page and hands its answer to
// `done`.
void on_card_of(vorsel::e2e::PageSteps& steps, std::string what, std::function<bool(const json::Value&)> done) {
  steps.in_page(std::move(what), runs::kRunCardWindow, kCardPage,
                [done = std::move(done)](const std::string& answer) { return done(parsed(answer)); });
}

// As a user presses the card's action button: the pointer goes over it,
// rests there until the card has come to rest and shows the hover, and
// presses. `button` holds where the card showed it last.
void press_card_action(vorsel::e2e::PageSteps& steps, std::vector<double>& button) {
  steps.native("the pointer goes over the button", [&] {
    move_pointer(int(button[0] + button[2] / 2), int(button[1] + button[3] / 2));
    return true;
  });
  on_card_of(steps, "the button shows the pointer over it", [&](const json::Value& page) {
    // Where the card has come to rest.
    const auto& action = at(page, "action");
    if (!action.is_array()) return false;
    const std::vector<double> now = {action[0].get<double>(), action[1].get<double>(), action[2].get<double>(),
                                     action[3].get<double>()};
    if (now != button) {
      button = now;
      move_pointer(int(now[0] + now[2] / 2), int(now[1] + now[3] / 2));
      return false;
    }
    return at(page, "actionHovered") == true;
  });
  steps.native("the button is pressed", [&] {
    vorsel::e2e::xtest_click(int(button[0] + button[2] / 2), int(button[1] + button[3] / 2));
    return true;
  });
}

// Whether the program has made its bar and shows Home.
bool home_shown(platform::shell::Shell& shell) {
  auto home = shell.has_window("home") ? shell.is_visible("home") : platform::Result<bool>(false);
  return shell.has_window("overlay") && home && *home;
}

// Builds the library guide `id` into a run, parks it and starts it; none
// when it could not be built.
std::optional<runs::RunStart> start_library_run(const fs::path& library, const std::string& id,
                                                const recorder::dispatch::AppHandle& app) {
  auto built = runs::build_run_payload(library, id);
  if (!built) return std::nullopt;
  recorder::runs::pending_run_slot().put(runs::make_library_run_source(std::move(*built)));
  return runs::run_service().start_run(app);
}

struct Seen {
  std::uint64_t step = 0;
  recorder::answers::RunPhase phase{};
  bool operator==(const Seen&) const = default;
};

// The user clicks the fixture's main window until it is in front: its
// own colour, below its controls (right of `later`, its Dialog later).
void bring_fixture_forward(vorsel::e2e::PageSteps& steps, std::string what, const platform::desktop::WindowId& main_window,
                           const std::optional<Rect>& later) {
  steps.native(std::move(what), [&] {
    if (platform::desktop::get().foreground_window() == main_window) return true;
    vorsel::e2e::xtest_click(later->x + 200, later->y + 120);
    return false;
  });
}

// Every card the run publishes, as the page would be told of it, sampled
// on a thread of its own until stopped.
class CardSampler {
 public:
  CardSampler()
      : thread_([this] {
          while (sampling_.load()) {
            if (auto card = runs::current_run_card()) {
              Seen now{card->step.value_or(0), card->phase};
              if (seen_.empty() || seen_.back() != now) seen_.push_back(now);
            }
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~CardSampler() { stop(); }
  // The cards seen, each change once.
  std::vector<Seen> stop() {
    sampling_ = false;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  std::atomic<bool> sampling_{true};
  std::vector<Seen> seen_;
  std::thread thread_;
};

TEST(GuidedRunEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of GuidedRunEndToEnd.ALibraryGuideRunsOnTheFixtureAndKeepsItsFix";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  platform::shell::Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const recorder::dispatch::AppHandle app{&shell};
  const auto library = storage::library_dir();
  ASSERT_TRUE(library);

  std::unique_ptr<e2e::desktop::Fixture> fixture;
  platform::desktop::WindowId main_window = 0;
  std::string id, app_key;
  std::optional<Rect> save, name, later, ok, check;
  std::optional<runs::RunStart> started, again;
  std::optional<std::uint64_t> pressed_on;
  std::optional<std::pair<int, int>> pointed;
  std::optional<std::chrono::steady_clock::time_point> last_key;
  std::chrono::steady_clock::duration typed_to_next{};
  std::vector<double> pick_button;
  json::Value repair;
  CardSampler sampler;

  vorsel::e2e::PageSteps steps(std::chrono::seconds(150));
  auto on_card = [&](std::string what, std::function<bool(const json::Value&)> done) {
    on_card_of(steps, std::move(what), std::move(done));
  };
  steps.native("the program is set up and shows Home", [&] { return home_shown(shell); });
  steps.native("the fixture app is started and shows its window", [&] {
    if (!fixture) fixture = e2e::desktop::Fixture::start();
    if (!fixture || !(main_window = fixture->window("main", 20ms))) return false;
    save = fixture->where("tool-save");
    name = fixture->where("name-entry");
    later = fixture->where("dialog-later");
    return save && name && later;
  });
  bring_fixture_forward(steps, "the user brings the fixture forward", main_window, later);
  steps.native("the fixture's check box is renamed", [&] {
    return fixture->command(std::string("rename remember-check ") + kRenamed) &&
           (check = fixture->where("remember-check")).has_value();
  });
  steps.native("a tour of the fixture is in the library", [&] {
    auto key = recorder::capture::windows::app_identity_of_process(platform::desktop::get(), fixture->pid());
    if (!key) return false;
    app_key = *key;
    auto stored = storage::store_server_guide_folder(*library, fixture_tour(app_key), 1'800'000'000'000, false);
    if (!std::holds_alternative<std::string>(stored)) return false;
    id = std::get<std::string>(stored);
    return true;
  });
  steps.native("the guide is built into a run, parked and started", [&] {
    started = start_library_run(*library, id, app);
    return started.has_value();
  });
  on_card("the card rings Save File where the fixture has it", [&](const json::Value& page) {
    return card_at(page, 1, "showing") && is_rect(at(at(page, "card"), "target"), *save) && ring_round(at(page, "ring"), *save) &&
           has_text(page, "Click Save File");
  });
  steps.native("Save File is clicked", [&] {
    click_middle(*save);
    return true;
  });
  on_card("the card rings the Name field for typing", [&](const json::Value& page) {
    return card_at(page, 2, "showing") && at(at(page, "card"), "typing") == true && is_rect(at(at(page, "card"), "target"), *name) &&
           ring_round(at(page, "ring"), *name) && has_text(page, "Type your name");
  });
  // A hand that clicked a field takes a moment before typing; keys sent in
  // the same instant may reach the field before its focus is heard.
  std::chrono::steady_clock::time_point name_clicked;
  steps.native("the Name field is clicked", [&] {
    click_middle(*name);
    name_clicked = std::chrono::steady_clock::now();
    return true;
  });
  steps.native("a moment later a name is typed into the field", [&] {
    if (std::chrono::steady_clock::now() - name_clicked < std::chrono::milliseconds(400)) return false;
    type_lowercase("ada");
    last_key = std::chrono::steady_clock::now();
    return true;
  });
  on_card("once the typing stops the card rings Dialog later", [&](const json::Value& page) {
    if (!card_at(page, 3, "showing") || !is_rect(at(at(page, "card"), "target"), *later)) return false;
    // Taken when the card first shows the next step, before it moves off.
    if (typed_to_next == std::chrono::steady_clock::duration{}) typed_to_next = std::chrono::steady_clock::now() - *last_key;
    return has_text(page, "Click Dialog later") && shows(page, *later);
  });
  steps.native("Dialog later is clicked", [&] {
    click_middle(*later);
    return true;
  });
  steps.native("the fixture's dialog opens", [&] {
    if (!fixture->next_window("dialog", 20ms)) return false;
    ok = fixture->where("dialog-ok");
    return ok.has_value();
  });
  on_card("the card rings the dialog's OK", [&](const json::Value& page) {
    return card_at(page, 4, "showing") && is_rect(at(at(page, "card"), "target"), *ok) && ring_round(at(page, "ring"), *ok);
  });
  steps.native("OK is clicked", [&] {
    click_middle(*ok);
    return true;
  });
  on_card("the renamed check box is not found and can be pointed out", [&](const json::Value& page) {
    if (!card_at(page, 5, "notFound") || !at(page, "action").is_array() ||
        at(page, "actionText") != "Point out the right element" || !has_text(page, "Couldn't find this step's element here."))
      return false;
    pick_button = {at(page, "action")[0].get<double>(), at(page, "action")[1].get<double>(), at(page, "action")[2].get<double>(),
                   at(page, "action")[3].get<double>()};
    return true;
  });
  press_card_action(steps, pick_button);
  on_card("the card waits for the element to be pointed out", [&](const json::Value& page) {
    return card_at(page, 5, "notFound") && at(at(page, "card"), "picking") == true && at(page, "actionText") == "Cancel";
  });
  steps.native("the renamed check box is clicked", [&] {
    click_middle(*check);
    return true;
  });
  steps.native("its fix is stored with the guide's step", [&] {
    const auto manifest = parsed(vorsel::e2e::file_text(*library / id / "manifest.json"));
    const auto& listed = at(manifest, "steps");
    if (!listed.is_array()) return false;
    for (const auto& step : listed) {
      if (at(step, "seq") == 5 && at(step, "repair").is_object()) repair = at(step, "repair");
    }
    return repair.is_object();
  });
  on_card("the done card comes last", [&](const json::Value& page) {
    return at(at(page, "card"), "phase") == "done" &&
           has_text(page, "Journey complete");
  });
  steps.native("the done card closes and the run ends", [&] { return !runs::current_run_card(); });
  steps.native("the guide is run again, with its fix", [&] {
    auto built = runs::build_run_payload(*library, id);
    if (!built || !built->journey->steps[4].repair) return false;
    recorder::runs::pending_run_slot().put(runs::make_library_run_source(std::move(*built)));
    again = runs::run_service().start_run(app);
    return true;
  });
  on_card("the second run rings Save File", [&](const json::Value& page) { return card_at(page, 1, "showing"); });
  // As a user presses it: the pointer rests on Next until the button shows
  // it, which the page hears only after the window was made to take presses
  // there, and one press per step. The steps run on the main loop, so a
  // press made while it sleeps, before the window takes presses, falls
  // through to the desktop below, which the window manager answers by
  // focusing no window at all.
  on_card("Next is pressed on the dock until the check box's step", [&](const json::Value& page) {
    const auto& step = at(at(page, "card"), "step");
    const auto& next = at(page, "next");
    if (step == 5) return true;
    if (!step.is_number() || !next.is_array() || step.get<std::uint64_t>() == pressed_on) return false;
    const std::pair centre{int(next[0].get<double>() + next[2].get<double>() / 2),
                           int(next[1].get<double>() + next[3].get<double>() / 2)};
    if (pointed != centre) {
      move_pointer(centre.first, centre.second);
      pointed = centre;
      return false;
    }
    if (at(page, "nextHovered") != true) return false;
    vorsel::e2e::xtest_click(centre.first, centre.second);
    pressed_on = step.get<std::uint64_t>();
    return false;
  });
  steps.native("the fixture is still in front after the presses on the dock",
               [&] { return platform::desktop::get().foreground_window() == main_window; });
  on_card("the fix finds the renamed check box and the card rings it", [&](const json::Value& page) {
    return card_at(page, 5, "showing") && is_rect(at(at(page, "card"), "target"), *check) &&
           ring_round(at(page, "ring"), *check);
  });
  steps.native("the run is stopped", [&] {
    runs::run_service().run_press(app, runs::CardPress::stop);
    return true;
  });
  steps.native("the second run ends", [&] { return !runs::current_run_card(); });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  const std::vector<Seen> seen = sampler.stop();
  std::string cards;
  for (const auto& c : seen) cards += std::to_string(c.step) + ":" + std::string(recorder::answers::name_of(c.phase)) + " ";
  // Whose window was in front at the end, against the fixture's main one.
  auto& desktop = platform::desktop::get();
  const auto front = desktop.foreground_window();
  EXPECT_EQ(steps.failed, "") << "cards " << cards << "; in front " << front.value_or(0) << " of process "
                              << (front ? desktop.window_process(*front).value_or(0) : 0) << ", the fixture's "
                              << main_window;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(started, runs::RunStart::started);
  EXPECT_EQ(again, runs::RunStart::started);
  // Typing moves on only once 1.5 s passed since the last key.
  EXPECT_GE(typed_to_next, 1500ms);
  // The fix names the control as it is now.
  EXPECT_EQ(at(repair, "role"), "AXCheckBox");
  EXPECT_EQ(at(repair, "name"), kRenamed);
  EXPECT_EQ(at(repair, "identifier"), "remember-check");
  EXPECT_TRUE(repair.contains("size"));
  EXPECT_FALSE(repair.contains("reveal"));
  EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{0, recorder::answers::RunPhase::done}), seen.end());
  if (fixture) {
    EXPECT_TRUE(fixture->quit());
  }
}

// A tour through what happens to a run: typing into a field that had the
// focus before the run began, and a dialog that goes away while its OK is
// ringed.
storage::IncomingGuide follow_tour(const std::string& app_key) {
  storage::IncomingGuide guide;
  guide.title = "Follow tour";
  guide.os = "linux";
  auto name = step_of("Type your name", "AXTextField", "Name", "name-entry", app_key);
  name.action = recorder::records::Verb::type;
  guide.steps.push_back(std::move(name));
  auto later = step_of("Click Dialog later", "AXButton", "Dialog later", "dialog-later", app_key);
  later.outcome = recorder::records::Outcome::dialog;
  guide.steps.push_back(std::move(later));
  auto ok = step_of("Click OK", "AXButton", "OK", "dialog-ok", app_key);
  ok.element->surface = "dialog";
  guide.steps.push_back(std::move(ok));
  // Nowhere on the fixture, so that the run never moves on to it by itself.
  guide.steps.push_back(step_of("Click Print later", "AXButton", "Print later", std::nullopt, app_key));
  return guide;
}

TEST(GuidedRunEndToEnd, FollowRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of GuidedRunEndToEnd.ARunFollowsWhatReallyHappens";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  platform::shell::Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const recorder::dispatch::AppHandle app{&shell};
  const auto library = storage::library_dir();
  ASSERT_TRUE(library);

  std::unique_ptr<e2e::desktop::Fixture> fixture;
  platform::desktop::WindowId main_window = 0;
  std::string id;
  std::optional<Rect> name, later, ok;
  std::optional<runs::RunStart> started;
  std::optional<std::chrono::steady_clock::time_point> last_key, hidden_at;
  std::chrono::steady_clock::duration hidden_to_not_found{};

  vorsel::e2e::PageSteps steps(std::chrono::seconds(150));
  auto on_card = [&](std::string what, std::function<bool(const json::Value&)> done) {
    on_card_of(steps, std::move(what), std::move(done));
  };
  steps.native("the program is set up and shows Home", [&] { return home_shown(shell); });
  steps.native("the fixture app is started", [&] {
    if (!fixture) fixture = e2e::desktop::Fixture::start();
    if (!fixture || !(main_window = fixture->window("main", 20ms))) return false;
    name = fixture->where("name-entry");
    later = fixture->where("dialog-later");
    return name && later;
  });
  steps.native("the user clicks into the Name field before the run", [&] {
    click_middle(*name);
    return true;
  });
  steps.native("the fixture is in front with the field focused",
               [&] { return platform::desktop::get().foreground_window() == main_window; });
  steps.native("a tour of the fixture is in the library", [&] {
    auto key = recorder::capture::windows::app_identity_of_process(platform::desktop::get(), fixture->pid());
    if (!key) return false;
    auto stored = storage::store_server_guide_folder(*library, follow_tour(*key), 1'800'000'000'000, false);
    if (!std::holds_alternative<std::string>(stored)) return false;
    id = std::get<std::string>(stored);
    return true;
  });
  steps.native("the guide is built into a run, parked and started", [&] {
    started = start_library_run(*library, id, app);
    return started.has_value();
  });
  on_card("the card rings the Name field for typing", [&](const json::Value& page) {
    return card_at(page, 1, "showing") && is_rect(at(at(page, "card"), "target"), *name);
  });
  steps.native("a name is typed into the field that has had the focus all along", [&] {
    type_lowercase("ada");
    last_key = std::chrono::steady_clock::now();
    return true;
  });
  on_card("once the typing stops the card rings Dialog later", [&](const json::Value& page) {
    return card_at(page, 2, "showing") && is_rect(at(at(page, "card"), "target"), *later) && shows(page, *later);
  });
  steps.native("Dialog later is clicked", [&] {
    click_middle(*later);
    return true;
  });
  steps.native("the fixture's dialog opens", [&] {
    if (!fixture->next_window("dialog", 20ms)) return false;
    ok = fixture->where("dialog-ok");
    return ok.has_value();
  });
  on_card("the card rings the dialog's OK", [&](const json::Value& page) {
    return card_at(page, 3, "showing") && is_rect(at(at(page, "card"), "target"), *ok);
  });
  steps.native("the app takes its dialog away without a click on OK", [&] {
    if (!fixture->command("dialog hide")) return false;
    hidden_at = std::chrono::steady_clock::now();
    return true;
  });
  on_card("the card says OK cannot be found, with no ring on the empty place", [&](const json::Value& page) {
    if (!card_at(page, 3, "notFound") || !at(page, "ring").is_null()) return false;
    hidden_to_not_found = std::chrono::steady_clock::now() - *hidden_at;
    return has_text(page, "Couldn't find this step's element here.");
  });
  steps.native("the run is stopped", [&] {
    runs::run_service().run_press(app, runs::CardPress::stop);
    return true;
  });
  steps.native("the run ends", [&] { return !runs::current_run_card(); });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(started, runs::RunStart::started);
  // The run's 3 s of looking and a pass or two on a quiet machine; far
  // longer while every core is busy, so told rather than judged here.
  std::cout << "dialog hidden to not found: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(hidden_to_not_found).count() << " ms\n";
  if (fixture) {
    EXPECT_TRUE(fixture->quit());
  }
}

// A tour of the fixture's demo list: a row as it was recorded, a row whose
// words changed since ("Colour Chooser" is now "Color Chooser"), and a step
// the run never reaches by itself.
storage::IncomingGuide row_tour(const std::string& app_key) {
  storage::IncomingGuide guide;
  guide.title = "Row tour";
  guide.os = "linux";
  guide.steps.push_back(step_of("Click Builder", "AXRow", "Builder", std::nullopt, app_key));
  guide.steps.push_back(step_of("Click Colour Chooser", "AXRow", "Colour Chooser", std::nullopt, app_key));
  guide.steps.push_back(step_of("Click Print later", "AXButton", "Print later", std::nullopt, app_key));
  return guide;
}

// The card's target is on the row: its middle inside the row's band.
bool on_row(const json::Value& target, const Rect& row) {
  if (!at(target, "y").is_number() || !at(target, "height").is_number()) return false;
  const double middle = at(target, "y").get<double>() + at(target, "height").get<double>() / 2;
  return middle > row.y && middle < row.y + row.height;
}

TEST(GuidedRunEndToEnd, RowRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of GuidedRunEndToEnd.ARowIsFoundAndTheRowPointedOutIsKept";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  platform::shell::Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const recorder::dispatch::AppHandle app{&shell};
  const auto library = storage::library_dir();
  ASSERT_TRUE(library);

  std::unique_ptr<e2e::desktop::Fixture> fixture;
  platform::desktop::WindowId list_window = 0;
  std::string id, imported;
  std::optional<Rect> builder, chooser, assistant;
  std::vector<double> pick_button;
  json::Value repair;

  vorsel::e2e::PageSteps steps(std::chrono::seconds(150));
  auto on_card = [&](std::string what, std::function<bool(const json::Value&)> done) {
    on_card_of(steps, std::move(what), std::move(done));
  };
  steps.native("the program is set up and shows Home", [&] { return home_shown(shell); });
  steps.native("the fixture app is started and shows its demo list", [&] {
    if (!fixture) {
      fixture = e2e::desktop::Fixture::start();
      if (!fixture || !fixture->window("main", 20ms) || !fixture->command("list show")) return false;
    }
    if (!(list_window = fixture->window("list", 20ms))) return false;
    builder = fixture->where("row:Builder");
    chooser = fixture->where("row:Color Chooser");
    assistant = fixture->where("row:Assistant");
    return builder && chooser && assistant;
  });
  steps.native("the user brings the list forward", [&] {
    if (platform::desktop::get().foreground_window() == list_window) return true;
    click_middle(*assistant);
    return false;
  });
  steps.native("a tour of the list is in the library", [&] {
    auto key = recorder::capture::windows::app_identity_of_process(platform::desktop::get(), fixture->pid());
    if (!key) return false;
    auto stored = storage::store_server_guide_folder(*library, row_tour(*key), 1'800'000'000'000, false);
    if (!std::holds_alternative<std::string>(stored)) return false;
    id = std::get<std::string>(stored);
    return true;
  });
  steps.native("the guide is built into a run, parked and started", [&] {
    return start_library_run(*library, id, app) == runs::RunStart::started;
  });
  on_card("the card rings the Builder row", [&](const json::Value& page) {
    return card_at(page, 1, "showing") && on_row(at(at(page, "card"), "target"), *builder) &&
           at(page, "ring").is_array();
  });
  steps.native("the Builder row is clicked", [&] {
    click_middle(*builder);
    return true;
  });
  on_card("the row whose words changed is not found and can be pointed out", [&](const json::Value& page) {
    if (!card_at(page, 2, "notFound") || !at(page, "action").is_array() ||
        at(page, "actionText") != "Point out the right element")
      return false;
    const auto& action = at(page, "action");
    pick_button = {action[0].get<double>(), action[1].get<double>(), action[2].get<double>(), action[3].get<double>()};
    return true;
  });
  press_card_action(steps, pick_button);
  on_card("the card waits for the row to be pointed out", [&](const json::Value& page) {
    return card_at(page, 2, "notFound") && at(at(page, "card"), "picking") == true;
  });
  steps.native("the Color Chooser row is clicked", [&] {
    click_middle(*chooser);
    return true;
  });
  steps.native("its fix is stored with the guide's step", [&] {
    const auto manifest = parsed(vorsel::e2e::file_text(*library / id / "manifest.json"));
    const auto& listed = at(manifest, "steps");
    if (!listed.is_array()) return false;
    for (const auto& step : listed) {
      if (at(step, "seq") == 2 && at(step, "repair").is_object()) repair = at(step, "repair");
    }
    return repair.is_object();
  });
  on_card("the run goes on to the last step", [&](const json::Value& page) { return at(at(page, "card"), "step") == 3; });
  steps.native("the run is stopped", [&] {
    runs::run_service().run_press(app, runs::CardPress::stop);
    return !runs::current_run_card();
  });
  // The same guide after a trip through a guide file: exported, imported
  // as a guide of its own.
  steps.native("the guide is exported to a guide file and imported again", [&] {
    auto file = vorsel::files::build_file_guide(*library, id);
    if (!file) return false;
    auto bytes = vorsel::files::guide_to_qmf_bytes(std::move(file.value()));
    if (!bytes) return false;
    auto read = vorsel::files::read_guides_from_bytes(bytes.value());
    if (!std::holds_alternative<std::vector<storage::IncomingGuide>>(read)) return false;
    auto guide = std::get<std::vector<storage::IncomingGuide>>(read).front();
    guide.id.reset();
    auto stored = storage::store_server_guide_folder(*library, guide, 1'800'000'000'001, false);
    if (!std::holds_alternative<std::string>(stored)) return false;
    imported = std::get<std::string>(stored);
    return imported != id;
  });
  for (const std::string* which : {&id, &imported}) {
    steps.native("the guide is run again, with its fix", [&, which] {
      auto built = runs::build_run_payload(*library, *which);
      if (!built || !built->journey->steps[1].repair) return false;
      recorder::runs::pending_run_slot().put(runs::make_library_run_source(std::move(*built)));
      return runs::run_service().start_run(app) == runs::RunStart::started;
    });
    on_card("the run starts on the Builder row", [&](const json::Value& page) { return card_at(page, 1, "showing"); });
    steps.native("Next is pressed", [&] {
      runs::run_service().run_press(app, runs::CardPress::next);
      return true;
    });
    on_card("the fix finds the row pointed out and the card rings it", [&](const json::Value& page) {
      return card_at(page, 2, "showing") && on_row(at(at(page, "card"), "target"), *chooser) &&
             at(page, "ring").is_array();
    });
    steps.native("the run is stopped", [&] {
      runs::run_service().run_press(app, runs::CardPress::stop);
      return !runs::current_run_card();
    });
  }
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  // The fix names the row as it is now.
  EXPECT_EQ(at(repair, "role"), "AXRow");
  EXPECT_EQ(at(repair, "name"), "Color Chooser");
  if (fixture) {
    EXPECT_TRUE(fixture->quit());
  }
}

// A tour through the fixture's two modal dialogs as a recording made it
// where the dialogs' controls had no element: their steps carry only their
// titles and their pictures, each a picture of its dialog with the click
// on the control. The run finds them by the name a title quotes, by the
// place the picture shows, or both when two controls share a name.
struct Shot {
  Rect window;
  Rect control;
};
struct DialogPlaces {
  Shot ok;
  Shot resize_window, resize_image, apply, settings_ok;
  Rect cancel;
};

storage::IncomingStep unrecorded_step(std::string title, const Shot& shot, const std::string& app_key) {
  storage::IncomingStep step;
  step.title = std::move(title);
  step.width = static_cast<std::uint32_t>(shot.window.width);
  step.height = static_cast<std::uint32_t>(shot.window.height);
  step.frame = vorsel::e2e::plain_picture(step.width, step.height, 200);
  const double w = shot.window.width, h = shot.window.height;
  const Rect& c = shot.control;
  step.clickX = (c.x + c.width / 2.0 - shot.window.x) / w * 100;
  step.clickY = (c.y + c.height / 2.0 - shot.window.y) / h * 100;
  step.targetRect = recorder::records::PercentBox{(c.x - shot.window.x) / w * 100, (c.y - shot.window.y) / h * 100,
                                                  c.width / w * 100, c.height / h * 100};
  step.appName = "Quellmark Fixture";
  step.appKey = app_key;
  return step;
}

storage::IncomingGuide dialog_tour(const std::string& app_key, const DialogPlaces& places) {
  storage::IncomingGuide guide;
  guide.title = "Dialog tour";
  guide.os = "linux";
  auto later = step_of("Click Dialog later", "AXButton", "Dialog later", "dialog-later", app_key);
  later.outcome = recorder::records::Outcome::dialog;
  guide.steps.push_back(std::move(later));
  guide.steps.push_back(unrecorded_step("Click OK", places.ok, app_key));
  auto settings = step_of("Click Settings...", "AXButton", "Settings...", "settings-open", app_key);
  settings.outcome = recorder::records::Outcome::dialog;
  guide.steps.push_back(std::move(settings));
  guide.steps.push_back(unrecorded_step("Click Resize in Window", places.resize_window, app_key));
  guide.steps.push_back(unrecorded_step("Click here", places.resize_image, app_key));
  guide.steps.push_back(unrecorded_step("Click Apply", places.apply, app_key));
  guide.steps.push_back(unrecorded_step("Click OK", places.settings_ok, app_key));
  guide.steps.push_back(step_of("Click Save File", "AXButton", "Save File", "tool-save", app_key));
  return guide;
}

// The dialog window `id` as the desktop lists it, in points.
std::optional<Rect> listed_window(platform::desktop::WindowId id) {
  for (const auto& w : recorder::capture::windows::list_visible_windows(platform::desktop::get()))
    if (w.handle == id)
      return Rect{int(std::lround(w.frame.x)), int(std::lround(w.frame.y)), int(std::lround(w.frame.width)),
                  int(std::lround(w.frame.height))};
  return std::nullopt;
}

bool overlap(const json::Value& box, const Rect& r) {
  if (!box.is_array() || box.size() != 4) return false;
  const double x = box[0].get<double>(), y = box[1].get<double>(), w = box[2].get<double>(), h = box[3].get<double>();
  return x < r.x + r.width && r.x < x + w && y < r.y + r.height && r.y < y + h;
}

TEST(GuidedRunEndToEnd, DialogRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of GuidedRunEndToEnd.AGuideThroughDialogsRunsOnClicksAlone";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  platform::shell::Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const recorder::dispatch::AppHandle app{&shell};
  const auto library = storage::library_dir();
  ASSERT_TRUE(library);

  std::unique_ptr<e2e::desktop::Fixture> fixture;
  platform::desktop::WindowId main_window = 0;
  std::string id;
  DialogPlaces places;
  std::optional<Rect> later, settings_open, save;
  std::optional<runs::RunStart> started;
  json::Value last_dialog_look;
  CardSampler sampler;

  vorsel::e2e::PageSteps steps(std::chrono::seconds(150));
  steps.native("the program is set up and shows Home", [&] { return home_shown(shell); });
  steps.native("the fixture app is started and shows its window", [&] {
    if (!fixture) fixture = e2e::desktop::Fixture::start();
    if (!fixture || !(main_window = fixture->window("main", 20ms))) return false;
    later = fixture->where("dialog-later");
    settings_open = fixture->where("settings-open");
    save = fixture->where("tool-save");
    return later && settings_open && save;
  });
  bring_fixture_forward(steps, "the user brings the fixture forward", main_window, later);
  // Where the recording saw the dialogs and their controls.
  platform::desktop::WindowId first = 0, second = 0;
  steps.native("the recording's first dialog is opened", [&] {
    click_middle(*later);
    return true;
  });
  steps.native("the first dialog is seen as the recording saw it", [&] {
    if (!first && !(first = fixture->next_window("dialog", 20ms))) return false;
    auto ok = fixture->where("dialog-ok");
    auto frame = listed_window(first);
    if (!ok || !frame) return false;
    places.ok = {*frame, *ok};
    return fixture->command("dialog close");
  });
  steps.native("the recording's settings dialog is opened", [&] { return fixture->command("settings show"); });
  steps.native("the settings dialog is seen as the recording saw it", [&] {
    if (!second && !(second = fixture->next_window("settings", 20ms))) return false;
    auto box = listed_window(second);
    auto rw = fixture->where("settings-resize-window"), ri = fixture->where("settings-resize-image");
    auto apply = fixture->where("settings-apply"), sok = fixture->where("settings-ok");
    auto cancel = fixture->where("settings-cancel");
    if (!box || !rw || !ri || !apply || !sok || !cancel) return false;
    places.resize_window = {*box, *rw};
    places.resize_image = {*box, *ri};
    places.apply = {*box, *apply};
    places.settings_ok = {*box, *sok};
    places.cancel = *cancel;
    return fixture->command("settings close");
  });
  steps.native("the tour is in the library", [&] {
    auto key = recorder::capture::windows::app_identity_of_process(platform::desktop::get(), fixture->pid());
    if (!key) return false;
    auto stored = storage::store_server_guide_folder(*library, dialog_tour(*key, places), 1'800'000'000'000, false);
    if (!std::holds_alternative<std::string>(stored)) return false;
    id = std::get<std::string>(stored);
    return true;
  });
  bring_fixture_forward(steps, "the fixture is in front again", main_window, later);
  steps.native("the guide is built into a run, parked and started", [&] {
    started = start_library_run(*library, id, app);
    return started.has_value();
  });
  on_card_of(steps, "the card rings Dialog later", [&](const json::Value& page) {
    return card_at(page, 1, "showing") && is_rect(at(at(page, "card"), "target"), *later);
  });
  // From here the user clicks at a user's pace, 2.5 s apart, whatever the
  // run shows.
  auto clicked = std::make_shared<std::chrono::steady_clock::time_point>();
  auto click_at_pace = [&, clicked](std::string what, std::function<Rect()> where) {
    steps.native(std::move(what), [&, clicked, where] {
      if (*clicked != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() - *clicked < 2500ms)
        return false;
      click_middle(where());
      *clicked = std::chrono::steady_clock::now();
      return true;
    });
  };
  // The control where the fixture has it now, else where it was seen.
  auto live = [&](const char* control, Rect seen_at) {
    return [&fixture, control, seen_at] { return fixture->where(control).value_or(seen_at); };
  };
  click_at_pace("Dialog later is clicked", [&] { return *later; });
  click_at_pace("the dialog's OK is clicked", live("dialog-ok", places.ok.control));
  click_at_pace("Settings... is clicked", [&] { return *settings_open; });
  click_at_pace("the Window frame's Resize is clicked", live("settings-resize-window", places.resize_window.control));
  click_at_pace("the Image frame's Resize is clicked", live("settings-resize-image", places.resize_image.control));
  click_at_pace("Apply is clicked", live("settings-apply", places.apply.control));
  steps.native("a moment before the next click", [&, clicked] {
    return std::chrono::steady_clock::now() - *clicked >= 2000ms;
  });
  // What the user sees as they go for OK: the card keeps off the dialog's
  // buttons.
  on_card_of(steps, "the card as the user goes for OK", [&](const json::Value& page) {
    last_dialog_look = page;
    return true;
  });
  click_at_pace("the settings' OK is clicked", live("settings-ok", places.settings_ok.control));
  click_at_pace("Save File is clicked", [&] { return *save; });
  on_card_of(steps, "the done card comes last", [&](const json::Value& page) {
    return at(at(page, "card"), "phase") == "done";
  });
  steps.native("the done card closes and the run ends", [&] { return !runs::current_run_card(); });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  const std::vector<Seen> seen = sampler.stop();
  std::string cards;
  for (const auto& c : seen) cards += std::to_string(c.step) + ":" + std::string(recorder::answers::name_of(c.phase)) + " ";
  std::cout << "cards " << cards << "\n";
  EXPECT_EQ(steps.failed, "") << "cards " << cards;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(started, runs::RunStart::started);
  // Every step was rung and moved on by its click: no step went unfound.
  for (std::uint64_t step = 1; step <= 8; ++step) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{step, recorder::answers::RunPhase::showing}), seen.end())
        << "step " << step << " never rung; cards " << cards;
    EXPECT_EQ(std::find(seen.begin(), seen.end(), Seen{step, recorder::answers::RunPhase::notFound}), seen.end())
        << "step " << step << " not found; cards " << cards;
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{0, recorder::answers::RunPhase::done}), seen.end()) << cards;
  // As the user went for OK the card rang it and lay off the buttons.
  EXPECT_TRUE(card_at(last_dialog_look, 7, "showing")) << last_dialog_look.dump();
  EXPECT_TRUE(ring_round(at(last_dialog_look, "ring"), places.settings_ok.control)) << last_dialog_look.dump();
  for (const Rect& button : {places.cancel, places.apply.control, places.settings_ok.control})
    EXPECT_FALSE(overlap(at(last_dialog_look, "cardBox"), button)) << last_dialog_look.dump();
  if (fixture) {
    EXPECT_TRUE(fixture->quit());
  }
}

TEST(GuidedRunEndToEnd, AGuideThroughDialogsRunsOnClicksAlone) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("GuidedRunEndToEnd.DialogRun", kStep, "guided-dialogs"), 0);
}

TEST(GuidedRunEndToEnd, ARowIsFoundAndTheRowPointedOutIsKept) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("GuidedRunEndToEnd.RowRun", kStep, "guided-rows"), 0);
}

TEST(GuidedRunEndToEnd, ARunFollowsWhatReallyHappens) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("GuidedRunEndToEnd.FollowRun", kStep, "guided-follow"), 0);
}

TEST(GuidedRunEndToEnd, ALibraryGuideRunsOnTheFixtureAndKeepsItsFix) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("GuidedRunEndToEnd.OneRun", kStep, "guided-run"), 0);
}

}  // namespace guided_run_e2e_test
