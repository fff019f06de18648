// A guided run's overlay in the real program on the GTK shell and the X11
// desktop, under a window manager and without a compositor: with a
// scripted source parked, start_run opens the borderless, kept-above
// run-card window over the display; its page shows the card and the ring
// round the fixture app's button; the window takes presses on the card and
// the dock from the moment they are drawn and on nothing else (its input
// and drawn regions are read back from the X server, the pointer nowhere
// near), so a click beside the card opens the fixture's menu and a pixel
// away from the ring is the fixture's own; an Escape pauses the run, and
// the card and the dock say so, the dock drawn where the page has it; a
// press the moment the pointer reaches the card is the card's, and one the
// moment it reaches Next reaches the run and leaves the fixture in front,
// the window never being one to focus; the pointer over the dock gives the
// hover class the page draws; two Escapes, heard by the run's own keyboard
// hook, end the run. The run is a process of its own, as a start is once
// per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "json/parse.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/session/runs/frame.hpp"
#include "recorder/session/runs/pending.hpp"
#include "recorder/storage/system/guide_pictures.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include "xtest.hpp"

namespace run_overlay_e2e_test {

using namespace std::chrono_literals;
namespace runs = recorder::runs;
using platform::desktop::Rect;

constexpr const char* kStep = "VORSEL_RUN_OVERLAY_RUN";
constexpr unsigned kFixtureBlue = 0x3366CC;

// What the scripted run heard, read by the test's steps on the main loop.
struct Heard {
  std::mutex mutex;
  std::vector<runs::CardPress> presses;
  bool inputs = false;
  std::vector<runs::CardPress> copy() {
    std::lock_guard lock(mutex);
    return presses;
  }
};

// One step in the fixture app: ring its button until the user stops.
class RingTheButton final : public runs::RunFollower {
 public:
  RingTheButton(runs::RunContext context, Rect button, std::shared_ptr<Heard> heard)
      : context_(context), button_(button), heard_(std::move(heard)) {}
  void take_inputs(runs::RunInputs inputs) override {
    std::lock_guard lock(heard_->mutex);
    heard_->inputs = inputs.clicks.valid();
  }
  void apply(runs::CardPress press) override {
    {
      std::lock_guard lock(heard_->mutex);
      heard_->presses.push_back(press);
    }
    if (press == runs::CardPress::stop) stopped_ = true;
    if (press == runs::CardPress::escape) paused_ = !paused_;
  }
  void pass() override {
    recorder::answers::RunCard card;
    card.phase = recorder::answers::RunPhase::showing;
    card.guide = "Fixture tour";
    card.step = 1;
    card.steps = 1;
    card.title = "Press Dialog later";
    card.description = "The button opens a dialog after a while.";
    card.app = "Quellmark Fixture";
    card.paused = paused_;
    card.target = recorder::records::Rect{double(button_.x), double(button_.y), double(button_.width),
                                          double(button_.height)};
    card.area = runs::card_area_of(runs::list_displays().front());
    const bool changed = runs::current_run_card() != card;
    runs::publish_run_card(context_.app, context_.generation, card);
    if (changed) runs::post_keep_run_overlay_on_top(context_.app, context_.generation);
  }
  bool finished() const override { return stopped_; }
  std::optional<runs::RunDone> done() const override { return std::nullopt; }

 private:
  runs::RunContext context_;
  Rect button_;
  std::shared_ptr<Heard> heard_;
  bool stopped_ = false;
  bool paused_ = false;
};

class FixtureTour final : public runs::RunSource {
 public:
  FixtureTour(Rect button, std::shared_ptr<Heard> heard) : button_(button), heard_(std::move(heard)) {}
  std::string guide_title() const override { return "Fixture tour"; }
  runs::OpenedRun open(runs::RunContext context) && override {
    return std::unique_ptr<runs::RunFollower>(std::make_unique<RingTheButton>(context, button_, heard_));
  }

