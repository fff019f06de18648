#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "qmf/file.hpp"
#include "qmf/names.hpp"
#include "support/fixtures.hpp"
#include "support/zip_builder.hpp"
#include "testkit/temp_folder.hpp"
#include "write_ops.hpp"

using qmf::QmfError;
using K = qmf::QmfErrorKind;

namespace file_test {

std::vector<qmf::FileGuide> two_guides() {
  const std::string shared = qmftest::webp_lossless(4, 3);
  std::vector<qmf::FileGuide> guides{qmftest::base_file_guide(qmftest::guide_id(1), 2, shared),
                                     qmftest::base_file_guide(qmftest::guide_id(2), 3, shared)};
  guides[1].cover = qmftest::webp_extended(20, 10);
  return guides;
}

std::string write(const std::vector<qmf::FileGuide>& guides) {
  auto bytes = qmf::write_qmf_bytes(guides, qmftest::creator(), qmftest::fixed_now());
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return bytes.ok() ? *bytes : std::string();
}

std::optional<QmfError> error_of(const std::vector<qmf::FileGuide>& guides,
                                 const qmf::CreatedBy& by = qmftest::creator()) {
  auto bytes = qmf::write_qmf_bytes(guides, by, qmftest::fixed_now());
  if (bytes) return std::nullopt;
  return bytes.error();
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint32_t le(const std::string& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Fails the chosen call of one kind; counts from 1.
class FailingOps : public qmf::detail::FileOps {
 public:
  int fail_write = 0;
  bool fail_sync = false;
  bool fail_rename = false;
  int writes = 0;
  ssize_t write_at(int fd, const void* data, std::size_t n, off_t offset) override {
    if (++writes == fail_write) {
      errno = ENOSPC;
      return -1;
    }
    return FileOps::write_at(fd, data, n, offset);
  }
  int sync(int fd) override {
    if (fail_sync) {
      errno = EIO;
      return -1;
    }
    return FileOps::sync(fd);
  }
  int rename(const char* from, const char* to) override {
    if (fail_rename) {
      errno = EXDEV;
      return -1;
    }
    return FileOps::rename(from, to);
  }
};

TEST(QmfWriter, RoundTripWithASharedPictureAndACover) {
  const auto guides = two_guides();
  const std::string bytes = write(guides);
  auto contents = qmf::read_qmf_from_bytes(bytes);
  ASSERT_TRUE(contents.ok()) << contents.error();
  ASSERT_EQ(contents->guides.size(), 2u);
  ASSERT_EQ(contents->media.size(), 1u);  // five steps, one picture
  const std::string name = qmf::media_entry_name(qmf::sha256_hex(guides[0].frames[0].value()));
  for (const auto& doc : contents->guides) {
    for (const auto& step : doc.guide.steps) EXPECT_EQ(step.media->file, name);
  }
  qmf::GuideDoc expected = guides[1].doc;
  for (auto& step : expected.guide.steps) step.media->file = name;
  EXPECT_EQ(contents->guides[1], expected);
  EXPECT_EQ(contents->covers.at(qmftest::guide_id(2)), guides[1].cover);
  EXPECT_EQ(contents->envelope.createdAt, "2025-03-07T14:05:09.042Z");
  // files: covers, then guides, then media, never the first two entries.
  std::vector<std::string> listed;
  for (const auto& [n, entry] : contents->envelope.files) listed.push_back(n.substr(0, n.find('/')));
  EXPECT_EQ(listed, (std::vector<std::string>{"covers", "guides", "guides", "media"}));
}

TEST(QmfWriter, HeadersAsWritten) {
  const std::string bytes = write(two_guides());
  auto b = qmftest::ZipBuilder::from_archive(bytes);
  std::vector<std::string> order;
  for (const auto& e : b.entries) order.push_back(e.name.substr(0, e.name.find('/')));
  EXPECT_EQ(order, (std::vector<std::string>{"mimetype", "qmf.json", "guides", "guides", "media", "covers"}));
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(bytes.substr(30, 8), "mimetype");
  // Every central record: made by Unix, flags clear, the fixed time, mode
  // 0100644, no extra field, methods by kind.
  std::size_t at = bytes.find(std::string("PK\x01\x02", 4));
  std::size_t records = 0;
  while (at != std::string::npos && at + 46 <= bytes.size() && le(bytes, at, 4) == 0x02014b50) {
    const std::string name = bytes.substr(at + 46, le(bytes, at + 28, 2));
    SCOPED_TRACE(name);
    EXPECT_EQ(le(bytes, at + 4, 2) >> 8, 3u);
    EXPECT_EQ(le(bytes, at + 8, 2), 0u);
    EXPECT_EQ(le(bytes, at + 12, 2), 0u);
    EXPECT_EQ(le(bytes, at + 14, 2), 0x0021u);
    EXPECT_EQ(le(bytes, at + 30, 2), 0u);
    EXPECT_EQ(le(bytes, at + 38, 4), 0100644u << 16);
    const bool json = name == "qmf.json" || name.starts_with("guides/");
    EXPECT_EQ(le(bytes, at + 10, 2), json ? 8u : 0u);
    // Its local header carries no extra field either.
    const std::uint32_t local = le(bytes, at + 42, 4);
    EXPECT_EQ(le(bytes, local + 28, 2), 0u);
    EXPECT_EQ(le(bytes, local + 6, 2), 0u);
    if (name == "mimetype") {
      EXPECT_EQ(local, 0u);
    }
    ++records;
    at += 46 + le(bytes, at + 28, 2) + le(bytes, at + 30, 2) + le(bytes, at + 32, 2);
  }
  EXPECT_EQ(records, 6u);
}

TEST(QmfWriter, SameBytesEveryTimeAndOnDisk) {
  const auto guides = two_guides();
  const std::string first = write(guides);
  EXPECT_EQ(write(guides), first);
  testkit::TempFolder folder;
  const auto target = folder.path() / "out.qmf";
  ASSERT_EQ(qmf::write_qmf_file(target, guides, qmftest::creator(), qmftest::fixed_now()), std::nullopt);
  EXPECT_EQ(slurp(target), first);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.qmf.part"));
}

TEST(QmfWriter, HighlyCompressibleDocumentIsStored) {
  auto guides = two_guides();
  guides[0].doc.guide.tags.assign(1, std::string(200000, 'a'));
  auto b = qmftest::ZipBuilder::from_archive(write(guides));
  EXPECT_FALSE(b.entry("guides/" + qmftest::guide_id(1) + "/guide.json").deflate);
  EXPECT_TRUE(b.entry("guides/" + qmftest::guide_id(2) + "/guide.json").deflate);
  EXPECT_TRUE(qmf::read_qmf_from_bytes(write(guides)).ok());
}

TEST(QmfWriter, Refusals) {
  using G = std::vector<qmf::FileGuide>;
  auto guides = [] { return two_guides(); };
  struct Row {
    const char* what;
    std::function<G()> make;
    std::optional<QmfError> outcome;
  };
  const Row rows[] = {
      {"1001 guides, the first broken",
       [] {
         G g(1001, qmftest::base_file_guide(qmftest::guide_id(1)));
         g[0].doc.schemaVersion = 9;
         return g;
       },
       QmfError::of(K::TooManyGuides)},
      {"a step with media and no frame", [&] { auto g = guides(); g[1].frames[2].reset(); return g; },
       QmfError::at(K::FrameMismatch, 1)},
      {"a frame for a step without media", [&] { auto g = guides(); g[1].doc.guide.steps[2].media.reset(); return g; },
       QmfError::at(K::FrameMismatch, 1)},
      {"one frame more", [&] { auto g = guides(); g[0].frames.push_back(std::nullopt); return g; },
       QmfError::at(K::FrameMismatch, 0)},
      {"a PNG frame", [&] { auto g = guides(); g[1].frames[1] = std::string("\x89PNG\r\n\x1a\n0123456789abcdef"); return g; },
       QmfError{K::BadFrame, 1, 1, qmf::WebpRefusal::NotWebp}},
      {"1280 × 720 declared as 1280 × 721",
       [&] {
         auto g = guides();
         g[0].frames[1] = qmftest::tiny_webp(1280, 720);
         g[0].doc.guide.steps[1].media->width = 1280;
         g[0].doc.guide.steps[1].media->height = 721;
         return g;
       },
       QmfError::bad_guide(0, qmf::GuideFault::step_refused(qmf::StepFault::MediaSizeDiffers, 1))},
      {"a document check", [&] { auto g = guides(); g[1].doc.guide.kind = "standard"; return g; },
       QmfError::bad_guide(1, qmf::GuideFault::of(qmf::GuideFaultKind::UnknownGuideKind))},
      {"two guides with one id", [&] { auto g = guides(); g[1].doc.guide.id = g[0].doc.guide.id; return g; },
       QmfError::at(K::DuplicateGuide, 1)},
      {"a second id that is also malformed",
       [&] {
         auto g = guides();
         g.push_back(g[0]);
         g[2].doc.guide.id[0] = 'G';
         return g;
       },
       QmfError::bad_guide(2, qmf::GuideFault::of(qmf::GuideFaultKind::BadGuideId))},
      {"an animated cover",
       [&] {
         auto g = guides();
         std::string cover = *g[1].cover;
         cover[20] = static_cast<char>(cover[20] | 0x02);
         g[1].cover = cover;
         return g;
       },
       QmfError{K::BadCover, 1, std::nullopt, qmf::WebpRefusal::Animated}},
      {"a cover larger than any picture", [&] { auto g = guides(); g[1].cover = qmftest::tiny_webp(9000, 2000); return g; },
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(error_of(row.make()), row.outcome);
  }
  EXPECT_EQ(error_of(two_guides(), {"Vorsel", "1.0", ""}), QmfError::of(K::BadCreatedBy));
  // No guides: the mimetype and an empty envelope.
  auto empty = qmf::read_qmf_from_bytes(write({}));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->envelope.files.empty());
}

TEST(QmfWriter, EntryCountAtItsCap) {
  // 2 + 20 guides + 9,978 distinct pictures = 10,000 entries.
  std::vector<qmf::FileGuide> guides;
  int picture = 0;
  for (int g = 0; g < 20; ++g) {
    const std::size_t steps = g < 19 ? 500 : 478;
    qmf::FileGuide guide;
    guide.doc = qmftest::base_doc(qmftest::guide_id(g + 1), steps, true);
    for (auto& step : guide.doc.guide.steps) step.media->annotations.clear();
    for (std::size_t s = 0; s < steps; ++s) guide.frames.push_back(qmftest::tiny_webp(4, 3, std::to_string(picture++)));
    guides.push_back(std::move(guide));
  }
  const std::string bytes = write(guides);
  auto contents = qmf::read_qmf_from_bytes(bytes);
  ASSERT_TRUE(contents.ok()) << contents.error();
  EXPECT_EQ(contents->media.size(), 9978u);
  guides.back().cover = qmftest::tiny_webp(2, 2);
  EXPECT_EQ(error_of(guides), QmfError::of(K::TooManyEntries));
}

TEST(QmfWriter, ByteCapsAtTheirBoundaries) {
  // A guide document of exactly 64 MiB of JSON, padded through a tag.
  auto guides = std::vector<qmf::FileGuide>{qmftest::base_file_guide(qmftest::guide_id(1))};
  guides[0].doc.guide.tags = {""};
  const std::size_t base = qmf::write_guide_doc(guides[0].doc).size() +
                           (qmf::media_entry_name(std::string(64, '0')).size() - guides[0].doc.guide.steps[0].media->file.size()) * 2;
  guides[0].doc.guide.tags[0].assign(67108864 - base, 'x');
  auto bytes = qmf::write_qmf_bytes(guides, qmftest::creator(), qmftest::fixed_now());
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  guides[0].doc.guide.tags[0] += 'x';
  EXPECT_EQ(error_of(guides), QmfError::of(K::TooLarge));

  // The envelope and the whole content, through the preparation's sizes.
  const std::uint64_t mimetype = qmf::qmf_contract().mimetype.size();
  EXPECT_EQ(qmf::detail::check_byte_caps(4194304, 0), std::nullopt);
  EXPECT_EQ(qmf::detail::check_byte_caps(4194305, 0), QmfError::of(K::TooLarge));
  EXPECT_EQ(qmf::detail::check_byte_caps(1000, 2147483648u - 1000 - mimetype), std::nullopt);
  EXPECT_EQ(qmf::detail::check_byte_caps(1000, 2147483649u - 1000 - mimetype), QmfError::of(K::TooLarge));
}

TEST(QmfWriter, FailuresLeaveTheTargetAlone) {
  testkit::TempFolder folder;
  const auto target = folder.path() / "guide.qmf";
  const auto part = folder.path() / "guide.qmf.part";
  std::ofstream(target) << "old";
  const auto guides = two_guides();
  struct Case {
    const char* what;
    FailingOps ops;
    QmfError outcome;
  };
  Case cases[] = {{"the first write", {}, QmfError::io(qmf::IoKind::StorageFull)},
                  {"the third write", {}, QmfError::io(qmf::IoKind::StorageFull)},
                  {"forcing to disk", {}, QmfError::io(qmf::IoKind::Other)},
                  {"the rename", {}, QmfError::io(qmf::IoKind::Other)}};
  cases[0].ops.fail_write = 1;
  cases[1].ops.fail_write = 3;
  cases[2].ops.fail_sync = true;
  cases[3].ops.fail_rename = true;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto big = guides;
    big[0].frames[0] = qmftest::tiny_webp(4, 3, std::string(40000, 'p'));
    big[0].frames[1] = big[0].frames[0];
    EXPECT_EQ(qmf::detail::write_qmf_file_with(c.ops, target, big, qmftest::creator(), qmftest::fixed_now()),
              c.outcome);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_FALSE(std::filesystem::exists(part));
  }
  // A refused content leaves nothing either.
  auto broken = guides;
  broken[0].doc.guide.title.clear();
  EXPECT_EQ(qmf::write_qmf_file(target, broken, qmftest::creator(), qmftest::fixed_now())->kind, K::BadGuide);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_FALSE(std::filesystem::exists(part));
  // A left-over ".part" is replaced.
  std::ofstream(part) << "stale";
  EXPECT_EQ(qmf::write_qmf_file(target, guides, qmftest::creator(), qmftest::fixed_now()), std::nullopt);
  EXPECT_EQ(slurp(target), write(guides));
  EXPECT_FALSE(std::filesystem::exists(part));
}

TEST(QmfWriter, PathFailures) {
  testkit::TempFolder folder;
  const auto guides = two_guides();
  auto write_to = [&](const std::filesystem::path& p) {
    return qmf::write_qmf_file(p, guides, qmftest::creator(), qmftest::fixed_now());
  };
  EXPECT_EQ(write_to(folder.path() / "absent" / "g.qmf"), QmfError::io(qmf::IoKind::NotFound));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "absent"));
  EXPECT_EQ(write_to(""), QmfError::io(qmf::IoKind::InvalidInput));
  EXPECT_EQ(write_to("/"), QmfError::io(qmf::IoKind::InvalidInput));
  EXPECT_EQ(write_to(folder.path() / ".."), QmfError::io(qmf::IoKind::InvalidInput));
  // A folder standing where the ".part" file goes.
  std::filesystem::create_directory(folder.path() / "g.qmf.part");
  EXPECT_EQ(write_to(folder.path() / "g.qmf")->kind, K::Io);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "g.qmf"));
}

