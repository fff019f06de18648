// A page in a real web view calls commands, hears events, streams channel
// messages, loads a picture through the program's address form and is held
// to its content-security policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "harness.hpp"
#include "platform/gtk/testing.hpp"
#include "platform/shell/access.hpp"

using json::Value;

namespace pages_test {

using namespace platform::shell;

struct BridgePage {
  std::unique_ptr<Shell> shell = e2e::make_shell();
  std::optional<Value> report;
  std::vector<std::string> callers;
  std::vector<std::string> commands;
  std::vector<std::thread> streams;

  BridgePage() {
    shell->add_init_script("globalThis.__QUELLMARK_LANGUAGE__ = 'de';");
    shell->register_scheme("qmframe", [](SchemeRequest request, SchemeResponder responder) {
      SchemeResponse response;
      if (request.path == "/frame-1") {
        response.mime_type = "image/png";
        response.body = e2e::png(4, 3, 0xff0000);
      } else {
        response.status = 404;
      }
      responder.respond(std::move(response));
    });
    shell->set_command_handler([this](Invoke call, Responder responder) {
      callers.push_back(call.window);
      commands.push_back(call.command);
      const Value* args = std::get_if<Value>(&call.payload);
      if (call.command == "echo") {
        responder.resolve(*args);
      } else if (call.command == "refuse") {
        responder.reject(Value("nothingToSave"));
      } else if (call.command == "reverse_bytes") {
        Bytes bytes = std::get<Bytes>(call.payload);
        std::reverse(bytes.begin(), bytes.end());
        responder.resolve(std::move(bytes));
      } else if (call.command == "make_bytes") {
        responder.resolve(Bytes{0, 1, 254, 255});
      } else if (call.command == "emit_ping") {
        shell->emit_to(call.window, "test://ping", {{"n", (*args)["n"]}});
        responder.resolve(Value());
      } else if (call.command == "settle") {
        responder.resolve(Value());
      } else if (call.command == "stream") {
        auto channel = shell->channel(call.window, (*args)["onPicture"].get<std::uint32_t>());
        int count = (*args)["count"].get<int>();
        if (!channel) {
          responder.reject(Value("no such channel"));
          return;
        }
        // From a worker thread, as the preview commands stream.
        streams.emplace_back([channel, count, r = std::move(responder)]() mutable {
          for (int i = 0; i < count; ++i) channel->send({{"i", i}});
          r.resolve(Value());
        });
      } else if (call.command == "answer_then_send") {
        auto channel = shell->channel(call.window, (*args)["onMoment"].get<std::uint32_t>());
        if (!channel) {
          responder.reject(Value("no such channel"));
          return;
        }
        // Answered first; the moments come later, one from a task of the
        // main thread and one from a thread of its own, as a watcher sends.
        responder.resolve(Value());
        shell->post([channel] { channel->send("from the main thread"); });
        streams.emplace_back([channel] { channel->send("from a thread"); });
      } else if (call.command == "report") {
        report = *args;
        responder.resolve(Value());
      } else {
        responder.reject(Value("unknown command " + call.command));
      }
    });
  }
  ~BridgePage() {
    for (auto& t : streams) t.join();
  }
};

TEST(Pages, CallsEventsChannelsPicturesAndPolicyWorkInARealWebView) {
  BridgePage page;
  ASSERT_TRUE(page.shell->create_window(e2e::window("main")));
  ASSERT_TRUE(page.shell->show("main"));
  ASSERT_TRUE(e2e::pump_until([&] { return page.report.has_value(); })) << "the page never reported";
  const Value& r = *page.report;
  ASSERT_FALSE(r.contains("failed")) << r.dump();
  EXPECT_EQ(r["madeBytes"], Value::parse("[0,1,254,255]"));

  EXPECT_EQ(r["language"], "de") << "the init script runs before the page's own";
  EXPECT_EQ(r["echo"], Value({{"resolved", {{"text", "grüße"}, {"n", 3}}}}));
  EXPECT_EQ(r["refused"], Value({{"rejected", "nothingToSave"}}));
  EXPECT_EQ(r["unknown"], Value({{"rejected", "unknown command no_such_command"}}));
  EXPECT_EQ(r["bytes"], true) << "raw bytes survive both ways";
  EXPECT_EQ(r["pings"], Value::parse(R"([{"n":1}])")) << "heard while listening, not after";
  EXPECT_EQ(r["streamed"], Value::parse(R"([{"i":0},{"i":1},{"i":2}])"));
  EXPECT_EQ(r["late"], Value::parse(R"(["from a thread","from the main thread"])"))
      << "a channel keeps working after its call answered";
  EXPECT_EQ(r["picture"], "loaded 4x3") << "http://qmframe.localhost reaches the scheme handler";
  EXPECT_EQ(r["remote"], "blocked");
  EXPECT_EQ(r["inlineRan"], false) << "an inline script without its hash must not run";
  std::string violations = r["violations"].dump();
  EXPECT_NE(violations.find("img-src http://example.com/remote.png"), std::string::npos) << violations;
  EXPECT_EQ(r["name"], Value({{"resolved", "Quellmark Vorsel"}}));
  EXPECT_EQ(r["title"], Value({{"resolved", nullptr}}));
  EXPECT_EQ(gtk::testing::window_title(*page.shell, "main"), "bridge ok");
  EXPECT_TRUE(std::all_of(page.callers.begin(), page.callers.end(), [](auto& l) { return l == "main"; }));

  // What the display shows: the page's green, and more than one colour (the text).
  e2e::pump_for(std::chrono::milliseconds(300));
  auto picture = gtk::testing::window_picture(*page.shell, "main");
  ASSERT_TRUE(picture) << picture.error().message;
  std::map<std::uint32_t, int> colours;
  for (std::size_t i = 0; i + 3 < picture->rgba.size(); i += 4) {
    auto& p = picture->rgba;
    ++colours[(std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2]];
  }
  auto most = std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) { return a.second < b.second; });
  EXPECT_GT(colours.size(), 2u) << "a blank window";
  EXPECT_EQ(most->first, 0x1d6f42u) << "the page's background is not what the window shows";
}

