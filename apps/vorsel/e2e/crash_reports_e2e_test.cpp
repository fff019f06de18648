// Crash reports of the real program on the GTK shell and the X11 desktop,
// sent to a stand-in report service on loopback TLS named as the build's
// report address: a finished recording sends one usage report with its
// counts, a failed check in one of the program's tasks sends one fatal
// report of types and frames only, and once "Send crash reports" is
// switched off in Settings neither a second recording nor a second failure
// sends anything. The run is a process of its own (this program run again
// with one test), as a start is once per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "page_call.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/gtk/testing.hpp"
#include "platform/runtime.hpp"
#include "recorder/session/report/reports.hpp"
#include "report/stand_in_report_service.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/settings_sections.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"

using platform::shell::Shell;

namespace crash_reports_e2e_test {

using namespace std::chrono_literals;
using recorder::report::stand_in::ReportService;
using vorsel::e2e::PageCall;
using vorsel::e2e::Script;

constexpr const char* kStep = "VORSEL_CRASH_REPORTS_RUN";

bool mapped(Shell& shell, const std::string& label) {
  GtkWindow* window = platform::shell::gtk::testing::gtk_window_of(shell, label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk_window && gdk_window_is_viewable(gdk_window);
}

// A page script asked until it answers something other than null.
class PageRead {
 public:
  PageRead(std::string window, std::string script) : window_(std::move(window)), script_(std::move(script)) {}
  std::optional<std::string> read(Shell& shell) {
    if (!asking_ && !answer_) {
      asking_ = true;
      platform::shell::gtk::testing::evaluate(shell, window_, script_, [this](platform::Result<std::string> got) {
        asking_ = false;
        if (got && *got != "null") answer_ = *got;
      });
    }
    return answer_;
  }

 private:
  std::string window_, script_;
  bool asking_ = false;
  std::optional<std::string> answer_;
};

// The Settings page's switch, clicked once while it reads on; answers its
// state once it reads off.
constexpr const char* kSwitchOff = R"JS(
  const s = document.querySelector('[role=switch][aria-label="Send crash reports"]');
  if (!s) return null;
  if (s.getAttribute('aria-checked') === 'true') {
    if (!window.reportsClicked) { window.reportsClicked = true; s.click(); }
    return null;
  }
  return s.getAttribute('aria-checked');
)JS";

__attribute__((noinline)) int fourth_of(const std::vector<int>& v) { return v.at(3); }

// A recording from the Home page: started, a click, stopped from the bar,
// and review open.
void record_once(Script& script, Shell& shell, PageCall& start, PageCall& stop, const std::string& which) {
  script.then(which + ": the Home page starts a recording", [&] { return start.answered(shell); });
  script.then(which + ": the countdown is over", [] {
    g_usleep(500'000);
    return true;
  });
  script.then(which + ": a click on the screen while it records", [] {
    vorsel::e2e::xtest_click(300, 300);
    g_usleep(300'000);
    return true;
  });
  script.then(which + ": the bar stops the recording", [&] { return stop.answered(shell); });
  script.then(which + ": review opens", [&] { return mapped(shell, "main") && !mapped(shell, "overlay"); });
}

// What is wrong with a sent fatal report, or nothing.
std::string fatal_fault(const json::Value& event) {
  if (event["level"] != "fatal") return "level " + event["level"].dump();
  for (const char* gone : {"message", "extra", "user", "tags", "contexts", "breadcrumbs", "server_name"}) {
    if (event.contains(gone)) return std::string("it carries ") + gone;
  }
  const auto& values = event["exception"]["values"];
  if (values.size() != 1 || values[0] != json::Value({{"type", "panic"}, {"stacktrace", values[0]["stacktrace"]}}))
    return "exceptions " + values.dump();
  if (event.dump().find('/') != std::string::npos) return "a path in " + event.dump();
  const auto& frames = values[0]["stacktrace"]["frames"];
  for (const auto& f : frames) {
    for (const auto& [key, value] : f.items()) {
      if (key != "function" && key != "module" && key != "lineno" && key != "in_app") return "frame field " + key;
    }
  }
  for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
    if (!f->value("in_app", false)) continue;
    if ((*f)["module"] != "vorsel-app_e2e_tests") return "in-app module " + (*f)["module"].dump();
    return f->value("function", "").find("fourth_of") == std::string::npos ? "thrown in " + f->dump() : "";
  }
  return "no in-app frame in " + frames.dump();
}

TEST(CrashReportsEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of CrashReportsEndToEnd.ARecordingAndAPanicAreReportedUntilSwitchedOff";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
  recorder::report::stand_in::TrustedCa trust(config.parent_path());
  ReportService service(trust.ca);
  // The build's report address, as a maker's build would name it.
  recorder::report::set_dsn_for_tests(service.dsn());

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  PageCall start("home", "start_session");
  PageCall stop("overlay", "stop_session");
  PageCall discard("main", "discard_session");
  PageCall start_again("home", "start_session");
  PageCall stop_again("overlay", "stop_session");
  PageRead switch_off("settings", kSwitchOff);
  std::vector<testkit::tls::Request> before_off;
  std::chrono::steady_clock::time_point quiet_from;

  Script script;
  script.then("set-up made the panels and the review window", [&] {
    return shell.has_window("home") && shell.has_window("overlay") && shell.has_window("main");
  });
  record_once(script, shell, start, stop, "first");
  script.then("the finished recording is reported", [&] { return service.posts().size() >= 1; });
  script.then("a task of the program fails a check", [&] {
    platform::process_runtime().spawn([] { (void)fourth_of({}); });
    return true;
  });
  script.then("the failure is reported", [&] { return service.posts().size() >= 2; });
  script.then("Settings opens at General", [&] {
    vorsel::settings_service().open_settings_at({&shell}, "general");
    return true;
  });
  script.then("\"Send crash reports\" is switched off", [&] {
    const auto state = switch_off.read(shell);
    return state && *state == "\"false\"";
  });
  script.then("the setting is stored", [&] {
    auto stored = json::parse_tree(vorsel::e2e::file_text(config / "io.quellmark.vorsel" / "preferences.json"));
    if (!stored.ok() || stored->value("reportsOff", false) != true) return false;
    before_off = service.posts();
    return true;
  });
  script.then("review lets the first recording go", [&] { return discard.answered(shell); });
  record_once(script, shell, start_again, stop_again, "second");
  script.then("a task of the program fails again", [&] {
    platform::process_runtime().spawn([] { (void)fourth_of({}); });
    quiet_from = std::chrono::steady_clock::now();
    return true;
  });
  script.then("the service hears nothing for 3 s", [&] { return std::chrono::steady_clock::now() - quiet_from > 3s; });
  script.start(shell, 150s);

  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "") << "start " << (start.answered(shell) ? start.result() : "none") << ", again "
                               << (start_again.answered(shell) ? start_again.result() : "none");
  EXPECT_EQ(code, 0);

  const auto posts = service.posts();
  ASSERT_EQ(before_off.size(), 2u);
  EXPECT_EQ(posts.size(), 2u) << "sent while switched off: " << ReportService::event_of(posts.back()).dump();

  // The finished recording: its counts and its identification, nothing else.
  auto usage = ReportService::event_of(posts[0]);
  EXPECT_EQ(posts[0].target, "/api/42/envelope/");
  const auto extra = usage["extra"];
  std::vector<std::string> fields;
  for (const auto& [key, value] : extra.items()) {
    fields.push_back(key);
    EXPECT_TRUE(value.is_number_unsigned()) << key;
  }
  std::vector<std::string> counts = {"steps", "seconds", "dropped", "dropped_behind", "dropped_no_screenshot",
                                     "dropped_not_redacted", "dropped_redaction_behind", "dropped_not_saved",
                                     "dropped_after_stop", "dropped_not_allowed", "dropped_as_administrator"};
  if (extra.contains("text_on_card")) counts.push_back("text_on_card");
  std::sort(counts.begin(), counts.end());
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(fields, counts) << usage.dump();
  for (const char* key : {"event_id", "timestamp", "extra"}) usage.erase(key);
  EXPECT_EQ(usage, json::Value::parse(R"({"platform":"native","level":"info","message":"usage.recording_finished",
      "release":"quellmark-vorsel@1.5.1","environment":"production",
      "sdk":{"name":"quellmark-vorsel.report","version":"1.5.1"}})"));

  // The failure: its type and its reduced frames.
  EXPECT_EQ(fatal_fault(ReportService::event_of(posts[1])), "");
}

TEST(CrashReportsEndToEnd, ARecordingAndAPanicAreReportedUntilSwitchedOff) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("CrashReportsEndToEnd.OneRun", kStep, "crash-reports"), 0);
}

}  // namespace crash_reports_e2e_test
