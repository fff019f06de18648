// Library guides into guide files over real folders of WebP pictures: the
// file form read back through the container's reader, the exportability
// rule, the list and backup writers and their caps.

#include "vorsel/files/transfer.hpp"

#include <gtest/gtest.h>

#include "files/support/guide_fixture.hpp"
#include "platform/system/system.hpp"
#include "qmf/file.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/lookups.hpp"
#include "testkit/case_name.hpp"
#include "testkit/small_disk.hpp"
#include "testkit/testkit.hpp"

namespace vorsel::files {
namespace transfer_test {

using namespace vorsel::files_fixture;
namespace records = recorder::records;

class TransferTest : public ::testing::Test {
 protected:
  testkit::TempFolder data;
  fs::path store() const { return data.path() / "store"; }
  fs::path other() const { return data.path() / "other"; }

  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = data.str();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
  }
  void TearDown() override { platform::system::uninstall_for_tests(); }

  qmf::QmfContents read_back(qmf::FileGuide guide) {
    auto bytes = guide_to_qmf_bytes(std::move(guide));
    EXPECT_TRUE(bytes);
    auto contents = qmf::read_qmf_from_bytes(bytes ? bytes.value() : std::string());
    EXPECT_TRUE(contents) << "the writer's bytes do not read back";
    return contents ? std::move(*contents) : qmf::QmfContents{};
  }
  qmf::QmfContents read_file(const fs::path& path) {
    auto contents = qmf::read_qmf_from_file(path);
    EXPECT_TRUE(contents);
    return contents ? std::move(*contents) : qmf::QmfContents{};
  }
  std::vector<std::string> ids_in(const qmf::QmfContents& contents) {
    std::vector<std::string> ids;
    for (const auto& doc : contents.guides) ids.push_back(doc.guide.id);
    return ids;
  }
};

// Two recorded steps, the first followed by three text steps.
recorder::manifest::Manifest full_guide() {
  auto m = guide_manifest("Install the printer", 2);
  m.recording.zoomEnabled = false;
  m.recording.system = recorder::manifest::System{"linux", std::string("12"), std::nullopt, std::string("en")};
  auto& first = m.steps[0];
  first.rename = "Open the settings";
  first.description = "Recorded words";
  first.bubble = "";  // an empty override: no paragraph at all
  first.notes = {{records::NoteKind::warning, "  "}, {records::NoteKind::tip, "Hold  Shift"}};
  first.annotations.push_back(records::Callout{"c1", 1, 10, 20, "here"});
  records::TextStep own;
  own.seq = 4;
  own.title = "Own uid";
  own.uid = "text-own";
  own.link = records::Link{"Write to us", "mailto:help@example.com"};
  records::TextStep plain;
  plain.seq = 5;
  plain.title = "No uid";
  plain.description = "Wait   for it";
  plain.link = records::Link{"Shouting", "HTTPS://example.com"};
  records::TextStep linked;
  linked.seq = 6;
  linked.title = "Linked";
  linked.link = records::Link{"Manual", "https://example.com/manual"};
  first.after = {own, plain, linked};
  m.steps[1].description = "Prints a page";
  return m;
}

void add_raw_keys(json::Value& tree) {
  tree["steps"][0]["uid"] = "recorded-one";
  tree["steps"][1]["uid"] = "recorded-two";
  tree["steps"][1]["repair"] = {{"size", {{"width", 3}}}};
  tree["collection"] = "Office";
}

TEST_F(TransferTest, TheFileFormReadsBackWithItsStepsUidsAndMetadata) {
  put_guide(store(), id_of('a'), full_guide(), add_raw_keys);
  auto built = build_file_guide(store(), id_of('a'));
  ASSERT_TRUE(built);
  EXPECT_FALSE(built.value().cover);
  ASSERT_EQ(built.value().frames.size(), 5u);
  EXPECT_EQ(*built.value().frames[0], slurp(store() / id_of('a') / "step-000001.webp"));
  for (std::size_t at : {1, 2, 3}) EXPECT_FALSE(built.value().frames[at]);

  auto contents = read_back(std::move(built.value()));
  ASSERT_EQ(contents.guides.size(), 1u);
  EXPECT_TRUE(contents.covers.empty());
  const qmf::Guide& guide = contents.guides[0].guide;
  EXPECT_EQ(guide.id, id_of('a'));
  EXPECT_EQ(guide.title, "Install the printer");
  EXPECT_EQ(guide.kind, "SLIDESHOW");
  EXPECT_EQ(guide.visibility, "private");
  ASSERT_TRUE(guide.metadata);
  EXPECT_EQ((*guide.metadata)["zoomEnabled"], false);
  EXPECT_EQ((*guide.metadata)["collection"], "Office");
  EXPECT_EQ((*guide.metadata)["pointerStyle"], "dot");

  ASSERT_EQ(guide.steps.size(), 5u);
  for (std::uint32_t at = 0; at < 5; ++at) EXPECT_EQ(guide.steps[at].position, at);
  const qmf::Step& first = guide.steps[0];
  EXPECT_EQ(first.title, "Open the settings");
  ASSERT_TRUE(first.bodyRichtext);
  // The blank warning is dropped and the empty override leaves no paragraph.
  EXPECT_EQ(first.bodyRichtext->dump(),
            R"({"content":[{"content":[{"attrs":{"icon":"💡","variant":"tip"},"content":[{"content":[{"text":)"
            R"("Hold Shift","type":"text"}],"type":"paragraph"}],"type":"infobox"}],"type":"infoboxGroup"}],)"
            R"("type":"doc"})");
  EXPECT_EQ((*first.metadata)["stepUid"], "recorded-one");
  EXPECT_FALSE(first.metadata->contains("repair"));
  ASSERT_TRUE(first.media);
  EXPECT_EQ(first.media->mimeType, "image/webp");
  EXPECT_EQ(first.media->width, 64u);
  EXPECT_EQ(first.media->annotations.size(), 1u);
  EXPECT_NE(qmf::media_bytes(contents, *first.media), nullptr);

  // Text steps: no media, their own uid, links only as the container takes
  // them.
  EXPECT_EQ(guide.steps[1].title, "Own uid");
  EXPECT_FALSE(guide.steps[1].media);
  EXPECT_EQ((*guide.steps[1].metadata)["stepUid"], "text-own");
  EXPECT_EQ((*guide.steps[1].metadata)["kind"], "slideshow");
  EXPECT_TRUE(guide.steps[1].links.empty());
  EXPECT_FALSE(guide.steps[2].metadata->contains("stepUid"));
  EXPECT_TRUE(guide.steps[2].links.empty());
  EXPECT_EQ(guide.steps[2].bodyRichtext->dump(),
            R"({"content":[{"content":[{"text":"Wait for it","type":"text"}],"type":"paragraph"}],"type":"doc"})");
  EXPECT_FALSE(guide.steps[3].metadata->contains("stepUid"));
  EXPECT_EQ(guide.steps[3].links, (std::vector<qmf::Link>{{"Manual", "https://example.com/manual"}}));
  EXPECT_FALSE(guide.steps[3].bodyRichtext);

  const qmf::Step& second = guide.steps[4];
  EXPECT_EQ(second.title, "Click 2");
  EXPECT_EQ(second.bodyRichtext->dump(),
            R"({"content":[{"content":[{"text":"Prints a page","type":"text"}],"type":"paragraph"}],"type":"doc"})");
  EXPECT_EQ((*second.metadata)["repair"].dump(), R"({"size":{"width":3}})");
  EXPECT_EQ((*second.metadata)["stepUid"], "recorded-two");
}

TEST_F(TransferTest, ZoomCollectionEmptyGuidesAndUpperCaseFolders) {
  put_guide(store(), id_of('b'), guide_manifest("Plain", 1));
  put_guide(store(), std::string(32, 'C'), guide_manifest("Shouted folder", 0));

  auto plain = build_file_guide(store(), id_of('b'));
  ASSERT_TRUE(plain);
  const auto& metadata = *plain.value().doc.guide.metadata;
  EXPECT_FALSE(metadata.contains("zoomEnabled"));
  EXPECT_FALSE(metadata.contains("collection"));
  EXPECT_FALSE(plain.value().doc.guide.steps[0].bodyRichtext);

  auto empty = build_file_guide(store(), std::string(32, 'C'));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty.value().frames.empty());
  EXPECT_TRUE(empty.value().doc.guide.steps.empty());
  auto contents = read_back(std::move(empty.value()));
  ASSERT_EQ(contents.guides.size(), 1u);
  EXPECT_EQ(contents.guides[0].guide.id, id_of('c'));
}

