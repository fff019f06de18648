// The process's crash reports against a stand-in service: the switch and
// the one client over a process's life, usage events, and panics from a
// runtime task, a command body and std::terminate. The client starts once
// per process, so each story runs in a process of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime.hpp"
#include "platform/system/system.hpp"
#include "platform/threads.hpp"
#include "recorder/program/command.hpp"
#include "recorder/session/report/reports.hpp"
#include "recorder/settings/store.hpp"
#include "stand_in_report_service.hpp"
#include "testkit/testkit.hpp"

namespace recorder::report {
namespace reports_test {

using namespace std::chrono_literals;
using stand_in::ReportService;

constexpr const char* kId = "io.quellmark.vorsel";

// A failed check in the story's own process ends it, naming the check.
#define STORY_CHECK(condition)                                                              \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);          \
      std::fflush(stderr);                                                                  \
      std::_Exit(1);                                                                        \
    }                                                                                       \
  } while (false)

// The story's world: preferences in a folder of its own, a trusted
// stand-in service, and the build's address pointed at it.
struct World {
  World() {
    auto owned = std::make_unique<platform::system::MemorySystem>();
    owned->roaming_home = folder.str();
    platform::system::uninstall_for_tests();
    (void)platform::system::install(std::move(owned));
    settings::reset_preference_store_for_tests();
    set_dsn_for_tests(service.dsn());
  }
  testkit::TempFolder folder;
  stand_in::TrustedCa trust{folder.path()};
  ReportService service{trust.ca};
};

void in_own_process(const std::function<void()>& story) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        story();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

json::Ordered steps(std::uint64_t n) { return json::Ordered{{"steps", n}}; }

// Every text of the event, keys and values, in one list.
void texts_of(const json::Value& v, std::vector<std::string>& out) {
  if (v.is_string()) out.push_back(v.get<std::string>());
  if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      out.push_back(key);
      texts_of(value, out);
    }
  }
  if (v.is_array()) {
    for (const auto& value : v) texts_of(value, out);
  }
}

// What is wrong with a sent panic, or nothing: one exception of type
// "panic" without a value, level "fatal", no path anywhere, frames of a
// function, a module, a line and the in-app flag only, and the in-app frame
// nearest the throw in the test program's own `fourth_of`.
std::string panic_fault(const json::Value& event) {
  if (event["level"] != "fatal") return "level " + event["level"].dump();
  if (event.contains("message") || event.contains("extra")) return "a message or extra data";
  const auto& values = event["exception"]["values"];
  if (values.size() != 1 || values[0]["type"] != "panic") return "exceptions " + values.dump();
  if (values[0].contains("value") || values[0].contains("mechanism")) return "a value or mechanism";
  std::vector<std::string> texts;
  texts_of(event, texts);
  for (const auto& t : texts) {
    if (t.find('/') != std::string::npos) return "a path: " + t;
  }
  const auto& frames = values[0]["stacktrace"]["frames"];
  if (frames.empty()) return "no frames";
  for (const auto& f : frames) {
    for (const auto& [key, value] : f.items()) {
      if (key != "function" && key != "module" && key != "lineno" && key != "in_app") return "frame field " + key;
    }
  }
  for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
    if (!f->value("in_app", false)) continue;
    if ((*f)["module"] != "recorder-core_tests") return "in-app module " + (*f)["module"].dump();
    if (f->value("function", "").find("fourth_of") == std::string::npos) return "thrown in " + f->dump();
    return {};
  }
  return "no in-app frame in " + frames.dump();
}

__attribute__((noinline)) int fourth_of(const std::vector<int>& v) { return v.at(3); }
__attribute__((noinline)) void overrun_the_list() {
  std::vector<int> none;
  (void)fourth_of(none);
}

TEST(CrashReports, OffAtLaunchThenOnInSettingsStartsTheClient) {
  in_own_process([] {
    World w;
    STORY_CHECK(!start_crash_reports(false));
    STORY_CHECK(report_client() == nullptr);
    capture_report_event("usage.recording_finished", steps(3));
    STORY_CHECK(set_crash_reports(kId, true).ok());
    STORY_CHECK(settings::crash_reports_on());
    STORY_CHECK(report_client() != nullptr && report_client()->can_send());
    capture_report_event("usage.recording_finished", json::Ordered{{"steps", 3u}, {"seconds", 9u}, {"title", "Ann"}});
    STORY_CHECK(report_client()->transport().flush(5s));
    const auto posts = w.service.posts();
    STORY_CHECK(posts.size() == 1);
    auto event = ReportService::event_of(posts[0]);
    const auto id = event.value("event_id", "");
    STORY_CHECK(id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos);
    STORY_CHECK(event["timestamp"].is_number_float());
    for (const char* key : {"event_id", "timestamp"}) event.erase(key);
    STORY_CHECK(event == json::Value::parse(R"({"platform":"native","level":"info",
        "message":"usage.recording_finished","extra":{"steps":3,"seconds":9},
        "release":"quellmark@1.5.1","environment":"production",
        "sdk":{"name":"quellmark-vorsel.report","version":"1.5.1"}})"));
  });
}

TEST(CrashReports, OnOffOnKeepsOneClientAndSendsNothingWhileOff) {
  in_own_process([] {
    World w;
    STORY_CHECK(start_crash_reports(true));
    ReportClient* first = report_client();
    STORY_CHECK(set_crash_reports(kId, false).ok());
    STORY_CHECK(!reports_on());
    capture_report_event("usage.polished", steps(1));
    try {
      overrun_the_list();
    } catch (...) {
      report_panic();
    }
    STORY_CHECK(set_crash_reports(kId, true).ok());
    STORY_CHECK(report_client() == first);
    capture_report_event("usage.polished", steps(2));
    STORY_CHECK(first->transport().flush(5s));
    const auto posts = w.service.posts();
    STORY_CHECK(posts.size() == 1);
    STORY_CHECK(ReportService::event_of(posts[0])["extra"] == json::Value({{"steps", 2}}));
  });
}

