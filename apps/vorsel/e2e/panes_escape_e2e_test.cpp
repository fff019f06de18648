// The real program on the GTK shell and the X11 desktop: the Settings page
// asks for a privacy pane through the recorder command module and is
// answered, its channel hears the pane opened after the answer, and its
// reset of the permissions is refused with "failed". Then, while a recording runs, a
// pane asked for hears "ended" on its channel, and the pane card's claim on
// Escape is taken; the desktop's key binder will not grab a key without
// modifiers, so the recording's own input hook hears the Escape pressed
// through XTest and hands it to the holder, whose dismissal gives the
// claim back. Escape stays free for every other program all along. The run
// is a process of its own, as a start is once per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/parse.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/settings/store.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/context.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

using platform::shell::Shell;
namespace hooks = recorder::capture::hooks;

namespace panes_escape_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_PANES_RUN";

// The Settings page notes every channel message it is sent, whatever its
// channel, in a list of its own. Each transport installed in the page, its
// own and the probe's, hears what the shell sends as well.
constexpr const char* kNoteChannels = R"JS(
(function () {
  if (!location.pathname.endsWith('settings.html')) return;
  const note = function (kind, name, id, json) {
    if (kind !== 'channel') return;
    const heard = JSON.parse(sessionStorage.getItem('heardOnChannels') || '[]');
    heard.push([id, JSON.parse(json)]);
    sessionStorage.setItem('heardOnChannels', JSON.stringify(heard));
  };
  const receivers = [];
  const receive = function (kind, name, id, json) {
    note(kind, name, id, json);
    for (const r of receivers) {
      try { r(kind, name, id, json); } catch (e) { console.error(e); }
    }
  };
  const define = Object.defineProperty;
  define(globalThis, '__quellmarkTransport', { value: Object.freeze({ receive }), enumerable: false });
  Object.defineProperty = function (target, key, descriptor) {
    if (target === globalThis && key === '__quellmarkTransport' && descriptor && descriptor.value) {
      receivers.push(descriptor.value.receive);
      return target;
    }
    return define(target, key, descriptor);
  };
})();
)JS";

// What a page script gave as JSON.stringify(…), read back as JSON.
std::optional<json::Value> stringified(const platform::Result<std::string>& got) {
  if (!got) return std::nullopt;
  auto outer = json::parse_tree(*got);
  if (!outer.ok() || !outer->is_string()) return std::nullopt;
  auto inner = json::parse_tree(outer->get<std::string>());
  if (!inner.ok()) return std::nullopt;
  return *inner;
}

