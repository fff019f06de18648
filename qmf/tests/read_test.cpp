#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "qmf/file.hpp"
#include "qmf/names.hpp"
#include "support/fixtures.hpp"
#include "support/zip_builder.hpp"
#include "testkit/temp_folder.hpp"

using qmf::GuideFault;
using qmf::GuideFaultKind;
using qmf::QmfError;
using qmf::StepFault;
using qmftest::ZipBuilder;
using K = qmf::QmfErrorKind;

namespace read_test {

using namespace std::string_literals;

// Entries of the valid file, in directory order.
constexpr std::uint64_t kEnvelope = 1;
constexpr std::uint64_t kGuide = 2;
constexpr std::uint64_t kMedia = 3;
constexpr std::uint64_t kCover = 4;

const std::string kId = qmftest::guide_id(1);

std::string valid_bytes() {
  std::vector<qmf::FileGuide> guides{qmftest::base_file_guide(kId)};
  guides[0].cover = qmftest::webp_lossy(16, 16);
  auto bytes = qmf::write_qmf_bytes(guides, qmftest::creator(), qmftest::fixed_now());
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return *bytes;
}

ZipBuilder valid() { return ZipBuilder::from_archive(valid_bytes()); }

std::string guide_name(const std::string& id = kId) { return "guides/" + id + "/guide.json"; }

void edit_envelope(ZipBuilder& b, const std::function<void(qmf::Envelope&)>& edit) {
  auto e = b.envelope();
  edit(e);
  b.set_envelope(e);
}

void replace_text(ZipBuilder& b, const std::string& entry, const std::string& from, const std::string& to) {
  std::string& text = b.entry(entry).content;
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

void edit_doc(ZipBuilder& b, const std::function<void(qmf::GuideDoc&)>& edit) {
  auto doc = qmf::read_guide_doc(b.entry(guide_name()).content);
  ASSERT_TRUE(doc.ok()) << doc.error();
  edit(*doc);
  b.entry(guide_name()).content = qmf::write_guide_doc(*doc);
  b.relist();
}

std::string media_name(const ZipBuilder& b) { return b.entries[kMedia].name; }

QmfError at(K kind, std::uint64_t position) { return QmfError::at(kind, position); }
QmfError of(K kind) { return QmfError::of(kind); }
QmfError bad_guide(GuideFaultKind kind) { return QmfError::bad_guide(0, GuideFault::of(kind)); }
QmfError step_fault(StepFault fault, std::uint64_t step) {
  return QmfError::bad_guide(0, GuideFault::step_refused(fault, step));
}

struct Row {
  const char* what;
  std::function<std::string()> bytes;
  std::optional<QmfError> outcome;  // none: read
};

std::function<std::string()> edited(std::function<void(ZipBuilder&)> edit) {
  return [edit] {
    ZipBuilder b = valid();
    edit(b);
    return b.build();
  };
}

std::optional<QmfError> outcome_of(const qmf::QmfResult<qmf::QmfContents>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Reads the bytes from memory and from a file. The two entry points must give
// the same kind and position, and for an accepted file the same contents; the
// result from memory is given.
qmf::QmfResult<qmf::QmfContents> read_both_ways(const std::string& bytes) {
  testkit::TempFolder folder;
  const auto path = folder.path() / "case.qmf";
  std::ofstream(path, std::ios::binary) << bytes;
  auto from_bytes = qmf::read_qmf_from_bytes(bytes);
  const auto from_file = qmf::read_qmf_from_file(path);
  EXPECT_EQ(outcome_of(from_file), outcome_of(from_bytes)) << "the file reader differs";
  if (from_file && from_bytes) {
    EXPECT_TRUE(from_file->envelope == from_bytes->envelope);
    EXPECT_TRUE(from_file->guides == from_bytes->guides);
    EXPECT_TRUE(from_file->media == from_bytes->media);
    EXPECT_TRUE(from_file->covers == from_bytes->covers);
  }
  return from_bytes;
}

TEST(QmfReader, HostileAndDamagedFiles) {
  const Row rows[] = {
      {"the valid file", valid_bytes, std::nullopt},
      {"rebuilt by the builder", edited([](ZipBuilder&) {}), std::nullopt},
      {"21 bytes", [] { return std::string(21, 'P'); }, of(K::Zip)},
      {"no entries at all", [] { return ZipBuilder{}.build(); }, of(K::MimetypeNotFirst)},
      {"an empty directory after other bytes",
       [] {
         ZipBuilder b;
         b.prefix = "PK";
         return b.build();
       },
       of(K::MimetypeNotFirst)},
      {"an archive comment", edited([](ZipBuilder& b) { b.comment = "note"; }), of(K::Zip)},
      {"0xFFFF entries", edited([](ZipBuilder& b) { b.total = 0xFFFF; }), of(K::Zip)},
      {"0xFFFFFFFF directory size", edited([](ZipBuilder& b) { b.directory_size = 0xFFFFFFFF; }), of(K::Zip)},
      {"a ZIP64 locator", edited([](ZipBuilder& b) { b.zip64_locator = true; }), of(K::Zip)},
      {"bytes before the file", [] { return "#!/bin/sh\n" + valid_bytes(); }, of(K::Zip)},
      {"bytes after the directory", edited([](ZipBuilder& b) { b.between = "xx"; }), of(K::Zip)},
      {"a second disk", edited([](ZipBuilder& b) { b.disk = 1; }), of(K::Zip)},
      {"the count cap over a garbage directory",
       edited([](ZipBuilder& b) {
         b.total = 10001;
         b.entries[kGuide].central_extra = std::string(200, '\xEE');
       }),
       of(K::TooManyEntries)},
      {"a record without its signature",
       [] {
         std::string bytes = valid_bytes();
         const auto first = bytes.find("PK\x01\x02");
         bytes[bytes.find("PK\x01\x02", first + 4) + 3] = 9;
         return bytes;
       },
       of(K::Zip)},
      {"records short of the directory", edited([](ZipBuilder& b) { b.total = 4; b.on_disk = 4; }), of(K::Zip)},
      {"0xFFFFFFFF in a record", edited([](ZipBuilder& b) { b.entries[kMedia].local_offset = 0xFFFFFFFF; }),
       of(K::Zip)},
      {"a duplicate entry", edited([](ZipBuilder& b) { b.entries.push_back(b.entries[kMedia]); }),
       of(K::DuplicateEntryName)},
      {"a directory entry", edited([](ZipBuilder& b) { b.add("media/", ""); }),
       QmfError{K::BadEntryName, 5, std::nullopt, qmf::EntryNameRefusal::UnknownShape}},
      {"a capital prefix", edited([](ZipBuilder& b) { b.add("Guides/" + kId + "/guide.json", "{}"); }),
       QmfError{K::BadEntryName, 5, std::nullopt, qmf::EntryNameRefusal::UnknownShape}},
      {"an absolute name", edited([](ZipBuilder& b) { b.add("/etc/passwd", "x"); }),
       QmfError{K::BadEntryName, 5, std::nullopt, qmf::EntryNameRefusal::AbsolutePath}},
      {"a local header without its signature",
       edited([](ZipBuilder& b) { b.entries[kMedia].local_signature = 0x04034b51; }), of(K::Zip)},
      {"an envelope one byte over its cap",
       edited([](ZipBuilder& b) { b.entries[kEnvelope].size = 4194305; }), at(K::EntryTooLarge, kEnvelope)},
      {"a guide document one byte over its cap",
       edited([](ZipBuilder& b) { b.entries[kGuide].size = 67108865; }), at(K::EntryTooLarge, kGuide)},
      {"sizes of exactly 2 GiB in all",
       edited([](ZipBuilder& b) {
         std::uint64_t others = 0;
         for (const auto& e : b.entries) others += e.content.size();
         b.entries[kMedia].size =
             static_cast<std::uint32_t>(2147483648u - (others - b.entries[kMedia].content.size()));
       }),
       at(K::TooCompressed, kMedia)},
      {"one byte more than 2 GiB",
       edited([](ZipBuilder& b) {
         std::uint64_t others = 0;
         for (const auto& e : b.entries) others += e.content.size();
         b.entries[kMedia].size =
             static_cast<std::uint32_t>(2147483649u - (others - b.entries[kMedia].content.size()));
       }),
       of(K::TooLarge)},
      {"1000 bytes deflated to 9",
       edited([](ZipBuilder& b) {
         b.entries[kMedia].method = 8;
         b.entries[kMedia].size = 1000;
         b.entries[kMedia].compressed = 9;
       }),
       at(K::TooCompressed, kMedia)},
      {"compressed size 0 for 1 byte",
       edited([](ZipBuilder& b) {
         b.add("media/" + std::string(64, '0') + ".webp", "x", true).compressed = 0;
       }),
       at(K::TooCompressed, 5)},
      {"encrypted before the method",
       edited([](ZipBuilder& b) {
         b.entries[kMedia].flags = 1;
         b.entries[kMedia].method = 12;
       }),
       at(K::Encrypted, kMedia)},
      {"another method", edited([](ZipBuilder& b) { b.entries[kMedia].method = 12; }), at(K::BadMethod, kMedia)},
      {"stored with another compressed size",
       edited([](ZipBuilder& b) { b.entries[kMedia].compressed = b.entries[kMedia].content.size() - 1; }),
       at(K::BadMethod, kMedia)},
      {"two entries on one data",
       [] {
         ZipBuilder b = valid();
         // Where the media's local header lands in a plain build.
         const std::string bytes = b.build();
         const auto media_header = bytes.find(std::string("PK\x03\x04", 4), bytes.find(b.entries[kGuide].name));
         b.entries[kCover].local_offset = static_cast<std::uint32_t>(media_header);
         return b.build();
       },
       of(K::OverlappingData)},
      {"data that runs into the directory",
       edited([](ZipBuilder& b) {
         b.entries[kCover].compressed = 100000;
         b.entries[kCover].size = 100000;
         edit_envelope(b, [&](auto& e) { e.files[b.entries[kCover].name].bytes = 100000; });
       }),
       at(K::EntryUnreadable, kCover)},
      {"a data start pushed past the directory",
       edited([](ZipBuilder& b) { b.entries[kMedia].local_extra_length = 0xFFFF; }),
       at(K::EntryUnreadable, kMedia)},
      {"data into the directory, found only when read",
       edited([](ZipBuilder& b) {
         b.entries[kMedia].local_extra_length = 0xFFFF;
         b.entries[0].content.back() = 'Z';
       }),
       of(K::BadMimetype)},
      {"the envelope first", edited([](ZipBuilder& b) { std::swap(b.entries[0], b.entries[1]); }),
       of(K::MimetypeNotFirst)},
      {"mimetype not at offset 0", edited([](ZipBuilder& b) { b.prefix = "PK"; }), of(K::MimetypeNotFirst)},
      {"a deflated mimetype", edited([](ZipBuilder& b) { b.entries[0].deflate = true; }), of(K::MimetypeCompressed)},
      {"a mimetype with a line feed", edited([](ZipBuilder& b) { b.entries[0].content += "\n"; }),
       of(K::BadMimetype)},
      {"a mimetype of the same length", edited([](ZipBuilder& b) { b.entries[0].content.back() = 'Z'; }),
       of(K::BadMimetype)},
      {"a mimetype with an extra field", edited([](ZipBuilder& b) { b.entries[0].local_extra = "\x01\x00\x00\x00"s; }),
       std::nullopt},
      {"no envelope", edited([](ZipBuilder& b) { b.entries.erase(b.entries.begin() + 1); }), of(K::NoEnvelope)},
      {"an envelope that is no JSON", edited([](ZipBuilder& b) { b.entries[kEnvelope].content = "{"; }),
       of(K::BadEnvelope)},
      {"an envelope with a key more",
       edited([](ZipBuilder& b) { replace_text(b, "qmf.json", "\"files\"", "\"later\":1,\"files\""); }),
       of(K::BadEnvelope)},
      {"formatVersion as a string",
       edited([](ZipBuilder& b) { replace_text(b, "qmf.json", "\"formatVersion\":1", "\"formatVersion\":\"1\""); }),
       of(K::BadEnvelope)},
      {"formatVersion 0", edited([](ZipBuilder& b) { edit_envelope(b, [](auto& e) { e.formatVersion = 0; }); }),
       of(K::WrongFormat)},
      {"formatVersion absent",
       edited([](ZipBuilder& b) { replace_text(b, "qmf.json", "\"formatVersion\":1,", ""); }), of(K::WrongFormat)},
      {"formatVersion 2", edited([](ZipBuilder& b) { edit_envelope(b, [](auto& e) { e.formatVersion = 2; }); }),
       of(K::NewerVersion)},
      {"format with a trailing space",
       edited([](ZipBuilder& b) { edit_envelope(b, [](auto& e) { e.format += " "; }); }), of(K::WrongFormat)},
      {"format before formatVersion",
       edited([](ZipBuilder& b) {
         edit_envelope(b, [](auto& e) {
           e.format = "other";
           e.formatVersion = 2;
         });
       }),
       of(K::WrongFormat)},
      {"a bad createdAt", edited([](ZipBuilder& b) { edit_envelope(b, [](auto& e) { e.createdAt = "now"; }); }),
       of(K::BadEnvelope)},
      {"createdBy with a tab",
       edited([](ZipBuilder& b) { edit_envelope(b, [](auto& e) { e.createdBy.version = "1\t0"; }); }),
       of(K::BadEnvelope)},
      {"1001 listed guides",
       edited([](ZipBuilder& b) {
         edit_envelope(b, [](auto& e) {
           for (int i = 2; i <= 1001; ++i) e.guides.push_back(qmftest::guide_id(i));
         });
       }),
       of(K::BadGuideList)},
      {"a guide listed twice",
       edited([](ZipBuilder& b) { edit_envelope(b, [](auto& e) { e.guides.push_back(e.guides[0]); }); }),
       of(K::BadGuideList)},
      {"a listed id of 31 digits",
       edited([](ZipBuilder& b) { edit_envelope(b, [](auto& e) { e.guides[0].pop_back(); }); }),
       of(K::BadGuideList)},
      {"files listing the mimetype",
       edited([](ZipBuilder& b) { edit_envelope(b, [](auto& e) { e.files["mimetype"] = {std::string(64, 'a'), 33}; }); }),
       of(K::BadEnvelope)},
      {"a digest in upper case",
       edited([](ZipBuilder& b) {
         edit_envelope(b, [&](auto& e) { e.files[b.entries[kCover].name].sha256 = std::string(64, 'A'); });
       }),
       of(K::BadEnvelope)},
      {"an unlisted entry",
       edited([&](ZipBuilder& b) { edit_envelope(b, [&](auto& e) { e.files.erase(media_name(b)); }); }),
       at(K::UnlistedEntry, kMedia)},
      {"a listed byte count one off",
       edited([](ZipBuilder& b) { edit_envelope(b, [&](auto& e) { e.files[media_name(b)].bytes += 1; }); }),
       at(K::SizeMismatch, kMedia)},
      {"a listed name without an entry",
       edited([](ZipBuilder& b) {
         edit_envelope(b, [](auto& e) { e.files[qmf::media_entry_name(std::string(64, 'c'))] = {std::string(64, 'c'), 1}; });
       }),
       of(K::MissingEntry)},
      {"a guide document that is not listed",
       edited([](ZipBuilder& b) { edit_envelope(b, [](auto& e) { e.guides.clear(); }); }), of(K::BadGuideList)},
      {"a cover of an unlisted guide",
       edited([](ZipBuilder& b) {
         b.entries[kCover].name = "covers/" + qmftest::guide_id(2) + ".webp";
         b.relist();
       }),
       at(K::OrphanEntry, kCover)},
      {"picture bytes changed after the envelope",
       edited([](ZipBuilder& b) { b.entries[kMedia].content.back() ^= 1; }), at(K::DigestMismatch, kMedia)},
      {"a picture under another picture's address",
       edited([](ZipBuilder& b) {
         const std::string other = qmf::media_entry_name(qmf::sha256_hex("another picture"));
         edit_doc(b, [&](auto& d) { for (auto& s : d.guide.steps) s.media->file = other; });
         b.entries[kMedia].name = other;
         b.relist();
       }),
       at(K::DigestMismatch, kMedia)},
      {"a damaged deflate stream",
       edited([](ZipBuilder& b) {
         std::string data = qmftest::raw_deflate(b.entries[kGuide].content);
         for (std::size_t i = 0; i < data.size(); i += 3) data[i] = static_cast<char>(0xFF);
         b.entries[kGuide].data = data;
       }),
       at(K::EntryUnreadable, kGuide)},
      {"a damaged CRC-32", edited([](ZipBuilder& b) { b.entries[kMedia].crc = 12345; }),
       at(K::EntryUnreadable, kMedia)},
      {"schemaVersion 4", edited([](ZipBuilder& b) { edit_doc(b, [](auto& d) { d.schemaVersion = 4; }); }),
       at(K::NewerVersion, 0)},
      {"schemaVersion 2", edited([](ZipBuilder& b) { edit_doc(b, [](auto& d) { d.schemaVersion = 2; }); }),
       bad_guide(GuideFaultKind::WrongSchemaVersion)},
      {"no schemaVersion",
       edited([](ZipBuilder& b) {
         replace_text(b, guide_name(), "\"schemaVersion\":3,", "");
         b.relist();
       }),
       bad_guide(GuideFaultKind::WrongSchemaVersion)},
      {"an extra top-level member",
       edited([](ZipBuilder& b) {
         replace_text(b, guide_name(), "\"guide\":", "\"extra\":1,\"guide\":");
         b.relist();
       }),
       bad_guide(GuideFaultKind::UnreadableGuideDoc)},
      {"a guide id other than its entry's",
       edited([](ZipBuilder& b) { edit_doc(b, [](auto& d) { d.guide.id = qmftest::guide_id(9); }); }),
       bad_guide(GuideFaultKind::BadGuideId)},
      {"a check of the document",
       edited([](ZipBuilder& b) { edit_doc(b, [](auto& d) { d.guide.steps[1].links = {{"m", "mailto:x@y"}}; }); }),
       step_fault(StepFault::BadLink, 1)},
      {"a picture the archive lacks",
       edited([](ZipBuilder& b) {
         edit_doc(b, [](auto& d) { d.guide.steps[1].media->file = qmf::media_entry_name(std::string(64, 'd')); });
       }),
       step_fault(StepFault::MediaMissing, 1)},
      {"a picture of another size",
       edited([](ZipBuilder& b) { edit_doc(b, [](auto& d) { d.guide.steps[0].media->height = 4; }); }),
       step_fault(StepFault::MediaSizeDiffers, 0)},
      {"a cover that is no WebP",
       edited([](ZipBuilder& b) {
         b.entries[kCover].content = "\x89PNG\r\n\x1a\n not really a picture";
         b.relist();
       }),
       QmfError{K::BadImage, kCover, std::nullopt, qmf::WebpRefusal::NotWebp}},
      {"a picture no step shows",
       edited([](ZipBuilder& b) {
         const std::string picture = qmftest::tiny_webp(2, 2);
         b.add(qmf::media_entry_name(qmf::sha256_hex(picture)), picture);
         b.relist();
       }),
       at(K::OrphanEntry, 5)},
      {"a file with no guides",
       edited([](ZipBuilder& b) {
         b.entries.resize(2);
         edit_envelope(b, [](auto& e) {
           e.guides.clear();
           e.files.clear();
         });
       }),
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(outcome_of(read_both_ways(row.bytes())), row.outcome);
  }
}

TEST(QmfReader, EnvelopeAtItsCapIsRead) {
  ZipBuilder b = valid();
  b.entries[kEnvelope].content.resize(4194304, ' ');
  b.entries[kEnvelope].deflate = false;
  EXPECT_TRUE(read_both_ways(b.build()).ok());
  b.entries[kEnvelope].content += ' ';
  EXPECT_EQ(outcome_of(read_both_ways(b.build())), at(K::EntryTooLarge, kEnvelope));
}

TEST(QmfReader, FileFailuresAreIo) {
  testkit::TempFolder folder;
  auto missing = qmf::read_qmf_from_file(folder.path() / "absent.qmf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), QmfError::io(qmf::IoKind::NotFound));
  auto directory = qmf::read_qmf_from_file(folder.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().kind, K::Io);
}

TEST(QmfReader, ContentsOfAValidFile) {
  auto contents = read_both_ways(valid_bytes());
  ASSERT_TRUE(contents.ok()) << contents.error();
  EXPECT_EQ(contents->envelope.createdBy, qmftest::creator());
  ASSERT_EQ(contents->guides.size(), 1u);
  EXPECT_EQ(contents->guides[0].guide.id, kId);
  ASSERT_EQ(contents->media.size(), 1u);
  const qmf::Media& media = *contents->guides[0].guide.steps[1].media;
  ASSERT_NE(qmf::media_bytes(*contents, media), nullptr);
  EXPECT_EQ(*qmf::media_bytes(*contents, media), qmftest::webp_lossless(4, 3));
  EXPECT_EQ(contents->covers.at(kId), qmftest::webp_lossy(16, 16));
}

TEST(QmfReader, FormerFuzzCrashesAreRefusedOrRead) {
  for (const auto& file : std::filesystem::directory_iterator(QMF_FUZZ_CRASHES)) {
    if (file.path().filename() == ".gitkeep") continue;
    SCOPED_TRACE(file.path().string());
    std::ifstream in(file.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    (void)read_both_ways(bytes);
  }
}

}  // namespace read_test