// ------------------------------------------------------------ refusals

struct RefusalCase {
  const char* what;
  std::function<std::string(const fs::path& store)> make;  // answers the id
  std::optional<ExportError> read;                          // none: reads
  ExportError built;
};

class Refusals : public TransferTest, public ::testing::WithParamInterface<RefusalCase> {};

std::string one_step_guide(const fs::path& store, const std::function<void(recorder::manifest::Manifest&)>& change,
                           const std::function<void(const fs::path&)>& after = {}) {
  auto m = guide_manifest("Refused", 2);
  change(m);
  put_guide(store, id_of('d'), m);
  if (after) after(store / id_of('d'));
  return id_of('d');
}

const RefusalCase kRefusals[] = {
    {"no mask list",
     [](const fs::path& s) { return one_step_guide(s, [](auto& m) { m.steps[1].redacted = false; }); },
     ExportError::notRedacted, ExportError::notRedacted},
    // The store refuses a manifest whose covers and hand marks disagree, so
    // such a guide reads as one that is not there.
    {"a hand mark over the plain picture",
     [](const fs::path& s) {
       return one_step_guide(s, [](auto& m) { m.steps[1].redactions = {{records::MarkKind::byHand, 1, 1, 5, 5}}; });
     },
     ExportError::noSuchGuide, ExportError::noSuchGuide},
    {"a covered picture without a hand mark",
     [](const fs::path& s) {
       return one_step_guide(s, [](auto& m) {
         m.v = 2;
         m.steps[1].frame.file = "step-000002-covered-1.webp";
       });
     },
     ExportError::noSuchGuide, ExportError::noSuchGuide},
    {"a picture removed",
     [](const fs::path& s) {
       return one_step_guide(s, [](auto&) {}, [](const fs::path& f) { fs::remove(f / "step-000002.webp"); });
     },
     ExportError::notRedacted, ExportError::notRedacted},
    {"a held lock",
     [](const fs::path& s) {
       auto id = one_step_guide(s, [](auto&) {});
       static std::optional<recorder::storage::FolderLock> held;
       held = recorder::storage::lock_folder(s / id / ".lock");
       return id;
     },
     ExportError::noSuchGuide, ExportError::noSuchGuide},
    {"an unreadable manifest",
     [](const fs::path& s) {
       return one_step_guide(s, [](auto&) {}, [](const fs::path& f) { put(f / "manifest.json", "{ torn"); });
     },
     ExportError::noSuchGuide, ExportError::noSuchGuide},
    {"a 31 digit id",
     [](const fs::path& s) {
       one_step_guide(s, [](auto&) {});
       return std::string(31, 'd');
     },
     ExportError::noSuchGuide, ExportError::noSuchGuide},
};