 private:
  Rect button_;
  std::shared_ptr<Heard> heard_;
};

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void xtest_move(int x, int y) {
  XTestFakeMotionEvent(x_display(), -1, x, y, 0);
  XSync(x_display(), False);
}
void xtest_button(bool down) {
  XTestFakeButtonEvent(x_display(), 1, down ? True : False, 0);
  XSync(x_display(), False);
}
void xtest_escape() { vorsel::e2e::xtest_key(XK_Escape); }
// Moved there and pressed in one go: no pass of the run's pointer loop
// comes between.
void press_on_arrival(int x, int y) {
  xtest_move(x, y);
  xtest_button(true);
  g_usleep(60'000);
  xtest_button(false);
}

// The window's shape of `kind` (ShapeInput or ShapeBounding) as rectangles.
std::vector<XRectangle> shape_of(unsigned long window, int kind) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(x_display(), window, kind, &count, &ordering);
  std::vector<XRectangle> out(rects, rects + (rects ? count : 0));
  if (rects) XFree(rects);
  return out;
}
bool covers(const std::vector<XRectangle>& shape, int x, int y) {
  for (const auto& r : shape) {
    if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return true;
  }
  return false;
}

std::string rects_text(const std::vector<XRectangle>& shape) {
  std::string out;
  for (const auto& r : shape)
    out += "[" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height) + "]";
  return out.empty() ? "none" : out;
}

// Whether the window manager keeps `window` above the others.
bool kept_above(unsigned long window) {
  Display* display = x_display();
  Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) == Success &&
      data) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < n; ++i) found = found || atoms[i] == above;
    XFree(data);
  }
  return found;
}

// A script's answer in the run card's page, read again until `done`.
class PageRead {
 public:
  PageRead(std::string script) : script_(std::move(script)) {}
  bool until(platform::shell::Shell& shell, const std::function<bool(const json::Value&)>& done) {
    if (value_ && done(*value_)) return true;
    if (!asking_) {
      asking_ = true;
      platform::shell::gtk::testing::evaluate(shell, runs::kRunCardWindow, script_, [this](platform::Result<std::string> r) {
        asking_ = false;
        if (!r) return;
        auto tree = json::parse_tree(*r);
        if (tree.ok()) value_ = *tree;
      });
    }
    return false;
  }
  const json::Value& value() const { return *value_; }
  bool has() const { return value_.has_value(); }
  // Reads the page afresh at the next `until`: the answer kept may be one
  // the page has since laid out anew.
  void again() { value_.reset(); }

 private:
  std::string script_;
  bool asking_ = false;
  std::optional<json::Value> value_;
};

// The page as the user sees it: the card's text and rectangle, the ring,
// the dock's Next button, and how many elements show the hover class.
constexpr const char* kLook = R"JS(
  const host = [...document.body.children].find(e => e.shadowRoot);
  if (!host) return null;
  const root = host.shadowRoot;
  const card = root.querySelector('[data-testid=card]');
  const ring = root.querySelector('.qm-ring');
  const next = [...root.querySelectorAll('.qm-dock button')].find(b => b.textContent === 'Next');
  const dock = root.querySelector('[data-testid=dock]');
  const box = e => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
  return { text: card ? card.textContent : '', folded: card ? card.classList.contains('qm-folded') : true,
           card: card ? box(card) : null, ring: ring && !ring.hidden ? box(ring) : null,
           next: next ? box(next) : null, hovered: root.querySelectorAll('.qm-hover').length,
           dock: dock ? box(dock) : null, dockText: dock ? dock.textContent : '' };
)JS";

// Counts the presses the card's page hears, from now on.
constexpr const char* kProbe = R"JS(
  const host = [...document.body.children].find(e => e.shadowRoot);
  const card = host && host.shadowRoot.querySelector('[data-testid=card]');
  if (!card) return false;
  if (window.__qmCardPresses === undefined) {
    window.__qmCardPresses = 0;
    card.addEventListener('mousedown', () => { window.__qmCardPresses += 1; });
  }
  return true;
)JS";
constexpr const char* kProbed = "return window.__qmCardPresses ?? null;";

