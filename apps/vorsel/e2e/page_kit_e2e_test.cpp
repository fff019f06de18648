// The page modules in real web views: a page that calls only through the
// bridge and the command modules, in the windows settings, library and
// update, behind the program's access check and its two dispatchers, with
// fake bodies for the owners that are not built.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "own_process.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/gtk/testing.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/access.hpp"
#include "recorder/capture/service.hpp"
#include "vorsel/context.hpp"
#include "vorsel/context_access.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/files/service.hpp"

using json::Value;

namespace page_kit_e2e_test {

using namespace platform::shell;

std::string bundle() {
  std::ifstream in(VORSEL_PAGE_KIT_BUNDLE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A privacy pane that tells its channel twelve moments at once.
struct FakeCapture : recorder::capture::Service {
  void send_pane_moment(recorder::dispatch::AppHandle, const std::string&, recorder::capture::Grant,
                        recorder::dispatch::Channel phases) override {
    for (int i = 0; i < 12; ++i) phases->send(Value("moment-" + std::to_string(i)));
  }
};

// Export keeps what was written and gives it back as the guide "written";
// any other guide is missing.
struct FakeFiles : vorsel::files::Service {
  std::mutex mutex;
  Bytes kept;
  recorder::dispatch::Outcome<Bytes, vorsel::files::ExportError> guide_file_bytes(recorder::dispatch::AppHandle,
                                                                                  vorsel::files::Library,
                                                                                  const std::string& id) override {
    std::lock_guard lock(mutex);
    if (id != "written") return vorsel::files::ExportError::noSuchGuide;
    return kept;
  }
  recorder::dispatch::Outcome<vorsel::files::ExportWritten, vorsel::files::ExportError> write_export_file(
      recorder::dispatch::AppHandle, Bytes bytes) override {
    std::lock_guard lock(mutex);
    kept = std::move(bytes);
    return vorsel::files::ExportWritten{"guide.qmf", kept.size()};
  }
};

// The program's check for every command, and the test's own "report" let by.
struct CheckWithReport : AccessCheck {
  explicit CheckWithReport(const vorsel::AppContext& context)
      : program(context.access.allowed, context.access.denied) {}
  std::optional<std::string> refuse(const Invoke& call) const override {
    if (call.command == "report") return std::nullopt;
    return program.refuse(call);
  }
  vorsel::AccessCheck program;
};

using Reports = std::map<std::string, Value>;

// Opens the three windows and answers what each page reported.
void run_pages(Reports& reports) {
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  if (std::string_view(VORSEL_PAGE_KIT_BUNDLE).empty()) GTEST_SKIP() << "the page is bundled with esbuild (npm ci)";
  const std::string script = bundle();
  ASSERT_FALSE(script.empty()) << VORSEL_PAGE_KIT_BUNDLE;

  FakeCapture capture;
  FakeFiles files;
  gtk::Options options;
  options.identifier = "io.quellmark.vorsel-e2e-page-kit";
  options.product_name = "Quellmark Vorsel";
  options.version = "1.5.1";
  options.pages = [&script](const std::string& path) -> std::optional<gtk::Page> {
    if (path == "/page_kit.js") return gtk::Page{"text/javascript", Bytes(script.begin(), script.end()), {}};
    if (path != "/settings.html" && path != "/library.html" && path != "/update.html") return std::nullopt;
    std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\" src=\"/page_kit.js\">"
        "</script></head><body></body></html>";
    return gtk::Page{"text/html", Bytes(html.begin(), html.end()), {}};
  };
  std::string error;
  auto made = gtk::make_shell(std::move(options), &error);
  ASSERT_TRUE(made) << error;
  ASSERT_TRUE(install(std::move(made)));
  ASSERT_TRUE(install_access_check(std::make_shared<CheckWithReport>(context)));
  struct Cleanup {
    ~Cleanup() {
      uninstall_access_check_for_tests();
      uninstall_for_tests();
    }
  } cleanup;
  Shell& shell = get();

  auto services = vorsel::dispatch::program_services();
  services.recorder.capture = &capture;
  services.app.files = &files;
  auto program = vorsel::dispatch::make_command_handler(shell, platform::process_runtime(), services);

  shell.set_command_handler([&](Invoke call, Responder responder) {
    if (call.command != "report") {
      program(std::move(call), std::move(responder));
      return;
    }
    Value found = std::get<Value>(call.payload);
    auto step = found.value("step", std::string());
    // The event goes out while the page is subscribed, and again once it
    // has dropped the subscription.
    if (!step.empty()) {
      EXPECT_TRUE(shell.emit_to("settings", "target://changed", Value{{"step", step}}));
    } else {
      reports[call.window] = std::move(found);
    }
    responder.resolve(Value());
  });

  for (const char* label : {"settings", "library", "update"}) {
    WindowSpec window_spec;
    window_spec.label = label;
    window_spec.title = std::string(label) + " window";
    window_spec.url = std::string(label) + ".html";
    window_spec.width = 480;
    window_spec.height = 360;
    ASSERT_TRUE(shell.create_window(window_spec));
    ASSERT_TRUE(shell.show(label));
  }
  ASSERT_TRUE(vorsel::e2e::pump_until([&] { return reports.size() == 3; })) << "reports from " << reports.size() << " windows";
  // The window titles as the shell holds them.
  for (const char* label : {"settings", "update"}) reports[label]["window"] = gtk::testing::window_title(shell, label);
}

TEST(PageKitEndToEnd, PagesCallThroughTheModules) {
  Reports reports;
  ASSERT_NO_FATAL_FAILURE(run_pages(reports));
  if (IsSkipped()) return;

  const Value& settings = reports["settings"];
  EXPECT_FALSE(settings.contains("failed")) << settings.dump();
  EXPECT_EQ(settings["permissions"], (Value{{"screenRecording", true}, {"accessibility", true}}));
  EXPECT_EQ(settings["notGranted"]["text"], "Command export_source not allowed by ACL");
  EXPECT_EQ(settings["notGranted"]["kind"], nullptr);
  EXPECT_EQ(settings["heard"], Value::parse(R"([{"step":"subscribed"}])"));
  Value moments = Value::array();
  for (int i = 0; i < 12; ++i) moments.push_back("moment-" + std::to_string(i));
  EXPECT_EQ(settings["moments"], moments);
  EXPECT_EQ(settings["opened"], nullptr);
  EXPECT_EQ(settings["title"], "Settings retitled");
  EXPECT_EQ(settings["window"], "Settings retitled");

  const Value& library = reports["library"];
  EXPECT_FALSE(library.contains("failed")) << library.dump();
  EXPECT_EQ(library["missing"]["text"], "noSuchGuide");
  EXPECT_EQ(library["missing"]["kind"], "noSuchGuide");
  EXPECT_EQ(library["notGranted"]["text"], "Command permission_state not allowed by ACL");
  EXPECT_EQ(library["notGranted"]["kind"], nullptr);
  EXPECT_EQ(library["roundTrip"], true) << library["back"].dump();

  // The update window may not retitle itself: only the document changes.
  EXPECT_EQ(reports["update"]["title"], "Update retitled");
  EXPECT_EQ(reports["update"]["window"], "update window");
}

// The JSON answer to a call whose body is raw bytes reaches the page as
// JSON: the shell's ipc responses keep their content type.
TEST(PageKitEndToEnd, ARawCallsJsonAnswerReachesThePageAsJson) {
  Reports reports;
  ASSERT_NO_FATAL_FAILURE(run_pages(reports));
  if (IsSkipped()) return;
  EXPECT_EQ(reports["library"]["written"], (Value{{"name", "guide.qmf"}, {"bytes", 256}}));
}

}  // namespace page_kit_e2e_test
