#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recorder/records/storage/atomic.hpp"
#include "recorder/records/storage/folders.hpp"
#include "support.hpp"

namespace storage_test {
namespace folders_test {

using namespace recorder::storage;
using platform::system::FileCall;

TEST_F(StorageTest, FolderForIdTakesOnlyIdsOfRealFolders) {
  fs::create_directories(root() / "ABCDEF0123456789ABCDEF0123456789");
  put(root() / kOtherId, "a file");
  fs::create_directories(root() / "elsewhere");
  std::string link = "11111111111111111111111111111111";
  fs::create_directory_symlink(root() / "elsewhere", root() / link);
  struct Case {
    std::string id;
    bool found;
  } cases[] = {
      {std::string(31, 'a'), false},
      {std::string(33, 'a'), false},
      {"0123456789abcdef0123456789abcdeg", false},
      {"ABCDEF0123456789ABCDEF0123456789", true},
      {kOtherId, false},  // a plain file
      {link, false},      // a link to a folder
  };
  for (const auto& c : cases) {
    auto folder = folder_for_id(root(), c.id);
    EXPECT_EQ(folder.has_value(), c.found) << c.id;
    if (c.found) {
      EXPECT_EQ(*folder, root() / c.id);
    }
  }
}

TEST_F(StorageTest, NewIdsAreLowerHexAndFixedBytesGiveFixedIds) {
  std::string a = new_random_id(), b = new_random_id();
  EXPECT_NE(a, b);
  for (const auto& id : {a, b}) {
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
  }
  files->fix_random(0);
  EXPECT_EQ(new_random_id(), "000102030405060708090a0b0c0d0e0f");
}

TEST_F(StorageTest, PrivateFoldersAreOwnersOnlyAndTheMarkerIsWrittenOnce) {
  mode_t old = ::umask(0);
  fs::path folder = root() / "a" / "b";
  ASSERT_FALSE(make_folder_private(folder));
  ASSERT_FALSE(write_file_atomically(folder, "manifest.json", "{}"));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  for (const char* name : {".metadata_never_index", "manifest.json"}) {
    ASSERT_EQ(::stat((folder / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  put(folder / ".metadata_never_index", "kept");
  ASSERT_FALSE(make_folder_private(folder));
  EXPECT_EQ(slurp(folder / ".metadata_never_index"), "kept");

  files->index_exclusion_ignored = true;
  EXPECT_TRUE(make_folder_private(root() / "c"));
}

TEST_F(StorageTest, LocksBelongToTheirHandle) {
  fs::path lock = root() / ".lock";
  EXPECT_FALSE(folder_lock_held(lock));
  EXPECT_FALSE(there(lock));  // asking creates nothing
  {
    auto first = lock_folder(lock);
    ASSERT_TRUE(first);
    EXPECT_FALSE(lock_folder(lock));
    EXPECT_TRUE(folder_lock_held(lock));
  }
  EXPECT_FALSE(folder_lock_held(lock));
  files->fail(FileCall::open, EACCES, ".lock");
  EXPECT_TRUE(folder_lock_held(lock));  // cannot be read: counts as held
}

TEST_F(StorageTest, AChildHoldsTheFolderUntilItDies) {
  fs::path sessions = root() / "sessions.noindex";
  auto made = create_recording_folder(sessions);
  ASSERT_TRUE(made);
  fs::path dir = made->dir;
  release_recording_folder(*made);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    auto held = lock_folder(dir / ".lock");
    char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto busy = open_recording_folder(sessions, dir);
  ASSERT_TRUE(busy);
  EXPECT_TRUE(std::holds_alternative<Busy>(*busy));

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  auto free = open_recording_folder(sessions, dir);
  ASSERT_TRUE(free);
  EXPECT_TRUE(std::holds_alternative<RecordingFolder>(*free));
}

}  // namespace folders_test
}  // namespace storage_test