TEST(QmfWriter, TwoWritesToOneTargetBothSucceed) {
  testkit::TempFolder folder;
  const auto target = folder.path() / "shared.qmf";
  std::vector<qmf::FileGuide> a{qmftest::base_file_guide(qmftest::guide_id(1), 2, qmftest::tiny_webp(4, 3, std::string(300000, 'a')))};
  std::vector<qmf::FileGuide> b{qmftest::base_file_guide(qmftest::guide_id(2), 2, qmftest::tiny_webp(4, 3, std::string(300000, 'b')))};
  for (int round = 0; round < 5; ++round) {
    std::optional<QmfError> ra, rb;
    std::thread ta([&] { ra = qmf::write_qmf_file(target, a, qmftest::creator(), qmftest::fixed_now()); });
    std::thread tb([&] { rb = qmf::write_qmf_file(folder.path() / "." / "shared.qmf", b, qmftest::creator(), qmftest::fixed_now()); });
    ta.join();
    tb.join();
    EXPECT_EQ(ra, std::nullopt);
    EXPECT_EQ(rb, std::nullopt);
    const std::string written = slurp(target);
    EXPECT_TRUE(written == write(a) || written == write(b));
    EXPECT_TRUE(qmf::read_qmf_from_file(target).ok());
  }
}

