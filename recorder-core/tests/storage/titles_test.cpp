#include <cstdlib>
#include <ctime>

#include "recorder/storage/guides.hpp"
#include "recorder/storage/titles.hpp"
#include "support.hpp"
#include "testkit/time_zone.hpp"

namespace storage_test {
namespace titles_test {

using namespace recorder::storage;

using testkit::InZone;

TEST(DefaultTitle, LocalTimeInEnglish) {
  InZone berlin("Europe/Berlin");
  struct Case {
    std::uint64_t ms;
    const char* title;
  } cases[] = {
      {1'772'698'020'000, "Recording, 5 Mar 2026, 09:07"},  // 08:07 UTC, winter time
      {1'782'856'800'000, "Recording, 1 Jul 2026, 00:00"},  // 22:00 UTC, summer time
      {1'782'856'740'000, "Recording, 30 Jun 2026, 23:59"},
      {1'833'029'933'770'955, nullptr},
      {1'833'029'933'770'956, "Recording"},
      {UINT64_MAX, "Recording"},
  };
  for (const auto& c : cases) {
    std::string title = default_recording_title(c.ms);
    if (c.title) {
      EXPECT_EQ(title, c.title) << c.ms;
    } else {
      EXPECT_TRUE(title.starts_with("Recording, ")) << title;  // the last time that has a date
    }
  }
}

TEST(DefaultTitle, TimeZeroWestOfUtc) {
  InZone new_york("America/New_York");
  EXPECT_EQ(default_recording_title(0), "Recording, 31 Dec 1969, 19:00");
}

TEST_F(StorageTest, RenamesAreClippedAndBlankRemovesTheTitle) {
  InZone berlin("Europe/Berlin");
  fs::path library = root() / "library.noindex";
  fill_folder(library / kId, sample_manifest({1}));
  ASSERT_TRUE(clip_guide_title(library, kId, std::string(250, 't')));
  auto read = [&] {
    return std::get<recorder::manifest::StoredManifest>(
               recorder::manifest::read_stored_manifest(slurp(library / kId / "manifest.json")))
        .manifest;
  };
  EXPECT_EQ(read().recording.title, std::string(199, 't') + "\u2026");
  ASSERT_TRUE(clip_guide_title(library, kId, "   "));
  EXPECT_EQ(read().recording.title, std::nullopt);
  EXPECT_EQ(guide_title_or_date(read()), "Recording, 5 Mar 2026, 09:00");
}

}  // namespace titles_test
}  // namespace storage_test
