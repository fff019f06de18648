// The server library kept in step by the real program on the GTK shell and
// the X11 desktop, with the secret service of the session bus (e2e/run
// --secrets) and the stand-in library server on loopback TLS holding two
// guides: joined through Settings › Library, the watcher brings both guides
// down with their agreed copies and the server row reads online; a title
// changed on the server comes down once the Library window asks for a sync;
// a guide the server deleted goes here too. Started with a join link, the
// program opens Settings at its join panel with the link's address and
// code, and joins nothing by itself. Each run is a process of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "json/parse.hpp"
#include "libclient/transfer.hpp"
#include "page_call.hpp"
#include "qmf/file.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/storage/guides.hpp"
#include "script.hpp"
#include "server_steps.hpp"
#include "settings_steps.hpp"
#include "stand_in.hpp"
#include "vorsel/app.hpp"
#include "vorsel/library/program_library.hpp"
#include "vorsel/server/pairing.hpp"
#include "vorsel/settings_sections.hpp"
#include "x11_program.hpp"

namespace server_sync_e2e_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::shell::Shell;
using vorsel::e2e::answer_of;
using vorsel::e2e::click_tab;
using vorsel::e2e::kOpenJoin;
using vorsel::e2e::kPairedLabel;
using vorsel::e2e::PageCall;
using vorsel::e2e::parsed;

constexpr const char* kSyncStep = "VORSEL_SERVER_SYNC_RUN";
constexpr const char* kLinkStep = "VORSEL_SERVER_SYNC_LINK_RUN";
constexpr const char* kCode = "ABCDEFGHJKMN";
const std::string kFirst = "0123456789abcdef0123456789abcdef";
const std::string kSecond = "fedcba9876543210fedcba9876543210";

bool yes(const std::string& answer) { return answer == "true"; }

std::string picture() {
  std::vector<std::uint8_t> rgba(std::size_t{64} * 48 * 4, 0x70);
  for (std::size_t at = 3; at < rgba.size(); at += 4) rgba[at] = 255;
  return *recorder::tables::encode_webp_at(rgba, 64, 48, 80);
}

// A guide file of one pictured step and one text step.
std::string guide_file(const std::string& id, const std::string& title) {
  qmf::FileGuide guide;
  guide.doc.schemaVersion = 3;
  guide.doc.exportedAt = "2026-03-07T14:05:09.042Z";
  guide.doc.guide.id = id;
  guide.doc.guide.title = title;
  guide.doc.guide.kind = "STANDARD";
  guide.doc.guide.visibility = "private";
  for (int k = 0; k < 2; ++k) {
    qmf::Step step;
    step.position = static_cast<std::uint32_t>(k);
    step.stepType = "STANDARD";
    step.title = k == 0 ? "Click Send" : "Check the address";
    if (k == 0) {
      qmf::Media media;
      media.mimeType = "image/webp";
      media.width = 64;
      media.height = 48;
      step.media = media;
      step.metadata = json::Value{{"action", "click"}, {"clickX", 25}, {"clickY", 75.5}};
      guide.frames.push_back(picture());
    } else {
      guide.frames.push_back(std::nullopt);
    }
    guide.doc.guide.steps.push_back(std::move(step));
  }
  auto bytes = qmf::write_qmf_bytes({guide}, qmf::CreatedBy{"Quellmark Vorsel", "1.5.1", "linux"},
                                    std::chrono::system_clock::now());
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

// The join panel's address and code once it shows them.
constexpr const char* kJoinFields = R"JS(
  const a = document.getElementById('server-join-address');
  const c = document.getElementById('server-join-code');
  return a && c && a.value ? a.value + ' / ' + c.value : '';
)JS";

fs::path store() { return *vorsel::server::server_library_folder(); }

std::string title_here(const std::string& id) {
  auto manifest = recorder::storage::read_guide_manifest(store(), id);
  if (!manifest) return {};
  auto tree = json::parse_tree(manifest->second);
  if (!tree.ok() || !(*tree)["recording"].is_object() || !(*tree)["recording"]["title"].is_string()) return {};
  return (*tree)["recording"]["title"].get<std::string>();
}