// The probe the Settings page is given besides its own code: it calls the
// recorder command module, which makes the pane's channel itself.
std::string pane_probe() {
  std::ifstream in(VORSEL_PANE_PROBE_BUNDLE, std::ios::binary);
  const std::string bundle{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return "if (location.pathname.endsWith('settings.html')) {\n" + bundle + "\n}";
}

// A pane asked for by the probe: started once the page is the Settings
// page, then read until the call answered and `wanted` moments came.
class ModulePane {
 public:
  bool started(Shell& shell) {
    if (!asking_ && !started_) {
      asking_ = true;
      platform::shell::gtk::testing::evaluate(
          shell, "settings",
          "const probe = globalThis.__paneProbe;"
          " if (document.readyState !== 'complete' || !probe) return false;"
          " probe.open('screenRecording'); return true;",
          [this](platform::Result<std::string> r) {
            asking_ = false;
            started_ = r && *r == "true";
          });
    }
    return started_;
  }
  bool heard(Shell& shell, std::size_t wanted) {
    if (!asking_) {
      asking_ = true;
      platform::shell::gtk::testing::evaluate(
          shell, "settings", "return JSON.stringify(globalThis.__paneProbe.heard());",
          [this](platform::Result<std::string> got) {
            asking_ = false;
            if (auto heard = stringified(got)) heard_ = *heard;
          });
    }
    return heard_.is_object() && !heard_["answer"].is_null() && heard_["moments"].size() >= wanted;
  }
  // {"answer": {"answered": …} or {"refused": …}, "moments": […]}
  const json::Value& what() const { return heard_; }

 private:
  bool asking_ = false;
  bool started_ = false;
  json::Value heard_;
};

// Asks for a grant's pane as the page's command module does: the channel
// travels as its id, named among the call's channels.
class PaneRequest {
 public:
  explicit PaneRequest(int channel) : channel_(channel) {}
  bool answered(Shell& shell) {
    if (!asked_) {
      asked_ = true;
      const std::string id = std::to_string(channel_);
      platform::shell::gtk::testing::evaluate(
          shell, "settings",
          "if (document.readyState !== 'complete' || location.protocol !== 'qmapp:') return null;"
          " const reply = await webkit.messageHandlers.quellmark.postMessage({ op: 'invoke', name: "
          "'open_privacy_pane', json: JSON.stringify({ grant: 'screenRecording', phases: " + id +
              " }), channels: [" + id + "] });"
              " return reply.ok ? 'answered ' + reply.json : 'refused ' + reply.json;",
          [this](platform::Result<std::string> answer) {
            if (answer && *answer != "null") {
              result_ = *answer;
            } else {
              asked_ = false;
            }
          });
    }
    return result_.has_value();
  }
  const std::string& result() const { return *result_; }

 private:
  int channel_;
  bool asked_ = false;
  std::optional<std::string> result_;
};

// What the Settings page heard on one channel, as JSON, once read.
class Heard {
 public:
  explicit Heard(int channel) : channel_(channel) {}
  // Reads again until `wanted` moments came.
  bool at_least(Shell& shell, std::size_t wanted) {
    if (moments_.size() >= wanted) return true;
    if (!reading_) {
      reading_ = true;
      platform::shell::gtk::testing::evaluate(
          shell, "settings",
          "const heard = JSON.parse(sessionStorage.getItem('heardOnChannels') || '[]');"
          " return JSON.stringify(heard.filter(m => m[0] === " + std::to_string(channel_) + ").map(m => m[1]));",
          [this](platform::Result<std::string> got) {
            reading_ = false;
            auto list = stringified(got);
            if (!list) return;
            moments_.clear();
            for (const auto& m : *list) moments_.push_back(m.is_string() ? m.get<std::string>() : m.dump());
          });
    }
    return moments_.size() >= wanted;
  }
  const std::vector<std::string>& moments() const { return moments_; }

 private:
  int channel_;
  bool reading_ = false;
  std::vector<std::string> moments_;
};

// A page call's answer comes back as a JSON string.
std::string text_of(const std::string& result) {
  auto tree = json::parse_tree(result);
  return tree.ok() && tree->is_string() ? tree->get<std::string>() : result;
}

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void xtest_key(KeySym keysym, bool down) {
  Display* display = x_display();
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, 0);
  XSync(display, False);
}

// Whether another client can still grab Escape alone: no one holds it.
bool escape_is_free_for_other_programs() {
  Display* other = XOpenDisplay(nullptr);
  if (!other) return false;
  static bool refused;
  refused = false;
  auto previous = XSetErrorHandler(+[](Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) refused = true;
    return 0;
  });
  const KeyCode escape = XKeysymToKeycode(other, XK_Escape);
  const Window root = DefaultRootWindow(other);
  XGrabKey(other, escape, 0, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  XUngrabKey(other, escape, 0, root);
  XSync(other, False);
  XSetErrorHandler(previous);
  XCloseDisplay(other);
  return !refused;
}

using vorsel::e2e::PageCall;
using vorsel::e2e::Script;

