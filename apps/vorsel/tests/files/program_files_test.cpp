// The export commands on the headless shell, over fixture libraries of
// real pictures: the save dialogs they ask (scripted, then read back), the
// pending and written slots, the files they write and the refusals.

#include "vorsel/files/program_files.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <map>

#include "files/support/guide_fixture.hpp"
#include "platform/system/files.hpp"
#include "platform/system/system.hpp"
#include "qmf/file.hpp"
#include "recorder/records/storage/folders.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/files/transfer.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::files {
namespace program_files_test {

using namespace vorsel::files_fixture;
using platform::shell::Bytes;
using platform::shell::FileDialogRequest;

class ProgramFilesTest : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  testkit::TempFolder data;
  std::shared_ptr<platform::system::FaultFiles> faults = std::make_shared<platform::system::FaultFiles>();
  std::map<Library, fs::path> stores;
  std::string language = "en";
  std::unique_ptr<ProgramFiles> files;

  fs::path local() const { return data.path() / "local"; }
  fs::path out() const { return data.path() / "out"; }
  const std::string kGuide = id_of('a');

  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = data.str();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
    platform::system::install_files(faults);
    stores[Library::local] = local();
    fs::create_directories(out());
    ProgramFiles::Options options;
    options.resolve = [this](Library library) -> std::optional<fs::path> {
      auto found = stores.find(library);
      if (found == stores.end()) return std::nullopt;
      return found->second;
    };
    options.gather = [this](const std::vector<GuideRef>& refs) -> Outcome<std::vector<fs::path>, std::size_t> {
      std::vector<fs::path> folders;
      for (const auto& ref : refs) {
        auto found = stores.find(ref.library);
        if (found == stores.end()) return folders.size();
        folders.push_back(found->second);
      }
      return folders;
    };
    options.guide_file_word = [] { return library::qmf_file_word(); };
    options.word = [this](std::string_view key) { return language + ":" + std::string(key); };
    files = std::make_unique<ProgramFiles>(std::move(options));
    put_guide(local(), kGuide, guide_manifest("Install: the printer", 2));
    open_window("library");
  }
  void TearDown() override {
    platform::system::install_files(nullptr);
    platform::system::uninstall_for_tests();
  }

  void open_window(const std::string& label) {
    loop.on_loop([&] {
      platform::shell::WindowSpec spec;
      spec.label = label;
      spec.url = label + ".html";
      ASSERT_TRUE(loop.shell().create_window(spec).ok());
    });
  }
  AppHandle app() { return AppHandle{&loop.shell()}; }
  platform::shell::HeadlessShell::Plugins::FileDialogDouble& dialogs() { return loop.shell().plugins().file_dialog; }
  platform::shell::HeadlessShell::Plugins::OpenerDouble& opener() { return loop.shell().plugins().opener; }
  void answer(const fs::path& path) { dialogs().answer_next(path.string()); }
  std::vector<FileDialogRequest> asked() {
    std::lock_guard lock(dialogs().mutex);
    return dialogs().asked;
  }
  std::vector<std::string> revealed() {
    std::lock_guard lock(opener().mutex);
    return opener().revealed;
  }
  Bytes bytes_of(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
  }
  std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
  void unmask(const std::string& id, std::size_t step) {
    auto m = guide_manifest("Unmasked", 2);
    m.steps[step].redacted = false;
    put_guide(local(), id, m);
  }
};