TEST(QmfEndToEnd, ToolsAcceptAWrittenFile) {
  testkit::TempFolder folder;
  const auto target = folder.path() / "two guides.qmf";
  ASSERT_EQ(qmf::write_qmf_file(target, two_guides(), qmftest::creator(), qmftest::fixed_now()), std::nullopt);
  const std::string quoted = "'" + target.string() + "'";
  EXPECT_EQ(std::system(("unzip -tq " + quoted + " > /dev/null").c_str()), 0);
  const std::string listing = folder.path() / "listing.txt";
  ASSERT_EQ(std::system(("zipinfo " + quoted + " > '" + listing + "'").c_str()), 0);
  const std::string info = slurp(listing);
  EXPECT_NE(info.find("-rw-r--r--  6.3 unx       33 b- stor 80-Jan-01 00:00 mimetype"), std::string::npos) << info;
  EXPECT_NE(info.find("6 files"), std::string::npos) << info;
  auto from_file = qmf::read_qmf_from_file(target);
  auto from_bytes = qmf::read_qmf_from_bytes(slurp(target));
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  ASSERT_TRUE(from_bytes.ok()) << from_bytes.error();
  EXPECT_EQ(from_file->guides, from_bytes->guides);
  EXPECT_EQ(from_file->media, from_bytes->media);
  EXPECT_EQ(from_file->covers.size(), 1u);
}

}  // namespace file_test
