// A library guide leaves as guide files from the real Library window on
// the GTK shell, on the X11 desktop: its save dialog (answered through the
// shell's testing hook, which keeps what it was asked) writes a `.qmf` that
// reads back whole; the guide's file bytes reach the page as an array
// buffer with the same envelope; a page-made export of 3 MB chosen first
// and written then lands byte for byte; and "show in the file manager"
// reaches the file manager on the run's own session bus with the file's
// address. The program runs in a process of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "files/support/guide_fixture.hpp"
#include "json/parse.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "qmf/file.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/program/program.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "script.hpp"
#include "testkit/fake_file_manager.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

namespace guide_files_e2e_test {

namespace fs = std::filesystem;
using platform::shell::Shell;
namespace testing_hooks = platform::shell::gtk::testing;

constexpr const char* kStep = "VORSEL_GUIDE_FILES_STEP";
const std::string kGuide = "0123456789abcdef0123456789abcdef";
constexpr std::size_t kMadeBytes = 3 * 1024 * 1024;

// Three masked steps of 64×48 pictures, a text step after the first.
void make_guide(const fs::path& library) {
  auto m = vorsel::files_fixture::guide_manifest("Send the: report", 3);
  m.steps[0].after.push_back({});
  m.steps[0].after.back().seq = 9;
  m.steps[0].after.back().title = "Check the address";
  vorsel::files_fixture::put_guide(library, kGuide, m);
}

// A script in a window's page, run as a function body once the program's
// page is the window's document; its answer as JSON text.
class PageScript {
 public:
  PageScript(std::string window, std::string body) : window_(std::move(window)), body_(std::move(body)) {}
  bool answered(Shell& shell) {
    if (!asked_) {
      asked_ = true;
      testing_hooks::evaluate(shell, window_,
                              "if (document.readyState !== 'complete' || location.protocol !== 'qmapp:') return null;" +
                                  body_,
                              [this](platform::Result<std::string> answer) {
                                if (answer && *answer != "null") {
                                  result_ = *answer;
                                } else {
                                  if (!answer) error_ = answer.error().message;
                                  asked_ = false;
                                }
                              });
    }
    return result_.has_value();
  }
  json::Value value() const {
    if (!result_) return json::Value();
    auto tree = json::parse_tree(*result_);
    return tree.ok() ? *tree : json::Value();
  }
  std::string error_;

 private:
  std::string window_, body_;
  bool asked_ = false;
  std::optional<std::string> result_;
};

// Calls over the page's own message handler, raw bytes over the ipc scheme,
// as the page's transport does.
const std::string kInvoke =
    "const invoke = async (name, args) => {"
    "  const reply = await webkit.messageHandlers.quellmark.postMessage("
    "    { op: 'invoke', name, json: JSON.stringify(args), channels: [] });"
    "  if (typeof reply.ticket === 'number') {"
    "    const r = await fetch('http://ipc.localhost/answer/' + reply.ticket, { cache: 'no-store' });"
    "    return { ok: reply.ok, buffer: await r.arrayBuffer() };"
    "  }"
    "  return { ok: reply.ok, value: reply.json === undefined ? null : JSON.parse(reply.json) };"
    "};";

TEST(GuideFilesEndToEnd, Export) {
  const char* step = std::getenv(kStep);
  if (!step) GTEST_SKIP() << "a step of GuideFilesEndToEnd.ALibraryGuideLeavesAsGuideFiles";
  const std::string problem = vorsel::e2e::install_x11_program();
  ASSERT_EQ(problem, "");
  auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  make_guide(*library);
  const fs::path out = fs::path(std::getenv("XDG_DATA_HOME")) / "exports";
  fs::create_directories(out);
  const fs::path guide_file = out / "report.qmf";
  const fs::path made_file = out / "made.pdf";
  testkit::FakeFileManager file_manager;
  ASSERT_TRUE(file_manager.owned());
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  const std::string args = "{ library: 'local', id: '" + kGuide + "' }";
  PageScript exported("library", kInvoke + "return await invoke('export_guide', " + args + ");");
  PageScript source("library", kInvoke +
                                   "const a = await invoke('export_source', " + args + ");"
                                   "if (!a.buffer) return { ok: a.ok, value: a.value };"
                                   "const bytes = new Uint8Array(a.buffer);"
                                   "let hex = ''; for (const b of bytes) hex += b.toString(16).padStart(2, '0');"
                                   "return { arrayBuffer: a.buffer instanceof ArrayBuffer, hex };");
  PageScript chosen("library", kInvoke + "return await invoke('choose_export', { library: 'local', id: '" + kGuide +
                                   "', format: 'pdf' });");
  PageScript written("library",
                     "const made = new Uint8Array(" + std::to_string(kMadeBytes) +
                         ");"
                         "for (let i = 0; i < made.length; i++) made[i] = (i * 7 + 9) & 255;"
                         "const r = await fetch('http://ipc.localhost/invoke?name=write_export',"
                         "  { method: 'POST', body: made, cache: 'no-store' });"
                         "return { outcome: r.headers.get('X-Quellmark-Outcome'), value: await r.json() };");
  PageScript revealed("library", kInvoke + "return await invoke('reveal_export', {});");
  std::vector<platform::shell::FileDialogRequest> asked;
  std::vector<std::string> shown;

  vorsel::e2e::Script script;
  script.then("the start windows are made", [&] { return shell.has_window("main") && shell.has_window("home"); });
  script.then("the Library window opens", [&] {
    auto spec = recorder::startup::window_spec_for("library");
    if (!spec) return false;
    testing_hooks::answer_file_dialogs(shell, {guide_file.string(), made_file.string()});
    return shell.create_window(*spec).ok() && shell.show("library").ok();
  });
  script.then("the guide is exported as a guide file", [&] { return exported.answered(shell); });
  script.then("its file bytes reach the page", [&] { return source.answered(shell); });
  script.then("a PDF export is chosen", [&] { return chosen.answered(shell); });
  script.then("the made bytes are written", [&] { return written.answered(shell); });
  script.then("the written file is shown", [&] { return revealed.answered(shell); });
  script.then("the file manager hears of it", [&] {
    asked = testing_hooks::asked_file_dialogs(shell);
    shown = file_manager.shown();
    return !shown.empty();
  });
  script.start(shell, std::chrono::seconds(90));
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);

