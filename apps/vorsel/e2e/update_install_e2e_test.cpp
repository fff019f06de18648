// An update installed end to end in the program's own shell, over the
// production updater: a stand-in update host on loopback TLS, a key made by
// the signing tool, and an installed root laid out as scripts/install lays
// it out. "Check for updates" in Settings finds 1.6.0 whose signature does
// not match, "Install and restart" ends on why; a second check finds it
// properly signed, and "Install and restart" unpacks it beside the running
// version, moves `current` and starts the new program, whose stand-in
// writes its arguments to a marker, while this process ends with 0.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/http.hpp"
#include "platform/runtime.hpp"
#include "program_shell.hpp"
#include "vorsel/update/update_service.hpp"
#include "script.hpp"
#include "settings_steps.hpp"
#include "update_steps.hpp"
#include "update/stand_in_update_host.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/update_wiring.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/settings_sections.hpp"
#include "vorsel/update/http_updater.hpp"

namespace update_install_e2e_test {

using namespace std::chrono_literals;
using namespace platform::shell;
using namespace vorsel::update::stand_in;
using json::Value;
using vorsel::e2e::click_tab;
using vorsel::e2e::parsed;

constexpr const char* kStep = "VORSEL_UPDATE_INSTALL_RUN";
constexpr const char* kRoot = "VORSEL_UPDATE_INSTALL_ROOT";

using Script = vorsel::e2e::UpdateScript;
using vorsel::e2e::click_once;

const std::string kWindowView = R"JS(
  const h = document.querySelector('.qm-update__heading');
  if (!h) return null;
  const line = document.querySelector('.qm-update__line');
  return { heading: h.textContent, line: line ? line.textContent : null,
           buttons: [...document.querySelectorAll('button')].map((b) => b.textContent) };
)JS";

TEST(UpdateInstallEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of UpdateInstallEndToEnd.RefusedThenInstalledAndRestarted";
  const fs::path root = std::getenv(kRoot);
  const fs::path work = root.parent_path();
  testkit::tls::TestCa ca;
  ca.write_pem(work / "ca.pem");
  platform::http::use_trust_file_for_tests((work / "ca.pem").string());
  UpdateHost host(ca);
  SigningKey key(work);
  fs::create_directories(work / "other");
  SigningKey other(work / "other");

  // The new version's tree: its program is a script that leaves a marker.
  auto tree = program_tree();
  tree[1].content = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + (work / "marker").string() + "'\n";
  write_zip(work / "p.zip", tree);
  auto good = key.entry(work / "p.zip", "1.6.0", host.url("/p.zip"));
  auto forged = other.entry(work / "p.zip", "1.6.0", host.url("/p.zip"));
  host.answer("/manifest.json", 200, forged.dump());
  host.answer("/p.zip", 200, read_file(work / "p.zip"));

  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  ASSERT_EQ(vorsel::e2e::start_program_windows(context), "");
  Shell& shell = get();
  vorsel::update::set_manifest_address_for_tests(host.url("/manifest.json"));
  vorsel::update::set_update_key_for_tests(key.public_key());
  vorsel::update::set_install_root_for_tests(root);
  vorsel::dispatch::program_update_service().set_updater(vorsel::update::program_updater());

  Value refused;
  Value offered;
  Script script;
  script.then("general", "settings", click_tab("general"), [](const std::string& a) { return a == "true"; });
  script.then("Check for updates", "settings", click_once("Check for updates"),
              [](const std::string& a) { return a == "true"; });
  script.then("the offer", "update", kWindowView, [&](const std::string& a) {
    auto v = parsed(a);
    return v.is_object() && v["buttons"].size() == 2 && v["buttons"][1] == "Install and restart";
  });
  script.then("Install and restart", "update", click_once("Install and restart"),
              [](const std::string& a) { return a == "true"; });
  script.then("the refusal", "update", kWindowView, [&](const std::string& a) {
    // The click's answer comes after the click: until then the window still
    // shows the offer, and while it downloads it shows no buttons.
    refused = parsed(a);
    return refused.is_object() && refused["buttons"].size() == 2 && refused["buttons"][1] != "Install and restart";
  });
  script.then_native("the host signs it properly now", [&] {
    host.answer("/manifest.json", 200, good.dump());
    return true;
  });
  script.then("Check for updates again", "settings", click_once("Check for updates"),
              [](const std::string& a) { return a == "true"; });
  script.then("the offer again", "update", kWindowView, [&](const std::string& a) {
    offered = parsed(a);
    return offered.is_object() && offered["buttons"].size() == 2 && offered["buttons"][1] == "Install and restart";
  });
  script.then("Install and restart again", "update", click_once("Install and restart"),
              [](const std::string& a) { return a == "true"; });
  // The restart starts the new program and ends this process's loop with
  // 0; until then the script waits for the new program's marker.
  script.then_native("the new program runs", [&] { return fs::exists(work / "marker"); });

  const int code = shell.run([&] {
    vorsel::create_start_windows(shell, context);
    vorsel::settings_service().open_settings_at({&shell}, "general");
    script.start(shell);
  });
  platform::http::use_trust_file_for_tests("");
  EXPECT_EQ(code, 0) << script.failed;
  EXPECT_EQ(refused, Value::parse(R"({"heading":"Quellmark Vorsel could not install the update.",)"
                                  R"("line":"The download could not be verified.","buttons":["Later","Try again"]})"))
      << refused.dump();
  EXPECT_EQ(offered["line"], "Quellmark Vorsel 1.6.0 is available. You have 1.5.1.") << offered.dump();
}

TEST(UpdateInstallEndToEnd, RefusedThenInstalledAndRestarted) {
  if (std::getenv(kStep)) GTEST_SKIP();
  char made[] = "/tmp/vorsel-update-install.XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const fs::path work = made;
  // The layout scripts/install makes: the running version, and current.
  const fs::path root = work / "root";
  fs::create_directories(root / "versions" / "1.5.1" / "bin");
  fs::create_symlink("versions/1.5.1", root / "current");
  setenv(kRoot, root.c_str(), 1);
  EXPECT_EQ(vorsel::e2e::run_settings_in_own_process("UpdateInstallEndToEnd.OneRun", kStep, R"({"language":"en"})"), 0);
  unsetenv(kRoot);

  // The new program was started with this one's own arguments.
  const fs::path marker = work / "marker";
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_file(marker), (root / "current" / "bin" / "quellmark-vorsel").string() +
                                   "\n--gtest_filter=UpdateInstallEndToEnd.OneRun\n");
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/1.6.0");
  EXPECT_TRUE(fs::exists(root / "versions" / "1.5.1"));
  EXPECT_FALSE(fs::exists(root / "update" / "package.part"));
  std::error_code ec;
  fs::remove_all(work, ec);
}

}  // namespace update_install_e2e_test