TEST(CrashReports, AnUnusableAddressStartsNoClient) {
  in_own_process([] {
    World w;
    for (const std::string dsn : {"", "  \n", "https://0123456789abcdef0123456789abcde@127.0.0.1:9/42",
                                  "http://0123456789abcdef0123456789abcdef@127.0.0.1:9/42",
                                  "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/"}) {
      set_dsn_for_tests(dsn);
      STORY_CHECK(!start_crash_reports(true));
      STORY_CHECK(reports_on());
      STORY_CHECK(report_client() == nullptr);
      capture_report_event("usage.polished", steps(1));
    }
    // Around the address, white space is let go.
    set_dsn_for_tests(" " + w.service.dsn() + "\n");
    STORY_CHECK(start_crash_reports(true));
    STORY_CHECK(w.service.posts().empty());
  });
}

TEST(CrashReports, AnUnwritableSettingChangesNothing) {
  in_own_process([] {
    World w;
    STORY_CHECK(start_crash_reports(true));
    const auto file = w.folder.path() / kId / "preferences.json";
    std::filesystem::create_directories(file.string() + ".partial");
    STORY_CHECK(!set_crash_reports(kId, false).ok());
    STORY_CHECK(reports_on());
    STORY_CHECK(settings::crash_reports_on());
    STORY_CHECK(!std::filesystem::exists(file));
  });
}

TEST(CrashReports, APanicInARuntimeTaskSendsItsThrowSite) {
  in_own_process([] {
    World w;
    STORY_CHECK(start_crash_reports(true));
    platform::process_runtime().spawn([] { overrun_the_list(); });
    STORY_CHECK(w.service.wait_for(1, 10s));
    STORY_CHECK(report_client()->transport().flush(5s));
    STORY_CHECK(panic_fault(ReportService::event_of(w.service.posts()[0])).empty());
    STORY_CHECK(w.service.posts().size() == 1);
  });
}

TEST(CrashReports, ACommandBodyThatThrowsIsReportedAndUnwiredIsNot) {
  in_own_process([] {
    World w;
    STORY_CHECK(start_crash_reports(true));
    dispatch::CommandInfo command("polish_draft", "main", dispatch::Run::task, {});
    auto run = [&](platform::UniqueFunction<dispatch::Reply()> body) {
      platform::shell::Responder responder([](platform::shell::Answer) {});
      dispatch::BoundCall call{std::move(body), {}};
      command.finish(responder, call);
    };
    run([]() -> dispatch::Reply { dispatch::unwired(); });
    run([]() -> dispatch::Reply {
      overrun_the_list();
      return {};
    });
    STORY_CHECK(report_client()->transport().flush(5s));
    const auto posts = w.service.posts();
    STORY_CHECK(posts.size() == 1);
    STORY_CHECK(panic_fault(ReportService::event_of(posts[0])).empty());
  });
}

TEST(CrashReports, APanickingThreadGoesOnAfterItsShortWait) {
  in_own_process([] {
    World w;
    set_report_timings_for_tests({10'000ms, 300ms});
    w.service.set_mode(ReportService::Mode::hang);
    STORY_CHECK(start_crash_reports(true));
    std::promise<std::chrono::steady_clock::duration> waited;
    auto started = platform::threads::spawn_detached("panicking", [&] {
      const auto before = std::chrono::steady_clock::now();
      try {
        overrun_the_list();
      } catch (...) {
        platform::threads::report_crash("panicking", platform::threads::describe_current_exception());
      }
      waited.set_value(std::chrono::steady_clock::now() - before);
    });
    STORY_CHECK(started.ok());
    auto future = waited.get_future();
    STORY_CHECK(future.wait_for(9s) == std::future_status::ready);
    const auto took = future.get();
    // Well short of the hanging post's 10 s, with room for a busy machine.
    STORY_CHECK(took >= 300ms && took < 9s);
    STORY_CHECK(w.service.posts().size() == 1);
  });
}

// The throw escapes a function that promised none: std::terminate reports,
// then the process ends. What the service received is in its log.
[[noreturn]] __attribute__((noinline)) void break_a_promise() noexcept {
  overrun_the_list();
  std::_Exit(0);
}

TEST(CrashReports, TerminateReportsThenAborts) {
  // The story's process is this program again, so the log is named after
  // the process that waits for it.
  const auto log_of = [](pid_t pid) {
    return std::filesystem::path(::testing::TempDir()) / ("crash-report-received-" + std::to_string(pid));
  };
  std::filesystem::remove(log_of(getpid()));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        World w;
        w.service.log_to(log_of(getppid()));
        (void)start_crash_reports(true);
        break_a_promise();
      },
      "");
  std::ifstream in(log_of(getpid()), std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(log_of(getpid()));
  const auto line = log.find('\n');
  ASSERT_NE(line, std::string::npos) << "the service received nothing";
  EXPECT_EQ(std::stoul(log.substr(0, line)), log.size() - line - 1) << "more than one report";
  testkit::tls::Request post;
  post.body = log.substr(line + 1);
  EXPECT_EQ(panic_fault(ReportService::event_of(post)), "");
}

}  // namespace reports_test
}  // namespace recorder::report