namespace pages_test {
// Refuses the window title and one command, and notes every call it saw.
struct NoTitle final : AccessCheck {
  mutable std::vector<std::string> seen;
  std::optional<std::string> refuse(const Invoke& call) const override {
    seen.push_back(call.command + " " + call.window + " " + call.origin);
    if (call.command == "window.setTitle" || call.command == "echo") return "not allowed";
    return std::nullopt;
  }
};

TEST(Pages, EveryCallAndShellOperationPassesTheAccessCheckAsItsWindow) {
  auto check = std::make_shared<NoTitle>();
  ASSERT_TRUE(install_access_check(check));
  struct Uninstall {
    ~Uninstall() { uninstall_access_check_for_tests(); }
  } uninstall;

  BridgePage page;
  ASSERT_TRUE(page.shell->create_window(e2e::window("home")));
  ASSERT_TRUE(e2e::pump_until([&] { return page.report.has_value(); })) << "the page never reported";
  const Value& r = *page.report;
  EXPECT_EQ(r["echo"], Value({{"rejected", "not allowed"}}));
  EXPECT_EQ(r["title"], Value({{"rejected", "not allowed"}}));
  EXPECT_EQ(gtk::testing::window_title(*page.shell, "home"), "home") << "the title stays";
  EXPECT_EQ(r["bytes"], true) << "raw-byte calls pass the check too";
  for (const char* expected : {"event.listen home qmapp://localhost/bridge.html",
                               "reverse_bytes home qmapp://localhost/bridge.html",
                               "app.name home qmapp://localhost/bridge.html"}) {
    EXPECT_NE(std::find(check->seen.begin(), check->seen.end(), expected), check->seen.end()) << expected;
  }
  EXPECT_EQ(std::count(page.commands.begin(), page.commands.end(), "echo"), 0) << "a refused call reaches no code";
}

// While a window's page loads, the view already names the page, but the
// document still in it, the empty one every view starts with, can call. Its
// calls are its own: not credited to the page on its way, and its channels
// end when the page comes.
TEST(Pages, ACallMadeWhileThePageLoadsBelongsToTheDocumentBefore) {
  auto shell = e2e::make_shell();
  std::optional<SchemeResponder> held;
  shell->register_scheme(std::string(kAppScheme), [&](SchemeRequest request, SchemeResponder responder) {
    if (request.path == "/held.html" && !held) {
      held.emplace(std::move(responder));
    } else {
      SchemeResponse missing;
      missing.status = 404;
      responder.respond(std::move(missing));
    }
  });
  std::vector<std::string> origins;
  std::shared_ptr<ChannelSender> kept;
  shell->set_command_handler([&](Invoke call, Responder responder) {
    origins.push_back(call.origin);
    if (!kept) kept = shell->channel(call.window, 7);
    responder.resolve(Value());
  });
  ASSERT_TRUE(shell->create_window(e2e::window("main", "held.html")));
  ASSERT_TRUE(e2e::pump_until([&] { return held.has_value(); })) << "the page was never asked for";

  const std::string call =
      "await webkit.messageHandlers.quellmark.postMessage({ op: 'invoke', name: 'keep', json: '{}', channels: [7] });"
      " return location.href;";
  std::optional<std::string> caller;
  gtk::testing::evaluate(*shell, "main", call, [&](platform::Result<std::string> r) { caller = r ? *r : r.error().message; });
  ASSERT_TRUE(e2e::pump_until([&] { return caller.has_value(); }));
  EXPECT_EQ(*caller, "\"about:blank\"");
  ASSERT_EQ(origins, std::vector<std::string>{"about:blank"}) << "credited to the page still loading";
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->send("still there")) << "the empty document is still the window's";

  SchemeResponse page;
  page.mime_type = "text/html";
  const std::string html = "<!doctype html><title>held</title>";
  page.body.assign(html.begin(), html.end());
  held->respond(std::move(page));
  // Asked again until the page's own document answers.
  caller.reset();
  bool asking = false;
  ASSERT_TRUE(e2e::pump_until([&] {
    if (!asking) {
      asking = true;
      gtk::testing::evaluate(*shell, "main", call, [&](platform::Result<std::string> r) {
        asking = false;
        caller = r ? *r : r.error().message;
      });
    }
    return caller == "\"qmapp://localhost/held.html\"";
  }));
  EXPECT_EQ(origins.back(), "qmapp://localhost/held.html");
  EXPECT_FALSE(kept->send("gone")) << "the empty document's channel must not reach the page";
}

}  // namespace pages_test

}  // namespace pages_test
