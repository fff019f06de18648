#include <gtest/gtest.h>

#include "qmf/names.hpp"
#include "support/fixtures.hpp"

using qmf::EntryNameRefusal;

namespace names_test {

const std::string kGuide(32, 'a');
const std::string kDigest = std::string(60, '0') + "beef";

std::string refusal_or_ok(const std::string& name) {
  auto parsed = qmf::parse_entry_name(name);
  if (const auto* refusal = std::get_if<EntryNameRefusal>(&parsed)) return std::to_string(static_cast<int>(*refusal));
  // A parsed name renders back to the same bytes.
  EXPECT_EQ(qmf::qmf_entry_name(std::get<qmf::EntryName>(parsed)), name);
  return "ok";
}

std::string r(EntryNameRefusal refusal) { return std::to_string(static_cast<int>(refusal)); }

TEST(QmfNames, ParsesEveryShapeWithItsId) {
  using qmf::EntryName;
  EXPECT_EQ(std::get<EntryName>(qmf::parse_entry_name("mimetype")), EntryName{qmf::MimetypeEntry{}});
  EXPECT_EQ(std::get<EntryName>(qmf::parse_entry_name("qmf.json")), EntryName{qmf::EnvelopeEntry{}});
  EXPECT_EQ(std::get<EntryName>(qmf::parse_entry_name("guides/" + kGuide + "/guide.json")),
            EntryName{qmf::GuideEntry{kGuide}});
  EXPECT_EQ(std::get<EntryName>(qmf::parse_entry_name("media/" + kDigest + ".webp")),
            EntryName{qmf::MediaEntry{kDigest}});
  EXPECT_EQ(std::get<EntryName>(qmf::parse_entry_name("covers/" + kGuide + ".webp")),
            EntryName{qmf::CoverEntry{kGuide}});
  EXPECT_EQ(qmf::media_entry_name(kDigest), "media/" + kDigest + ".webp");
}

TEST(QmfNames, Refusals) {
  const std::pair<std::string, std::string> rows[] = {
      {"guides/" + std::string(31, 'a') + "/guide.json", r(EntryNameRefusal::UnknownShape)},
      {"guides/" + std::string(33, 'a') + "/guide.json", r(EntryNameRefusal::UnknownShape)},
      {"guides/" + std::string(31, 'a') + "A/guide.json", r(EntryNameRefusal::UnknownShape)},
      {"media/.webp", r(EntryNameRefusal::UnknownShape)},
      {"./mimetype", r(EntryNameRefusal::UnknownShape)},
      {"guides//guide.json", r(EntryNameRefusal::UnknownShape)},
      {"Guides/" + kGuide + "/guide.json", r(EntryNameRefusal::UnknownShape)},
      {"media/", r(EntryNameRefusal::UnknownShape)},
      {"", r(EntryNameRefusal::NotPrintableAscii)},
      {"mime\x7Ftype", r(EntryNameRefusal::NotPrintableAscii)},
      {"mime\ttype", r(EntryNameRefusal::NotPrintableAscii)},
      {"m\xC3\xA9" "dia", r(EntryNameRefusal::NotPrintableAscii)},
      {"a\\b", r(EntryNameRefusal::Backslash)},
      {"/a\\b", r(EntryNameRefusal::Backslash)},
      {"/mimetype", r(EntryNameRefusal::AbsolutePath)},
      {"/C:/x", r(EntryNameRefusal::AbsolutePath)},
      {"C:x", r(EntryNameRefusal::DriveLetter)},
      {"z:", r(EntryNameRefusal::DriveLetter)},
      {"1:x", r(EntryNameRefusal::UnknownShape)},
      {"..", r(EntryNameRefusal::ParentSegment)},
      {"../qmf.json", r(EntryNameRefusal::ParentSegment)},
      {"media/../x", r(EntryNameRefusal::ParentSegment)},
      {"media/..", r(EntryNameRefusal::ParentSegment)},
      {"...", r(EntryNameRefusal::UnknownShape)},
      {"a..b/c", r(EntryNameRefusal::UnknownShape)},
      {"media/" + kDigest + ".webp", "ok"},
  };
  for (const auto& [name, outcome] : rows) EXPECT_EQ(refusal_or_ok(name), outcome) << name;
}

TEST(QmfNames, Ids) {
  EXPECT_TRUE(qmf::is_guide_id(kGuide));
  EXPECT_FALSE(qmf::is_guide_id(std::string(31, 'a')));
  EXPECT_FALSE(qmf::is_guide_id(std::string(33, 'a')));
  EXPECT_FALSE(qmf::is_guide_id(std::string(31, 'a') + "A"));
  EXPECT_FALSE(qmf::is_guide_id(std::string(31, 'a') + " "));
  EXPECT_TRUE(qmf::is_sha256_hex(kDigest));
  EXPECT_FALSE(qmf::is_sha256_hex(kDigest.substr(1)));
  EXPECT_FALSE(qmf::is_sha256_hex(kDigest + "0"));
  EXPECT_FALSE(qmf::is_sha256_hex(std::string(63, 'a') + "F"));
}

TEST(QmfTimestamps, Formatting) {
  using namespace std::chrono;
  using T = system_clock::time_point;
  EXPECT_EQ(qmf::format_utc_timestamp(T{}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(qmf::format_utc_timestamp(T{} - hours(30)), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(qmf::format_utc_timestamp(T{} + seconds(5) + nanoseconds(999'999'900)), "1970-01-01T00:00:05.999Z");
  // 2000-02-29 (the 400-year rule) and 2100-03-01 (the 100-year rule).
  EXPECT_EQ(qmf::format_utc_timestamp(T{} + seconds(951782400)), "2000-02-29T00:00:00.000Z");
  EXPECT_EQ(qmf::format_utc_timestamp(T{} + seconds(4107542400) + seconds(3723)), "2100-03-01T01:02:03.000Z");
  EXPECT_EQ(qmf::format_utc_timestamp(qmftest::fixed_now()), "2025-03-07T14:05:09.042Z");
  EXPECT_TRUE(qmf::is_utc_timestamp(qmf::format_utc_timestamp(qmftest::fixed_now())));
}

TEST(QmfTimestamps, Checking) {
  const std::pair<const char*, bool> rows[] = {
      {"2025-03-07T14:05:09Z", true},        {"2025-03-07T14:05:09.0Z", true},
      {"2025-03-07T14:05:09.123456789Z", true}, {"2025-02-31T14:05:09Z", true},
      {"2016-12-31T23:59:60Z", true},        {"2025-00-07T14:05:09Z", false},
      {"2025-13-07T14:05:09Z", false},       {"2025-03-00T14:05:09Z", false},
      {"2025-03-32T14:05:09Z", false},       {"2025-03-07T24:05:09Z", false},
      {"2025-03-07T14:60:09Z", false},       {"2025-03-07T14:05:61Z", false},
      {"2025-03-07T14:05:09.1234567890Z", false}, {"2025-03-07T14:05:09.Z", false},
      {"2025-03-07T14:05:09", false},        {"2025-03-07t14:05:09Z", false},
      {"2025-03-07T14:05:09z", false},       {"2025-03-07T14:05:09+00:00", false},
      {"2025-03-07T14:05:09Z ", false},      {"2025-03-07T14:05", false},
      {"", false},
  };
  for (const auto& [text, ok] : rows) EXPECT_EQ(qmf::is_utc_timestamp(text), ok) << text;
}

TEST(QmfEntries, RecordingTwiceKeepsTheSecond) {
  std::map<std::string, qmf::FileEntry> files;
  qmf::record_file_entry(files, "x", "first");
  qmf::record_file_entry(files, "x", "second!");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files["x"].bytes, 7u);
  EXPECT_EQ(files["x"].sha256, qmf::sha256_hex("second!"));
  EXPECT_EQ(qmf::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace names_test
