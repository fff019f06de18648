#include "recorder/storage/atomic.hpp"
#include "recorder/settings/preferences.hpp"
#include "support.hpp"

namespace storage_test {
namespace atomic_test {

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

}  // namespace atomic_test
}  // namespace storage_test