TEST_F(ProgramFilesTest, AGuideFileIsWrittenWhereTheSaveDialogPointsAndShownOnce) {
  EXPECT_FALSE(files->reveal_written_export(app()));
  const fs::path target = out() / "printer.qmf";
  put(target, "an older file");
  answer(target);
  auto written = files->export_guide_to_file(app(), Library::local, kGuide);
  ASSERT_TRUE(written);
  ASSERT_TRUE(written.value());
  EXPECT_EQ(written.value()->name, "printer.qmf");
  EXPECT_EQ(written.value()->bytes, fs::file_size(target));
  auto contents = qmf::read_qmf_from_file(target);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->guides.at(0).guide.id, kGuide);
  EXPECT_FALSE(fs::exists(out() / "printer.qmf.part"));

  const auto requests = asked();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].mode, FileDialogRequest::Mode::Save);
  EXPECT_EQ(requests[0].default_path, "Install the printer.qmf");
  EXPECT_EQ(requests[0].title, "");
  EXPECT_EQ(requests[0].parent_window, "library");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, library::qmf_file_word());
  EXPECT_EQ(requests[0].filters[0].extensions, (std::vector<std::string>{"qmf"}));

  EXPECT_TRUE(files->reveal_written_export(app()));
  EXPECT_EQ(revealed(), (std::vector<std::string>{target.string()}));
  fs::remove(target);
  EXPECT_FALSE(files->reveal_written_export(app()));

  // A cancelled dialog answers nothing and changes nothing.
  auto cancelled = files->export_guide_to_file(app(), Library::local, kGuide);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled.value());
  EXPECT_EQ(files->written_export_path(), target.string());
}

TEST_F(ProgramFilesTest, ExportGuideTellsAnUnmaskedGuideFromAMissingOneBeforeAnyDialog) {
  unmask(id_of('b'), 1);
  EXPECT_EQ(files->export_guide_to_file(app(), Library::local, id_of('b')).error(), ExportError::notRedacted);
  put(local() / id_of('c') / "manifest.json", "{ torn");
  EXPECT_EQ(files->export_guide_to_file(app(), Library::local, id_of('c')).error(), ExportError::noSuchGuide);
  EXPECT_EQ(files->export_guide_to_file(app(), Library::folder, kGuide).error(), ExportError::noSuchGuide);
  EXPECT_TRUE(asked().empty());

  // A picture gone while the dialog is open: the guide is judged again as
  // the file is made, and no file is written.
  put_guide(local(), id_of('d'), guide_manifest("Changing", 2));
  dialogs().stay_open = true;
  std::future<Outcome<std::optional<ExportWritten>, ExportError>> exporting = std::async(
      std::launch::async, [&] { return files->export_guide_to_file(app(), Library::local, id_of('d')); });
  ASSERT_TRUE(testkit::wait_until([&] { return !dialogs().open_ids().empty(); }));
  fs::remove(local() / id_of('d') / "step-000002.webp");
  ASSERT_TRUE(dialogs().answer_open(dialogs().open_ids().at(0), (out() / "changed.qmf").string()));
  auto refused = exporting.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ExportError::notRedacted);
  EXPECT_EQ(asked().size(), 1u);
  EXPECT_FALSE(fs::exists(out() / "changed.qmf"));
  EXPECT_EQ(files->written_export_path(), std::nullopt);
}

TEST_F(ProgramFilesTest, ExportGuidesChecksEachGuideOnceAndCountsTheRequest) {
  EXPECT_EQ(files->export_guides_to_file(app(), {}).error(), (ExportRefusal{ExportError::noSuchGuide, std::nullopt}));
  EXPECT_TRUE(asked().empty());
  put_guide(local(), id_of('b'), guide_manifest("B", 1));
  const std::vector<GuideRef> twice = {{Library::local, kGuide}, {Library::local, kGuide}};
  answer(out() / "two.qmf");
  auto written = files->export_guides_to_file(app(), twice);
  ASSERT_TRUE(written);
  ASSERT_TRUE(written.value());
  EXPECT_EQ(asked().at(0).default_path, "2 guides.qmf");
  auto contents = qmf::read_qmf_from_file(out() / "two.qmf");
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->guides.size(), 1u);

  const std::vector<GuideRef> off = {{Library::local, kGuide}, {Library::local, id_of('b')}, {Library::server, kGuide}};
  EXPECT_EQ(files->export_guides_to_file(app(), off).error(), (ExportRefusal{ExportError::noSuchGuide, 2}));
  unmask(id_of('b'), 0);
  const std::vector<GuideRef> aba = {{Library::local, kGuide}, {Library::local, id_of('b')}, {Library::local, kGuide}};
  EXPECT_EQ(files->export_guides_to_file(app(), aba).error(), (ExportRefusal{ExportError::notRedacted, 1}));
  EXPECT_EQ(asked().size(), 1u);
}