TEST_P(Refusals, ReadAndBuildRefuseAsTheRuleSays) {
  const auto& c = GetParam();
  const std::string id = c.make(store());
  auto read = read_guide_for_export(store(), id);
  EXPECT_EQ(read ? std::nullopt : std::optional<ExportError>(read.error()), c.read);
  auto loaded = load_exportable_guide(store(), id);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), c.built);
  auto built = build_file_guide(store(), id);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), c.built);
}

INSTANTIATE_TEST_SUITE_P(Guides, Refusals, ::testing::ValuesIn(kRefusals), testkit::named_by_what);

// ------------------------------------------------------------ lists

TEST_F(TransferTest, ListsCheckAndWriteEachPairOnceAtItsFirstPosition) {
  put_guide(store(), id_of('a'), guide_manifest("A", 1));
  put_guide(store(), id_of('b'), guide_manifest("B", 2));
  const std::vector<GuideAt> list = {{store(), id_of('a')}, {store(), id_of('b')}, {store(), id_of('a')}};
  EXPECT_EQ(check_export_guides(list), std::nullopt);
  EXPECT_EQ(check_export_guides({}), (ExportRefusal{ExportError::noSuchGuide, std::nullopt}));
  const fs::path target = data.path() / "out" / "two.qmf";
  fs::create_directories(target.parent_path());
  auto written = write_guides_file(list, target);
  ASSERT_TRUE(written);
  EXPECT_EQ(written.value(), 2u);
  EXPECT_EQ(ids_in(read_file(target)), (std::vector<std::string>{id_of('a'), id_of('b')}));

  // B made unmasked: refused at its position, and nothing is written.
  fs::remove(target);
  auto unmasked = guide_manifest("B", 2);
  unmasked.steps[0].redacted = false;
  put_guide(store(), id_of('b'), unmasked);
  EXPECT_EQ(check_export_guides(list), (ExportRefusal{ExportError::notRedacted, 1}));
  auto refused = write_guides_file(list, target);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (ExportRefusal{ExportError::notRedacted, 1}));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(write_guides_file({}, target).error(), (ExportRefusal{ExportError::noSuchGuide, std::nullopt}));
}