TEST(ServerSyncEndToEnd, SyncRun) {
  if (!std::getenv(kSyncStep)) GTEST_SKIP() << "a step of ServerSyncEndToEnd.KeepsTheServerLibraryInStep";
  vorsel::e2e::set_up_server_environment();
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  standin::LibraryServer server;
  server.set_server_name("Lab");
  server.add_invitation(kCode);
  const std::string first_etag = server.store_guide(kFirst, guide_file(kFirst, "Send an invoice"), "Send an invoice");
  const std::string second_etag =
      server.store_guide(kSecond, guide_file(kSecond, "Book a room"), "Book a room", 2);
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  Shell& shell = platform::shell::get();
  const recorder::dispatch::AppHandle app{&shell};
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  std::string label, renamed_etag;
  PageCall view("settings", "library_server");
  const std::string admin = server.add_device("Admin");
  vorsel::e2e::PageSteps script(120s);
  script.native("Settings opens at the library", [&] {
    vorsel::settings_service().open_settings_at(app, "library");
    return true;
  });
  script.in_page("the library section", "settings", click_tab("library"), yes);
  script.in_page("the join panel", "settings", kOpenJoin, yes);
  script.in_page("the code is typed", "settings", vorsel::e2e::fill_join_form(address, "Desk 4", kCode), yes);
  script.in_page("Join is pressed", "settings", vorsel::e2e::submit_join("join"), yes);
  script.in_page("the server row", "settings", kPairedLabel, [&](const std::string& a) {
    label = parsed(a).is_string() ? parsed(a).get<std::string>() : "";
    return !label.empty();
  });
  script.native("both guides come down", [&] {
    return vorsel::server::server_reach() == vorsel::server::Reach::inStep && !title_here(kFirst).empty() &&
           !title_here(kSecond).empty();
  });
  script.native("the server view is asked", [&] { return view.answered(shell); });
  script.native("the server renames a guide", [&] {
    renamed_etag = server.store_guide(kFirst, guide_file(kFirst, "Send an invoice twice"), "Send an invoice twice");
    vorsel::library::program_library().show_library_window(app);
    return true;
  });
  script.native("the Library window's sync brings the new title", [&] {
    return title_here(kFirst) == "Send an invoice twice";
  });
  script.native("the server deletes the other guide", [&] {
    auto gone = libclient::delete_server_guide(standin::client_for(server, admin), kSecond, second_etag);
    EXPECT_TRUE(gone) << libclient::describe(gone.error());
    // Coming back to the Library window asks for a sync again.
    vorsel::library::program_library().show_library_window(app);
    (void)platform::shell::gtk::testing::evaluate(shell, "library", "window.dispatchEvent(new Event('focus')); return true;",
                                                  [](platform::Result<std::string>) {});
    return true;
  });
  // The pass removes the guide, then writes down what is agreed.
  script.native("the deleted guide goes here too", [&] {
    if (fs::exists(store() / kSecond)) return false;
    const auto record =
        json::Value::parse(vorsel::e2e::file_text(*vorsel::server::library_server_file_path()), nullptr, false);
    if (!record.is_object() || !record.contains("guides") || !record["guides"].is_object()) return false;
    return !record["guides"].contains(kSecond);
  });
  script.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);

  EXPECT_EQ(label, "Lab");
  const json::Value seen = answer_of(view);
  EXPECT_EQ(seen["reach"], "inStep") << view.result();
  EXPECT_EQ(seen["waiting"], json::Value::array()) << view.result();
  for (const auto& id : {kFirst, kSecond}) {
    EXPECT_TRUE(fs::exists(store() / ".agreed" / (id + ".json"))) << id;
  }
  EXPECT_EQ(title_here(kFirst), "Send an invoice twice");
  const auto record = json::Value::parse(vorsel::e2e::file_text(*vorsel::server::library_server_file_path()));
  EXPECT_NE(renamed_etag, first_etag);
  EXPECT_EQ(record["guides"][kFirst]["etag"], renamed_etag) << "the renamed version is the agreed one";
  EXPECT_FALSE(record["guides"].contains(kSecond));
  EXPECT_EQ(server.guide_count(), 1u) << "nothing went up";
  (void)platform::system::get().delete_secret(std::string(vorsel::kIdentifier), "library-server");
}

TEST(ServerSyncEndToEnd, LinkRun) {
  if (!std::getenv(kLinkStep)) GTEST_SKIP() << "a step of ServerSyncEndToEnd.AJoinLinkOpensTheJoinPanel";
  vorsel::e2e::set_up_server_environment();
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  standin::LibraryServer server;
  server.add_invitation(kCode);
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description(
      {"/usr/bin/quellmark-vorsel", "quellmark-vorsel://join?address=" + address + "&code=" + kCode});

  std::string fields;
  vorsel::e2e::PageSteps script(90s);
  script.in_page("the join panel shows the link", "settings", kJoinFields, [&](const std::string& a) {
    fields = parsed(a).is_string() ? parsed(a).get<std::string>() : "";
    return !fields.empty();
  });
  script.native("a while for anything sent by itself", [] {
    g_usleep(1'000'000);
    return true;
  });
  script.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fields, address + " / ABCD-EFGH-JKMN");
  EXPECT_TRUE(server.requests().empty()) << "no join is sent";
  EXPECT_FALSE(vorsel::server::load_paired_server());
}

TEST(ServerSyncEndToEnd, KeepsTheServerLibraryInStep) {
  if (std::getenv(kSyncStep) || std::getenv(kLinkStep)) GTEST_SKIP();
  if (!std::getenv("VORSEL_E2E_SECRETS")) GTEST_SKIP() << "needs e2e/run --secrets";
  EXPECT_EQ(vorsel::e2e::run_settings_in_own_process("ServerSyncEndToEnd.SyncRun", kSyncStep, R"({"language":"en"})"),
            0);
}

TEST(ServerSyncEndToEnd, AJoinLinkOpensTheJoinPanel) {
  if (std::getenv(kSyncStep) || std::getenv(kLinkStep)) GTEST_SKIP();
  if (!std::getenv("VORSEL_E2E_SECRETS")) GTEST_SKIP() << "needs e2e/run --secrets";
  EXPECT_EQ(vorsel::e2e::run_settings_in_own_process("ServerSyncEndToEnd.LinkRun", kLinkStep, R"({"language":"en"})"),
            0);
}

}  // namespace server_sync_e2e_test
