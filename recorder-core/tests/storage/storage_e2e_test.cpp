#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/system.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/probe.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "support.hpp"

namespace storage_test {
namespace storage_e2e_test {

using namespace recorder::storage;

// From a fresh application-data folder: record, lose a second recording to
// a killed process, sweep, then save, append, copy back, list, probe and
// delete, looking at the disk after each step.
TEST(storage_e2e, ARecordingBecomesAGuideAndGoes) {
  testkit::TempFolder data;
  auto system = std::make_unique<platform::system::MemorySystem>();
  system->data_home = data.str();
  if (platform::system::installed()) platform::system::uninstall_for_tests();
  ASSERT_TRUE(platform::system::install(std::move(system)));
  fs::path sessions = *sessions_dir();
  fs::path library = *library_dir();
  EXPECT_EQ(sessions, data.path() / "io.quellmark.vorsel" / "sessions.noindex");

  // 1. Record.
  auto made = create_recording_folder(sessions);
  ASSERT_TRUE(made);
  RecordingFolder recording = std::move(*made);
  auto m = sample_manifest({0, 1});
  for (const auto& step : m.steps) ASSERT_TRUE(save_step_frame(recording, step.seq, "frame"));
  ASSERT_TRUE(*write_manifest_file(recording, manifest_text(m)));
  EXPECT_EQ(names_in(recording.dir), (std::vector<std::string>{".lock", ".metadata_never_index", "manifest.json",
                                                               "step-000000.webp", "step-000001.webp"}));

  // 2. A second recording whose process dies.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    auto lost = create_recording_folder(sessions);
    if (lost) (void)save_step_frame(*lost, 0, "frame");
    (void)!::write(ready[1], lost && lost->lock ? "y" : "n", 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(names_in(sessions).size(), 3u);  // the marker and two recordings
  EXPECT_EQ(*sweep_leftover_recordings(sessions, recording.dir), 0u);  // the child still holds its folder
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  // 3. The sweep takes the dead recording and leaves the live one.
  EXPECT_EQ(*sweep_leftover_recordings(sessions), 1u);
  EXPECT_EQ(names_in(sessions), (std::vector<std::string>{".metadata_never_index", recording.dir.filename()}));

  // 4. Save, append, copy back, list, probe, delete.
  auto id = write_guide_folder(sessions, recording.dir, library);
  ASSERT_TRUE(id);
  release_recording_folder(recording);
  EXPECT_TRUE(there(library / *id / "step-000001.webp"));
  EXPECT_EQ(names_in(sessions), std::vector<std::string>{".metadata_never_index"});

  auto more = create_recording_folder(sessions);
  ASSERT_TRUE(more);
  auto extra = sample_manifest({0});
  ASSERT_TRUE(save_step_frame(*more, 0, "extra"));
  ASSERT_TRUE(append_recording_to_guide(more->dir, extra, library, *id));
  EXPECT_EQ(slurp(library / *id / "step-000002.webp"), "extra");
  ASSERT_TRUE(close_recording_folder(*more));
  EXPECT_FALSE(there(more->dir));

  auto copy = copy_guide_into_recording(library, *id, sessions);
  ASSERT_TRUE(copy);
  EXPECT_EQ(slurp(*copy / "manifest.json"), slurp(library / *id / "manifest.json"));
  auto opened = open_recording_folder(sessions, *copy);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(std::holds_alternative<RecordingFolder>(*opened));
  EXPECT_TRUE(std::holds_alternative<probe::Locked>(probe_folder_manifest(*copy)));

  auto listed = list_guide_folders(library);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, *id);
  auto probed = probe_guide_folder(library, *id);
  ASSERT_TRUE(probed && std::holds_alternative<probe::Readable>(*probed));
  EXPECT_EQ(std::get<probe::Readable>(*probed).manifest.steps.size(), 3u);

  ASSERT_TRUE(delete_guide_folder(library, *id));
  EXPECT_FALSE(there(library / *id));
  EXPECT_TRUE(list_guide_folders(library).empty());
  ASSERT_TRUE(close_recording_folder(std::get<RecordingFolder>(*opened)));
  EXPECT_EQ(names_in(sessions), std::vector<std::string>{".metadata_never_index"});
  platform::system::uninstall_for_tests();
}

}  // namespace storage_e2e_test
}  // namespace storage_test