// The run itself; skipped when run alone.
TEST(PanesEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of PanesEndToEnd.PanesResetAndTheEscapeClaimInTheRealProgram";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  shell.add_init_script(kNoteChannels);
  shell.add_init_script(pane_probe());
  // The recording hears the keyboard only with shortcut steps on.
  (void)recorder::settings::set_shortcut_steps_preference(vorsel::kIdentifier, true);

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const recorder::dispatch::AppHandle app{&shell};

  Script script;
  ModulePane idle_pane;
  PageCall reset("settings", "reset_permissions");
  PageCall start("home", "start_session");
  PaneRequest recording_pane(72);
  Heard recording_heard(72);
  PageCall stop("overlay", "stop_session");
  bool wanted_hook = false;
  bool free_while_claimed = false;
  std::optional<std::chrono::steady_clock::time_point> claimed_at;

  script.then("set-up made the windows", [&] {
    return shell.has_window("settings") && shell.has_window("home") && shell.has_window("overlay");
  });
  script.then("the user opens Settings", [&] {
    (void)shell.show("settings");
    auto visible = shell.is_visible("settings");
    return visible && *visible;
  });
  script.then("the Settings page asks for the screen-recording pane", [&] { return idle_pane.started(shell); });
  script.then("the call answers and the channel hears the pane opened", [&] { return idle_pane.heard(shell, 1); });
  script.then("the Settings page resets the permissions", [&] { return reset.answered(shell); });
  script.then("the Home page asks for a start", [&] {
    (void)start.answered(shell);
    return true;
  });
  script.then("the start answers and the hook runs", [&] { return start.answered(shell) && hooks::click_hook_running(); });
  script.then("a pane asked for while recording", [&] { return recording_pane.answered(shell); });
  script.then("its channel hears a moment", [&] { return recording_heard.at_least(shell, 1); });
  script.then("the pane card's claim on Escape is taken", [&] {
    hooks::claim_single_key_shortcut(app, hooks::EscapeOwner::paneCard, true);
    wanted_hook = hooks::single_key_shortcut_wants_hook();
    free_while_claimed = escape_is_free_for_other_programs();
    claimed_at = std::chrono::steady_clock::now();
    return true;
  });
  script.then("the claim holds", [&] {
    if (hooks::single_key_shortcut_owner() != hooks::EscapeOwner::paneCard) {
      // Something else let it go (a release started before the claim).
      hooks::claim_single_key_shortcut(app, hooks::EscapeOwner::paneCard, true);
      claimed_at = std::chrono::steady_clock::now();
      return false;
    }
    return std::chrono::steady_clock::now() - *claimed_at > 500ms;
  });
  script.then("Escape is pressed and let go", [&] {
    xtest_key(XK_Escape, true);
    g_usleep(50'000);
    xtest_key(XK_Escape, false);
    return true;
  });
  script.then("the holder dismissed the card and its claim went back",
              [&] { return hooks::single_key_shortcut_owner() == hooks::EscapeOwner::nobody; });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "") << "pane " << idle_pane.what().dump() << ", start "
                               << (start.answered(shell) ? start.result() : "none");
  EXPECT_EQ(code, 0);

  EXPECT_EQ(idle_pane.what()["answer"], json::Value({{"answered", nullptr}}));
  EXPECT_EQ(idle_pane.what()["moments"], json::Value::parse(R"(["opened"])"));
  EXPECT_EQ(text_of(reset.result()), "refused \"failed\"");
  EXPECT_EQ(text_of(recording_pane.result()), "answered null");
  EXPECT_EQ(recording_heard.moments(), std::vector<std::string>{"ended"});
  EXPECT_TRUE(wanted_hook) << "the shell took Escape itself";
  EXPECT_TRUE(free_while_claimed) << "Escape was grabbed from every program";
}

TEST(PanesEndToEnd, PanesResetAndTheEscapeClaimInTheRealProgram) {
  if (std::getenv(kStep)) GTEST_SKIP();
  if (std::string_view(VORSEL_PANE_PROBE_BUNDLE).empty()) GTEST_SKIP() << "the probe is bundled with esbuild (npm ci)";
  EXPECT_EQ(vorsel::e2e::run_x11_program("PanesEndToEnd.OneRun", kStep, "panes"), 0);
}

}  // namespace panes_escape_e2e_test