// A made file that does not fit where it was chosen: the user hears that
// the disk is full, not to try another place. The small file system is the
// child's alone, in a mount namespace of its own.
TEST_F(ProgramFilesTest, AWriteOnAFullDiskIsRefusedAsAFullDisk) {
  const fs::path small = out() / "small";
  fs::create_directories(small);
  answer(small / "made.pdf");
  ASSERT_TRUE(files->choose_export_file(app(), Library::local, kGuide, Made::pdf));
  const Bytes made = bytes_of(1024 * 1024, 7);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      ::_exit(77);
    auto written = files->write_export_file(app(), made);
    const bool full = !written && written.error() == ExportError::diskFull;
    // Nothing half-written is left under the chosen name or beside it.
    ::_exit(full && !fs::exists(small / "made.pdf") && !fs::exists(small / "made.pdf.part") ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "a file system of its own cannot be mounted here (not root?)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was not refused as a full disk";
}

TEST_F(ProgramFilesTest, ThePendingChoiceIsUsedUpByTheWriteThatFindsIt) {
  const fs::path target = out() / "made.pdf";
  EXPECT_EQ(files->write_export_file(app(), bytes_of(8, 1)).error(), ExportError::notWritten);

  answer(target);
  auto chosen = files->choose_export_file(app(), Library::local, kGuide, Made::pdf);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen.value(), "made.pdf");
  const auto request = asked().at(0);
  EXPECT_EQ(request.default_path, "Install the printer.pdf");
  EXPECT_EQ(request.filters.at(0).name, "en:native.pdfFile");
  EXPECT_EQ(request.filters.at(0).extensions, (std::vector<std::string>{"pdf"}));

  // No bytes (a JSON payload reads as none) keeps the choice.
  EXPECT_EQ(files->write_export_file(app(), {}).error(), ExportError::notWritten);
  const Bytes made = bytes_of(3 * 1024 * 1024, 9);
  auto written = files->write_export_file(app(), made);
  ASSERT_TRUE(written);
  EXPECT_EQ(written.value().name, "made.pdf");
  EXPECT_EQ(written.value().bytes, made.size());
  EXPECT_EQ(slurp(target), text_of(made));
  EXPECT_EQ(files->write_export_file(app(), made).error(), ExportError::notWritten);

  // Chosen, then cancelled.
  answer(target);
  ASSERT_TRUE(files->choose_export_file(app(), Library::local, kGuide, Made::video));
  EXPECT_EQ(asked().at(1).default_path, "Install the printer.mp4");
  files->forget_pending_export();
  files->forget_pending_export();
  EXPECT_EQ(files->write_export_file(app(), made).error(), ExportError::notWritten);

  // Chosen, then the guide deleted: nothing is written.
  answer(out() / "gone.html");
  ASSERT_TRUE(files->choose_export_file(app(), Library::local, kGuide, Made::webPage));
  fs::remove_all(local() / kGuide);
  EXPECT_EQ(files->write_export_file(app(), made).error(), ExportError::noSuchGuide);
  EXPECT_FALSE(fs::exists(out() / "gone.html"));
}

TEST_F(ProgramFilesTest, ARefusedOrCancelledChoiceLeavesTheOneBefore) {
  const fs::path target = out() / "kept.docx";
  answer(target);
  ASSERT_TRUE(files->choose_export_file(app(), Library::local, kGuide, Made::word));
  unmask(id_of('b'), 0);
  EXPECT_EQ(files->choose_export_file(app(), Library::local, id_of('b'), Made::pdf).error(), ExportError::notRedacted);
  EXPECT_EQ(files->choose_export_file(app(), Library::server, kGuide, Made::pdf).error(), ExportError::noSuchGuide);
  EXPECT_EQ(asked().size(), 1u);
  auto cancelled = files->choose_export_file(app(), Library::local, kGuide, Made::gif);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled.value());
  ASSERT_TRUE(files->write_export_file(app(), bytes_of(10, 2)));
  EXPECT_EQ(fs::file_size(target), 10u);
}