  // The guide file: written where the dialog pointed, proposed under the
  // guide's title, over the Library window, and whole when read back.
  EXPECT_EQ(exported.value()["ok"], true) << exported.value().dump();
  EXPECT_EQ(exported.value()["value"]["name"], "report.qmf");
  EXPECT_EQ(exported.value()["value"]["bytes"], fs::file_size(guide_file));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].mode, platform::shell::FileDialogRequest::Mode::Save);
  EXPECT_EQ(asked[0].default_path, "Send the report.qmf");
  EXPECT_EQ(asked[0].parent_window, "library");
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].name, "Quellmark guide");
  EXPECT_EQ(asked[0].filters[0].extensions, (std::vector<std::string>{"qmf"}));
  auto file = qmf::read_qmf_from_file(guide_file);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->guides.size(), 1u);
  EXPECT_EQ(file->guides[0].guide.id, kGuide);
  EXPECT_EQ(file->guides[0].guide.title, "Send the: report");
  ASSERT_EQ(file->guides[0].guide.steps.size(), 4u);
  EXPECT_EQ(file->guides[0].guide.steps[1].title, "Check the address");
  EXPECT_FALSE(file->guides[0].guide.steps[1].media);
  EXPECT_EQ(file->media.size(), 3u);
  EXPECT_EQ(file->envelope.createdBy.system, "linux");
  EXPECT_FALSE(fs::exists(out / "report.qmf.part"));

  // The same guide's bytes, as the page got them.
  EXPECT_EQ(source.value()["arrayBuffer"], true) << source.value().dump();
  const std::string hex = source.value().value("hex", std::string());
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
  }
  auto in_memory = qmf::read_qmf_from_bytes(bytes);
  ASSERT_TRUE(in_memory);
  // Only the moment of making differs: the pictures are the same entries
  // and the guide the same guide.
  EXPECT_EQ(in_memory->envelope.guides, file->envelope.guides);
  EXPECT_EQ(in_memory->envelope.createdBy, file->envelope.createdBy);
  EXPECT_EQ(in_memory->media, file->media);
  EXPECT_EQ(in_memory->envelope.files.size(), file->envelope.files.size());
  for (const auto& [name, entry] : file->envelope.files) {
    if (name.rfind("media/", 0) == 0) {
      EXPECT_EQ(in_memory->envelope.files.at(name), entry) << name;
    }
  }
  ASSERT_EQ(in_memory->guides.size(), 1u);
  EXPECT_EQ(in_memory->guides[0].guide, file->guides[0].guide);

  // The page-made export: chosen, then written byte for byte.
  EXPECT_EQ(chosen.value()["value"], "made.pdf") << chosen.value().dump();
  EXPECT_EQ(asked[1].default_path, "Send the report.pdf");
  EXPECT_EQ(asked[1].filters[0].name, "PDF document");
  EXPECT_EQ(written.value()["outcome"], "ok") << written.value().dump();
  EXPECT_EQ(written.value()["value"]["name"], "made.pdf");
  EXPECT_EQ(written.value()["value"]["bytes"], kMadeBytes);
  const std::string made = vorsel::e2e::file_text(made_file);
  ASSERT_EQ(made.size(), kMadeBytes);
  bool same = true;
  for (std::size_t i = 0; i < made.size() && same; ++i) same = static_cast<std::uint8_t>(made[i]) == ((i * 7 + 9) & 255);
  EXPECT_TRUE(same);

  // Shown in the file manager: the last file written.
  EXPECT_EQ(revealed.value()["value"], true) << revealed.value().dump();
  EXPECT_EQ(shown, (std::vector<std::string>{"file://" + made_file.string()}));
}

TEST(GuideFilesEndToEnd, ALibraryGuideLeavesAsGuideFiles) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("GuideFilesEndToEnd.Export", kStep, "guide-files"), 0);
}

}  // namespace guide_files_e2e_test