// A picture damaged on disk is no place to change and no write to try
// again: every writer names it, and nothing is left at the target.
TEST_F(TransferTest, EveryWriterRefusesADamagedPictureAsDamaged) {
  const std::string whole = webp_picture(64, 48, 90);
  const struct {
    const char* what;
    std::string bytes;
  } damages[] = {
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"no picture at all", std::string(whole.size(), 'x')},
      {"a picture of another size", webp_picture(32, 24, 90)},
  };
  const fs::path target = data.path() / "out.qmf";
  for (const auto& damage : damages) {
    put_guide(store(), id_of('a'), guide_manifest("Damaged", 2));
    put(store() / id_of('a') / recorder::storage::plain_frame_name(2), damage.bytes);
    auto built = build_file_guide(store(), id_of('a'));
    ASSERT_TRUE(built) << damage.what;
    EXPECT_EQ(guide_to_qmf_bytes(std::move(built.value())).error(), ExportError::pictureDamaged) << damage.what;
    EXPECT_EQ(write_guide_file(store(), id_of('a'), target).error(), ExportError::pictureDamaged) << damage.what;
    EXPECT_EQ(write_guides_file({{store(), id_of('a')}}, target).error(),
              (ExportRefusal{ExportError::pictureDamaged, std::nullopt}))
        << damage.what;
    EXPECT_EQ(write_backup_file({store()}, target).error(), ExportError::pictureDamaged) << damage.what;
    EXPECT_FALSE(fs::exists(target)) << damage.what;
  }
}

// A guide file that does not fit on the disk it was chosen on: every writer
// says the disk is full (not to try another place), and neither the file
// nor its temporary is left there.
TEST_F(TransferTest, EveryWriterRefusesAFullDiskAsAFullDisk) {
  put_guide(store(), id_of('a'), guide_manifest("Too big for the disk", 60));
  ASSERT_TRUE(write_guide_file(store(), id_of('a'), data.path() / "fits.qmf"));
  const fs::path small = data.path() / "small";
  ASSERT_GT(fs::file_size(data.path() / "fits.qmf"), 16u * 1024) << "the file would fit the small disk";
  fs::create_directories(small);
  const fs::path target = small / "out.qmf";
  const auto nothing_left = [&] { return !fs::exists(target) && fs::is_empty(small); };
  const auto ran = testkit::on_small_disk(small, "8k", [&] {
    return write_guide_file(store(), id_of('a'), target).error() == ExportError::diskFull && nothing_left() &&
           write_guides_file({{store(), id_of('a')}}, target).error() ==
               ExportRefusal{ExportError::diskFull, std::nullopt} &&
           nothing_left() && write_backup_file({store()}, target).error() == ExportError::diskFull && nothing_left();
  });
  if (ran == testkit::SmallDisk::unmountable) GTEST_SKIP() << "a file system of its own cannot be mounted here (not root?)";
  EXPECT_EQ(ran, testkit::SmallDisk::held) << "a writer did not refuse the full disk as such, or left a file";
}

TEST_F(TransferTest, OneIdFromTwoLibrariesGetsAFreshIdTheSecondTime) {
  put_guide(store(), id_of('a'), guide_manifest("Here", 1));
  put_guide(other(), id_of('a'), guide_manifest("There", 1));
  const fs::path target = data.path() / "both.qmf";
  auto written = write_guides_file({{store(), id_of('a')}, {other(), id_of('a')}}, target);
  ASSERT_TRUE(written);
  auto contents = read_file(target);
  ASSERT_EQ(contents.guides.size(), 2u);
  EXPECT_EQ(contents.guides[0].guide.id, id_of('a'));
  EXPECT_EQ(contents.guides[0].guide.title, "Here");
  EXPECT_NE(contents.guides[1].guide.id, id_of('a'));
  EXPECT_TRUE(recorder::storage::is_id(contents.guides[1].guide.id));
  EXPECT_EQ(contents.guides[1].guide.title, "There");

  std::vector<qmf::FileGuide> three(3);
  for (auto& g : three) g.doc.guide.id = id_of('e');
  three[1].doc.guide.id = id_of('f');
  give_fresh_guide_ids(three);
  EXPECT_EQ(three[0].doc.guide.id, id_of('e'));
  EXPECT_EQ(three[1].doc.guide.id, id_of('f'));
  EXPECT_NE(three[2].doc.guide.id, id_of('e'));
  EXPECT_NE(three[2].doc.guide.id, id_of('f'));
}