TEST_F(ProgramFilesTest, AFailedWriteLeavesTheFileBeforeItAndNoPart) {
  const fs::path target = out() / "over.zip";
  put(target, "the file before");
  answer(target);
  ASSERT_TRUE(files->choose_export_file(app(), Library::local, kGuide, Made::markdown));
  faults->fail(platform::system::FileCall::rename, EACCES, "over.zip");
  EXPECT_EQ(files->write_export_file(app(), bytes_of(100, 3)).error(), ExportError::notWritten);
  EXPECT_EQ(slurp(target), "the file before");
  EXPECT_FALSE(fs::exists(out() / "over.zip.part"));

  // Over an existing file, the write replaces it.
  answer(target);
  ASSERT_TRUE(files->choose_export_file(app(), Library::local, kGuide, Made::markdown));
  ASSERT_TRUE(files->write_export_file(app(), bytes_of(100, 3)));
  EXPECT_EQ(slurp(target), text_of(bytes_of(100, 3)));
}

TEST_F(ProgramFilesTest, ACancelWhileTheBytesGoToDiskLeavesNoFileAndNoPart) {
  const fs::path target = out() / "cancelled.mp4";
  answer(target);
  ASSERT_TRUE(files->choose_export_file(app(), Library::local, kGuide, Made::video));
  // The user cancels once the bytes are written, before they take the name.
  faults->on_call = [this](const platform::system::FaultFiles::Call& call) {
    if (call.call == platform::system::FileCall::flush && call.path.find("cancelled.mp4.part") != std::string::npos)
      files->forget_pending_export();
  };
  EXPECT_EQ(files->write_export_file(app(), bytes_of(1024 * 1024, 4)).error(), ExportError::notWritten);
  faults->on_call = nullptr;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(out() / "cancelled.mp4.part"));

  // A cancel of an earlier making does not reach the next one.
  answer(target);
  ASSERT_TRUE(files->choose_export_file(app(), Library::local, kGuide, Made::video));
  ASSERT_TRUE(files->write_export_file(app(), bytes_of(10, 5)));
  EXPECT_EQ(fs::file_size(target), 10u);
}

TEST_F(ProgramFilesTest, MadeLabelsFollowTheLanguageWhileTheGuideFileWordStays) {
  answer(out() / "one.qmf");
  ASSERT_TRUE(files->export_guide_to_file(app(), Library::local, kGuide));
  answer(out() / "one.pdf");
  ASSERT_TRUE(files->choose_export_file(app(), Library::local, kGuide, Made::pdf));
  language = "de";
  answer(out() / "two.pdf");
  ASSERT_TRUE(files->choose_export_file(app(), Library::local, kGuide, Made::pdf));
  answer(out() / "two.qmf");
  ASSERT_TRUE(files->export_guides_to_file(app(), {{Library::local, kGuide}}));
  const auto requests = asked();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].filters[0].name, "en:native.pdfFile");
  EXPECT_EQ(requests[2].filters[0].name, "de:native.pdfFile");
  EXPECT_EQ(requests[3].filters[0].name, requests[0].filters[0].name);
  EXPECT_EQ(requests[3].default_path, "1 guide.qmf");
}

TEST_F(ProgramFilesTest, WithoutTheLibraryWindowTheDialogHasNoOwner) {
  loop.on_loop([&] { (void)loop.shell().close("library"); });
  answer(out() / "alone.qmf");
  ASSERT_TRUE(files->export_guide_to_file(app(), Library::local, kGuide));
  EXPECT_EQ(asked().at(0).parent_window, "");
}

