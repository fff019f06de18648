#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/probe.hpp"
#include "support.hpp"

namespace storage_test {
namespace sweep_test {

using namespace recorder::storage;
using platform::system::FileCall;

std::string id_of(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), '0') + id;
}

TEST_F(StorageTest, TheSweepRemovesOnlyWhatNobodyNeeds) {
  fs::path r = root() / "sessions";
  auto with_manifest = [&](const std::string& id, const std::string& text) { put(r / id / "manifest.json", text); };
  auto m = sample_manifest({0, 1});
  for (std::uint64_t v : {1, 2, 3}) {
    m.v = v;
    with_manifest(id_of(static_cast<int>(v)), manifest_text(m));  // kept: readable
  }
  std::string newer = manifest_text(m);
  newer.replace(newer.find("\"v\": 3"), 6, "\"v\": 4");
  with_manifest(id_of(4), newer);                    // kept: newer
  with_manifest(id_of(5), "{ damaged");              // kept: damaged
  with_manifest(id_of(6), "[1, 2, 3]");              // kept: damaged
  auto discarded = m;
  discarded.recording.end = recorder::manifest::Discarded{};
  with_manifest(id_of(7), manifest_text(discarded));  // swept
  fs::create_directories(r / "ABCDEF0123456789abcdef0123456789");  // swept: no manifest
  fs::create_directories(r / id_of(9));               // held by a child
  fs::create_directories(r / "elsewhere");
  fs::create_directory_symlink(r / "elsewhere", r / id_of(10));
  put(r / id_of(11), "a file");
  fs::create_directories(r / std::string(31, '1'));
  fs::create_directories(r / id_of(12));              // kept as `keep`
  fs::create_directories(r / id_of(13));              // cannot be deleted
  fs::create_directories(r / id_of(14));              // swept beside it

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    auto held = lock_folder(r / id_of(9) / ".lock");
    (void)!::write(ready[1], held ? "y" : "n", 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  files->fail(FileCall::remove_all, EBUSY, id_of(13));
  auto swept = sweep_leftover_recordings(r, r / id_of(12));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_FALSE(swept);
  EXPECT_EQ(swept.error().index(), 6);
  EXPECT_EQ(swept.error().source.code.value(), EBUSY);

  std::vector<std::string> expected = {std::string(31, '1')};
  for (int n : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13}) expected.push_back(id_of(n));
  expected.push_back("elsewhere");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(r), expected);

  EXPECT_EQ(*sweep_leftover_recordings(r), 3u);  // 9 once its holder died, 12, 13
  EXPECT_EQ(*sweep_leftover_recordings(root() / "missing"), 0u);
}

TEST_F(StorageTest, ProbeReadsVersionsAndDamage) {
  auto m = sample_manifest({0});
  put(root() / "a" / "manifest.json", manifest_text(m));
  auto readable = probe_folder_manifest(root() / "a");
  ASSERT_TRUE(std::holds_alternative<probe::Readable>(readable));
  EXPECT_EQ(std::get<probe::Readable>(readable).manifest, m);
  files->fail(FileCall::read, EIO);
  auto unreadable = probe_folder_manifest(root() / "a");
  ASSERT_TRUE(std::holds_alternative<probe::Unreadable>(unreadable));
  EXPECT_EQ(std::get<probe::Unreadable>(unreadable).reason, recorder::manifest::ManifestFault::damaged);
}

}  // namespace sweep_test
}  // namespace storage_test
