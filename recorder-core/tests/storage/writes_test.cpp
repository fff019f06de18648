#include <memory>

#include "platform/system/system.hpp"
#include "recorder/records/storage/atomic.hpp"
#include "recorder/settings/preferences.hpp"
#include "recorder/storage/pending.hpp"
#include "support.hpp"

namespace storage_test {
namespace writes_test {

using namespace recorder::storage;
using platform::system::FileCall;

TEST_F(StorageTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  struct Case {
    FileCall call;
    int error;
  } cases[] = {{FileCall::open, EACCES}, {FileCall::write, ENOSPC}, {FileCall::flush, EIO},
               {FileCall::close, EIO},   {FileCall::rename, EXDEV}};
  for (const auto& c : cases) {
    put(root() / "manifest.json", "old");
    files->fail(c.call, c.error);
    auto error = write_file_atomically(root(), "manifest.json", "new");
    EXPECT_EQ(error.value(), c.error) << name_of(c.call);
    EXPECT_EQ(slurp(root() / "manifest.json"), "old") << name_of(c.call);
    EXPECT_EQ(names_in(root()), std::vector<std::string>{"manifest.json"}) << name_of(c.call);
  }
  EXPECT_TRUE(write_file_atomically(root() / "missing", "manifest.json", "x"));
  EXPECT_FALSE(there(root() / "missing"));
}

TEST_F(StorageTest, AStaleTemporaryIsReplacedAndGone) {
  put(root() / ".manifest.json.part", "half a manifest from a crash");
  ASSERT_FALSE(write_file_atomically(root(), "manifest.json", "whole"));
  EXPECT_EQ(slurp(root() / "manifest.json"), "whole");
  EXPECT_FALSE(there(root() / ".manifest.json.part"));
}

TEST_F(StorageTest, PreferencesAreFlushedBeforeTheRenameAndTheFolderAfter) {
  fs::path path = root() / "settings" / "preferences.json";
  recorder::settings::Preferences p;
  p.recordKeys = "Ctrl+Alt+Shift+R";
  p.pauseKeys = "Ctrl+Alt+Shift+P";
  files->forget_calls();
  ASSERT_TRUE(recorder::settings::write_preferences(path, p));
  auto tree = json::Value::parse(slurp(path));
  EXPECT_EQ(tree.size(), 6u);
  std::vector<FileCall> order;
  for (const auto& call : files->calls())
    if (call.call != FileCall::create_folders) order.push_back(call.call);
  EXPECT_EQ(order, (std::vector<FileCall>{FileCall::open, FileCall::write, FileCall::flush, FileCall::close,
                                          FileCall::rename, FileCall::flush_folder}));
  for (const auto& call : files->calls()) {
    if (call.call == FileCall::open) {
      EXPECT_NE(call.path.find("preferences.json.partial"), std::string::npos);
    }
  }
  EXPECT_FALSE(there(root() / "settings" / "preferences.json.partial"));
}

}  // namespace writes_test

namespace pending_test {

using namespace recorder::storage;
using platform::system::FileCall;

class PendingTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = (root() / "data").string();
    if (platform::system::installed()) platform::system::uninstall_for_tests();
    ASSERT_TRUE(platform::system::install(std::move(system)));
    fs::create_directories(exports());
  }
  void TearDown() override {
    platform::system::uninstall_for_tests();
    StorageTest::TearDown();
  }
  fs::path exports() const { return root() / "Exports \xe9t\xe9"; }
  fs::path notes() const { return root() / "data" / "io.quellmark.vorsel" / std::string(kPendingFolder); }
  // An export's write as the program makes it: noted, written beside, renamed.
  void export_file(const fs::path& target) {
    fs::path part = target;
    part += ".part";
    PendingTemporary pending(part);
    (void)write_file_through(part, target, "%PDF-1.7 whole", true);
  }
};

TEST_F(PendingTest, AKilledExportLeavesNothingAfterTheNextStart) {
  const fs::path target = exports() / "Guide.pdf";
  ASSERT_TRUE(killed_before(*files, FileCall::rename, "Guide.pdf.part", 0, [&] { export_file(target); }));
  ASSERT_TRUE(there(exports() / "Guide.pdf.part"));
  // Something of the user's under a name of that form, never noted, stays.
  put(exports() / "Notes.txt.part", "the user's");
  EXPECT_EQ(remove_pending_temporaries(), 1u);
  EXPECT_EQ(names_in(exports()), (std::vector<std::string>{"Notes.txt.part"}));
  EXPECT_EQ(names_in(notes()), (std::vector<std::string>{".metadata_never_index"}));
}

TEST_F(PendingTest, AFailedExportCleansUpAtOnceAndAWholeOneKeepsNoNote) {
  files->fail(FileCall::flush, ENOSPC, "Full.pdf.part");
  export_file(exports() / "Full.pdf");
  export_file(exports() / "Whole.pdf");
  EXPECT_EQ(names_in(exports()), (std::vector<std::string>{"Whole.pdf"}));
  EXPECT_EQ(slurp(exports() / "Whole.pdf"), "%PDF-1.7 whole");
  EXPECT_EQ(names_in(notes()), (std::vector<std::string>{".metadata_never_index"}));
  EXPECT_EQ(remove_pending_temporaries(), 0u);
  EXPECT_TRUE(there(exports() / "Whole.pdf"));
}

}  // namespace pending_test
}  // namespace storage_test