TEST_F(TransferTest, ABackupPassesHeldAndBrokenFoldersButNotAnUnmaskedGuide) {
  const fs::path target = data.path() / "backup.qmf";
  EXPECT_EQ(write_backup_file({store(), other()}, target).error(), ExportError::noSuchGuide);

  put_guide(store(), id_of('a'), guide_manifest("A", 1));
  put_guide(store(), id_of('b'), guide_manifest("Held", 1));
  auto held = recorder::storage::lock_folder(store() / id_of('b') / ".lock");
  ASSERT_TRUE(held);
  put(store() / id_of('c') / "manifest.json", "{ torn");
  fs::create_directories(store() / id_of('e'));  // no manifest
  put_guide(other(), id_of('a'), guide_manifest("A elsewhere", 2));
  auto written = write_backup_file({store(), other()}, target);
  ASSERT_TRUE(written);
  EXPECT_EQ(written.value(), 2u);
  auto contents = read_file(target);
  ASSERT_EQ(contents.guides.size(), 2u);
  EXPECT_EQ(contents.guides[0].guide.title, "A");
  EXPECT_EQ(contents.guides[1].guide.title, "A elsewhere");
  EXPECT_NE(contents.guides[1].guide.id, id_of('a'));

  fs::remove(target);
  auto unmasked = guide_manifest("Unmasked", 1);
  unmasked.steps[0].redacted = false;
  put_guide(other(), id_of('f'), unmasked);
  EXPECT_EQ(write_backup_file({store(), other()}, target).error(), ExportError::notRedacted);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(TransferTest, ABackupStopsAtTheGuideThatPassesTheCaps) {
  // Three guides of two, three and four pictures, every picture its own.
  for (std::size_t n = 2; n <= 4; ++n) {
    auto m = guide_manifest("Guide " + std::to_string(n), n);
    for (auto& step : m.steps) step.frame.pixelWidth = static_cast<std::uint32_t>(16 * n);
    put_guide(store(), id_of(static_cast<char>('a' + n)), m);
  }
  const std::uint64_t picture = webp_picture(32, 48, 50).size();
  const fs::path target = data.path() / "capped.qmf";
  const FileCaps contract = guide_file_caps();
  // Entries: the mimetype, the envelope, one per guide and one per picture.
  const FileCaps by_entries{2 + 2 + 2 + 3, contract.totalBytes};
  EXPECT_EQ(collect_backup_guides({store()}, by_entries).error(), ExportError::notWritten);
  EXPECT_EQ(write_backup_file({store()}, target, by_entries).error(), ExportError::notWritten);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(collect_backup_guides({store()}, FileCaps{2 + 3 + 9, contract.totalBytes}));

  const FileCaps by_bytes{contract.entries, picture};
  EXPECT_EQ(write_backup_file({store()}, target, by_bytes).error(), ExportError::notWritten);
  EXPECT_FALSE(fs::exists(target));
  auto whole = write_backup_file({store()}, target);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.value(), 3u);
}

// ------------------------------------------------------------ names

struct NameCase {
  const char* what;
  std::string title;
  std::string name;
};

class DefaultNames : public ::testing::TestWithParam<NameCase> {};

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

const NameCase kNames[] = {
    {"only replaced characters", "/:*?\"<>|", "Guide.pdf"},
    {"only white space", " \t\u00a0 ", "Guide.pdf"},
    {"a colon and blanks", "  a:b   c  ", "a b c.pdf"},
    {"130 letters", std::string(130, 'x'), std::string(120, 'x') + ".pdf"},
    {"a blank at the cut", std::string(119, 'x') + "  yz", std::string(119, 'x') + " .pdf"},
    {"a tab and a line break", "one\ttwo\n three", "one two three.pdf"},
    {"letters beyond ASCII count once", std::string(60, 'x') + repeat("é", 70),
     std::string(60, 'x') + repeat("é", 60) + ".pdf"},
};

TEST_P(DefaultNames, AreCleanedCollapsedAndCut) {
  EXPECT_EQ(default_export_name(GetParam().title, "pdf"), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Titles, DefaultNames, ::testing::ValuesIn(kNames), testkit::named_by_what);

}  // namespace transfer_test
}  // namespace vorsel::files