TEST_F(ProgramFilesTest, TheSourceIsTheGuideFileInMemory) {
  auto bytes = files->guide_file_bytes(app(), Library::local, kGuide);
  ASSERT_TRUE(bytes);
  auto contents = qmf::read_qmf_from_bytes(text_of(bytes.value()));
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->guides.at(0).guide.title, "Install: the printer");
  EXPECT_EQ(contents->media.size(), 2u);
  unmask(id_of('b'), 1);
  EXPECT_EQ(files->guide_file_bytes(app(), Library::local, id_of('b')).error(), ExportError::notRedacted);
  EXPECT_EQ(files->guide_file_bytes(app(), Library::folder, kGuide).error(), ExportError::noSuchGuide);
  EXPECT_EQ(files->written_export_path(), std::nullopt);
}

TEST_F(ProgramFilesTest, TheLibraryBackupWritesARealGuideFile) {
  const auto library_store = recorder::storage::library_dir();
  ASSERT_TRUE(library_store);
  put_guide(*library_store, id_of('e'), guide_manifest("Backed up", 2));
  library::ProgramLibrary library(library::ProgramLibrary::Options{nullptr, files.get(), {}});
  answer(out() / "backup.qmf");
  auto written = library.write_library_backup(app());
  ASSERT_TRUE(written);
  EXPECT_TRUE(written.value());
  auto contents = qmf::read_qmf_from_file(out() / "backup.qmf");
  ASSERT_TRUE(contents);
  ASSERT_EQ(contents->guides.size(), 1u);
  EXPECT_EQ(contents->guides[0].guide.title, "Backed up");
  EXPECT_EQ(contents->media.size(), 2u);
}

// Every body that ends abnormally answers the export's own refusal.
struct ThrowingFiles final : Service {
  Outcome<std::optional<ExportWritten>, ExportError> export_guide_to_file(AppHandle, Library,
                                                                          const std::string&) override {
    throw std::runtime_error("disk gone");
  }
  Outcome<std::optional<ExportWritten>, ExportRefusal> export_guides_to_file(AppHandle,
                                                                             std::vector<GuideRef>) override {
    throw std::runtime_error("disk gone");
  }
  Outcome<Bytes, ExportError> guide_file_bytes(AppHandle, Library, const std::string&) override {
    throw std::runtime_error("disk gone");
  }
  Outcome<std::optional<std::string>, ExportError> choose_export_file(AppHandle, Library, const std::string&,
                                                                      Made) override {
    throw std::runtime_error("disk gone");
  }
  Outcome<ExportWritten, ExportError> write_export_file(AppHandle, Bytes) override {
    throw std::runtime_error("disk gone");
  }
};

TEST_F(ProgramFilesTest, EveryFallbackIsTheExportsOwnRefusal) {
  ThrowingFiles throwing;
  platform::Runtime runtime{platform::Runtime::Sizes{2, 4}};
  dispatch::ProgramServices services;
  services.app.files = &throwing;
  loop.shell().set_command_handler(dispatch::make_command_handler(loop.shell(), runtime, services));
  const json::Value guide = {{"library", "local"}, {"id", kGuide}};
  const std::vector<std::pair<std::string, platform::shell::Payload>> calls = {
      {"export_guide", guide},
      {"export_source", guide},
      {"choose_export", json::Value{{"library", "local"}, {"id", kGuide}, {"format", "pdf"}}},
      {"write_export", bytes_of(4, 1)},
      {"export_guides", json::Value{{"guides", json::Value::array({guide})}}},
  };
  for (const auto& [name, payload] : calls) {
    SCOPED_TRACE(name);
    auto pending = loop.shell().invoke("library", name, payload);
    auto answer = testkit::wait_answer(pending);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(platform::shell::payload_json_text(answer.body),
              name == "export_guides" ? R"({"why":"notWritten","guide":null})" : R"("notWritten")");
  }
}

}  // namespace program_files_test
}  // namespace vorsel::files