// The run itself; skipped when run alone.
TEST(RunOverlayEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of RunOverlayEndToEnd.TheOverlayRingsTheFixturesButtonAndLetsClicksThrough";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  platform::shell::Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const recorder::dispatch::AppHandle app{&shell};

  std::unique_ptr<e2e::desktop::Fixture> fixture;
  platform::desktop::WindowId main_window = 0;
  std::optional<platform::desktop::WindowId> front_after_next;
  std::optional<Rect> button, menu_button;
  Rect area{};
  auto heard = std::make_shared<Heard>();
  std::optional<recorder::runs::RunStart> started;
  unsigned long overlay = 0;
  PageRead look(kLook), hovered(kLook), paused(kLook);
  std::vector<XRectangle> drawn_paused;
  std::vector<XRectangle> input_away, drawn_away, input_over;
  PageRead probe(kProbe), probed(kProbed);
  int next_x = 0, next_y = 0;
  std::optional<unsigned> beside_ring;
  bool above = false;
  int card_x = 0, card_y = 0;

  // The card and Next take presses; the fixture's buttons beside and under
  // the ring do not.
  const auto takes_only_the_card_and_dock = [&](const std::vector<XRectangle>& input) {
    return covers(input, card_x, card_y) && covers(input, next_x, next_y) &&
           !covers(input, menu_button->x + menu_button->width / 2, menu_button->y + menu_button->height / 2) &&
           !covers(input, button->x + button->width / 2, button->y + button->height / 2) &&
           !covers(input, area.x + 100, area.y + area.height - 20);
  };

  vorsel::e2e::Script script;
  script.then("the program is set up", [&] { return shell.has_window("overlay"); });
  // The start presents the Home panel a moment after the loop is up; coming
  // up later it would take the focus from the fixture after the presses.
  script.then("the start has shown the Home panel", [&] { return vorsel::e2e::window_shown(shell, "home"); });
  script.then("the fixture app is started", [&] {
    fixture = e2e::desktop::Fixture::start();
    return fixture != nullptr;
  });
  script.then("its main window is mapped", [&] {
    const auto main = fixture->window("main", 20ms);
    auto client = main ? e2e::desktop::client_area(main) : std::nullopt;
    if (!client) return false;
    main_window = main;
    area = client->area;
    if (vorsel::e2e::screen_pixel(area.x + 100, area.y + area.height - 20) != kFixtureBlue) return false;
    button = fixture->where("dialog-later");
    menu_button = fixture->where("menu-button");
    return button && menu_button;
  });
  script.then("a run is parked and start_run is called", [&] {
    recorder::runs::pending_run_slot().put(std::make_unique<FixtureTour>(*button, heard));
    started = runs::run_service().start_run(app);
    return true;
  });
  script.then("the run-card window shows", [&] {
    auto visible = shell.is_visible(runs::kRunCardWindow);
    auto native = shell.native_window(runs::kRunCardWindow);
    if (!visible || !*visible || !native || *native == 0) return false;
    overlay = *native;
    return true;
  });
  script.then("its page shows the card and the ring", [&] {
    return look.until(shell, [](const json::Value& v) {
      // Placed below the ring, its opening over.
      return v.is_object() && !v["folded"].get<bool>() &&
             v["text"].get<std::string>().find("Press Dialog later") != std::string::npos && !v["ring"].is_null() &&
             !v["next"].is_null() && !v["card"].is_null() && v["card"][1].get<double>() > v["ring"][1].get<double>() &&
             v["next"][1].get<double>() > 200;
    });
  });
  script.then("the window is kept above, drawn only round the ring and the card, and takes presses only there", [&] {
    // The pointer lies nowhere near the card.
    xtest_move(menu_button->x + menu_button->width / 2, menu_button->y + menu_button->height / 2);
    g_usleep(150'000);
    above = kept_above(overlay);
    input_away = shape_of(overlay, ShapeInput);
    drawn_away = shape_of(overlay, ShapeBounding);
    const auto& card = look.value()["card"];
    card_x = int(card[0].get<double>() + card[2].get<double>() / 2);
    card_y = int(card[1].get<double>() + 20);
    const auto& next = look.value()["next"];
    next_x = int(next[0].get<double>() + next[2].get<double>() / 2);
    next_y = int(next[1].get<double>() + next[3].get<double>() / 2);
    return takes_only_the_card_and_dock(input_away) && covers(drawn_away, card_x, card_y) &&
           !covers(drawn_away, button->x + button->width / 2, button->y + button->height / 2);
  });
  script.then("a pixel away from the ring is the fixture's own", [&] {
    beside_ring = vorsel::e2e::screen_pixel(area.x + 100, area.y + area.height - 20);
    return beside_ring == kFixtureBlue;
  });
  script.then("a click beside the card opens the fixture's menu", [&] {
    xtest_button(true);
    g_usleep(60'000);
    xtest_button(false);
    return true;
  });
  script.then("the fixture shows its menu", [&] { return fixture->next_window("menu", 20ms) != 0; });
  script.then("Escape closes the menu", [&] {
    Display* display = x_display();
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), True, 0);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), False, 0);
    XSync(display, False);
    return true;
  });
  script.then("the Escape that closed it reached the run as a pause", [&] {
    return heard->copy() == std::vector<runs::CardPress>{runs::CardPress::escape};
  });
  script.then("the pause is drawn: the card and the dock say so, the dock drawn where the page has it", [&] {
    if (!paused.until(shell, [](const json::Value& v) {
          return v.is_object() && v["text"].get<std::string>().find("Paused") != std::string::npos &&
                 v["dockText"].get<std::string>().find("Paused") != std::string::npos && v["dock"].is_array();
        }))
      return false;
    // Drawn over the dock's whole width and nowhere beside it on its row.
    const auto& dock = paused.value()["dock"];
    const int left = int(dock[0].get<double>()), right = int(dock[0].get<double>() + dock[2].get<double>());
    const int row = int(dock[1].get<double>() + dock[3].get<double>() / 2);
    drawn_paused = shape_of(overlay, ShapeBounding);
    if (covers(drawn_paused, left + 2, row) && covers(drawn_paused, right - 2, row) &&
        !covers(drawn_paused, left - 4, row) && !covers(drawn_paused, right + 4, row))
      return true;
    paused.again();
    return false;
  });
  script.then("the fixture is in front", [&] {
    if (platform::desktop::get().foreground_window() == main_window) return true;
    // The Home panel may have come up over it since; its own colour.
    xtest_move(area.x + 100, area.y + area.height - 20);
    xtest_button(true);
    g_usleep(60'000);
    xtest_button(false);
    return false;
  });
  script.then("the card counts the presses its page hears", [&] {
    return probe.until(shell, [](const json::Value& v) { return v.is_boolean() && v.get<bool>(); });
  });
  script.then("a press the moment the pointer reaches the card", [&] {
    press_on_arrival(card_x, card_y);
    return true;
  });
  script.then("is the card's", [&] {
    return probed.until(shell, [](const json::Value& v) { return v.is_number() && v.get<int>() >= 1; });
  });
  script.then("a press the moment the pointer reaches Next", [&] {
    press_on_arrival(next_x, next_y);
    return true;
  });
  script.then("reaches the run", [&] {
    const auto presses = heard->copy();
    if (presses.size() != 2 || presses[1] != runs::CardPress::next) return false;
    front_after_next = platform::desktop::get().foreground_window();
    return true;
  });
  script.then("the pointer over the dock hovers", [&] {
    return hovered.until(shell, [](const json::Value& v) { return v.is_object() && v["hovered"].get<int>() > 0; });
  });
  script.then("the window still takes presses only on the card and the dock", [&] {
    input_over = shape_of(overlay, ShapeInput);
    return takes_only_the_card_and_dock(input_over);
  });
  script.then("two Escapes", [&] {
    // A pair begun by the earlier Escape is long over.
    g_usleep(1'600'000);
    xtest_escape();
    g_usleep(200'000);
    xtest_escape();
    return true;
  });
  script.then("the run ends and its window hides", [&] {
    auto visible = shell.is_visible(runs::kRunCardWindow);
    return !runs::current_run_card() && visible && !*visible;
  });
  script.start(shell, 90s);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "") << "presses " << heard->copy().size() << ", page "
                               << (look.has() ? look.value().dump() : "unread") << ", card presses "
                               << (probed.has() ? probed.value().dump() : "unread") << ", input shape " << input_away.size()
                               << ", drawn shape " << drawn_away.size() << ", paused page "
                               << (paused.has() ? paused.value().dump() : "unread") << ", drawn when paused "
                               << rects_text(drawn_paused) << ", beside the ring " << std::hex
                               << beside_ring.value_or(0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(started, recorder::runs::RunStart::started);
  EXPECT_TRUE(above);
  EXPECT_EQ(front_after_next, main_window) << "the press on the dock took the fixture out of front";
  EXPECT_TRUE(heard->inputs);
  EXPECT_EQ(heard->copy(), (std::vector<runs::CardPress>{runs::CardPress::escape, runs::CardPress::next,
                                                          runs::CardPress::escape, runs::CardPress::stop}));
  if (fixture) {
    EXPECT_TRUE(fixture->quit());
  }
}

TEST(RunOverlayEndToEnd, TheOverlayRingsTheFixturesButtonAndLetsClicksThrough) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("RunOverlayEndToEnd.OneRun", kStep, "run-overlay"), 0);
}

}  // namespace run_overlay_e2e_test
