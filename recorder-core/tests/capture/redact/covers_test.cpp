#include <gtest/gtest.h>

#include "recorder/capture/redact/covers.hpp"
#include "storage/support.hpp"

namespace recorder::capture::redact {
namespace redact_covers_test {

using storage_test::put;
using storage_test::slurp;

class CoveredFrames : public storage_test::StorageTest {};

TEST_F(CoveredFrames, KeepsTheNamesWrittenAndDropsTheRestSilently) {
  auto made = storage::create_recording_folder(root() / "sessions.noindex");
  ASSERT_TRUE(made);
  storage::RecordingFolder folder = std::move(*made);
  put(folder.dir / "step-000001.webp", "plain");
  put(folder.dir / "step-000001-covered-1.webp", "covered one");
  put(folder.dir / "step-000002-covered-1.webp", "covered two");
  const std::vector<std::string> names = {"step-000001-covered-1.webp", "step-000001.webp", "../step-000002-covered-1.webp",
                                          "step-000003-covered-1.webp", "step-000002-covered-1.webp"};
  EXPECT_EQ(keep_written_covered_frames(names, folder),
            (std::vector<std::string>{"step-000001-covered-1.webp", "step-000002-covered-1.webp"}));
  EXPECT_EQ(slurp(folder.dir / "step-000001.webp"), "covered one");
  EXPECT_EQ(slurp(folder.dir / "step-000002.webp"), "covered two");
  // After the close nothing is written, so nothing is kept.
  ASSERT_TRUE(storage::close_recording_folder(folder));
  EXPECT_TRUE(keep_written_covered_frames({"step-000001-covered-1.webp"}, folder).empty());
}

}  // namespace redact_covers_test
}  // namespace recorder::capture::redact
