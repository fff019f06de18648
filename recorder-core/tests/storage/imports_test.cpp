#include <webp/decode.h>

#include <variant>

#include "library_fixture.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/storage/edits.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/titles.hpp"

namespace storage_test {
namespace imports_test {

using namespace recorder::storage;
using recorder::records::Step;

constexpr std::uint64_t kNow = 1'800'000'000'000;

std::string webp_of(std::uint32_t width, std::uint32_t height, std::uint8_t shade = 90) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, shade);
  for (std::size_t at = 3; at < rgba.size(); at += 4) rgba[at] = 255;
  return *recorder::tables::encode_webp_at(rgba, width, height, 80);
}

// The header of a lossless picture naming a canvas of this size, with no
// pixel data behind it.
std::string lossless_header(std::uint32_t width, std::uint32_t height) {
  std::string vp8l = "\x2f";
  const std::uint32_t bits = (width - 1) | ((height - 1) << 14);
  for (int i = 0; i < 4; ++i) vp8l.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  vp8l.push_back('\0');
  auto le32 = [](std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
  };
  std::string chunk = "VP8L" + le32(static_cast<std::uint32_t>(vp8l.size())) + vp8l;
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunk.size())) + "WEBP" + chunk;
}

IncomingStep incoming(std::string title, std::uint32_t width = 40, std::uint32_t height = 30) {
  IncomingStep step;
  step.title = std::move(title);
  step.frame = webp_of(width, height);
  step.width = width;
  step.height = height;
  return step;
}

// What the step composition's conversion gives, reduced to what the store
// reads: numbered steps with their plain frames, masked, one display.
RecordedFromGuide stand_in_conversion(std::span<const IncomingStep> steps, std::uint64_t) {
  RecordedFromGuide out;
  out.displays.push_back({0, 0, 1920, 1080, 1});
  std::uint64_t seq = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step step;
    step.index = i;
    step.seq = i + 1;
    step.title = steps[i].title;
    step.rename = steps[i].title;
    step.frame.file = plain_frame_name(i + 1);
    step.frame.pixelWidth = steps[i].width;
    step.frame.pixelHeight = steps[i].height;
    step.redacted = true;
    step.element = element_from_guide_step(steps[i]);
    step.accessibilityGranted = step.element.has_value();
    out.steps.push_back(std::move(step));
  }
  seq = steps.size();
  for (std::size_t i = 0; i < steps.size(); ++i)
    for (const auto& text : steps[i].after) {
      recorder::records::TextStep made;
      made.seq = ++seq;
      made.title = text.title;
      made.uid = text.uid;
      out.steps[i].after.push_back(std::move(made));
    }
  return out;
}

class ImportsTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    install_guide_steps_to_recorded_steps(stand_in_conversion);
  }
  void TearDown() override {
    install_guide_steps_to_recorded_steps(nullptr);
    StorageTest::TearDown();
  }
  fs::path library() const { return root() / "library.noindex"; }

  IncomingGuide two_steps() {
    IncomingGuide guide;
    guide.title = "Set up the scanner";
    guide.steps = {incoming("Open the scanner"), incoming("Press scan")};
    return guide;
  }
  ImportFailure refusal(const IncomingGuide& guide) {
    auto prepared = write_imported_guide_folder(guide, kNow);
    EXPECT_TRUE(std::holds_alternative<ImportFailure>(prepared));
    return std::holds_alternative<ImportFailure>(prepared) ? std::get<ImportFailure>(prepared) : ImportFailure{};
  }
  PreparedGuideFolder prepared(const IncomingGuide& guide) {
    auto made = write_imported_guide_folder(guide, kNow);
    EXPECT_TRUE(std::holds_alternative<PreparedGuideFolder>(made));
    return std::holds_alternative<PreparedGuideFolder>(made) ? std::get<PreparedGuideFolder>(made)
                                                             : PreparedGuideFolder{};
  }
};

TEST_F(ImportsTest, PicturesOutsideTheSizeCapsAreRefusedWithTheirIndex) {
  struct Case {
    const char* what;
    std::uint32_t width;
    std::uint32_t height;
  };
  const Case cases[] = {{"16385 wide", 16385, 1}, {"5000 by 5001", 5000, 5001}, {"no width", 0, 10}};
  for (const auto& c : cases) {
    auto guide = two_steps();
    guide.steps[1].width = c.width;
    guide.steps[1].height = c.height;
    const auto decoded = guide_picture_decodes();
    EXPECT_EQ(refusal(guide), (ImportFailure{ImportFailureKind::pictureRefused, 1})) << c.what;
    // Only the first step's picture was decoded.
    EXPECT_EQ(guide_picture_decodes(), decoded + 1) << c.what;
  }
  auto guide = two_steps();
  guide.steps[0] = incoming("Large", 5000, 5000);
  EXPECT_EQ(prepared(guide).frames.size(), 2u);
}

TEST_F(ImportsTest, APictureMustBeWebPOfExactlyItsDeclaredSize) {
  auto off_by_one = two_steps();
  off_by_one.steps[0].width = 41;
  EXPECT_EQ(refusal(off_by_one), (ImportFailure{ImportFailureKind::pictureRefused, 0}));
  auto not_webp = two_steps();
  not_webp.steps[1].frame = "\x89PNG\r\n\x1a\n not a webp at all";
  EXPECT_EQ(refusal(not_webp), (ImportFailure{ImportFailureKind::pictureRefused, 1}));
  IncomingGuide empty;
  EXPECT_EQ(refusal(empty), (ImportFailure{ImportFailureKind::noSteps, std::nullopt}));
}

TEST_F(ImportsTest, ASmallBitstreamNamingAHugeCanvasIsNeverDecoded) {
  auto guide = two_steps();
  guide.steps[0].frame = lossless_header(16383, 16383);
  const auto before = guide_picture_decodes();
  EXPECT_EQ(refusal(guide), (ImportFailure{ImportFailureKind::pictureRefused, 0}));
  EXPECT_EQ(guide_picture_decodes(), before);
  // A header that matches its declared size is decoded, and its missing
  // pixels refuse it.
  guide.steps[0].frame = lossless_header(40, 30);
  EXPECT_EQ(refusal(guide), (ImportFailure{ImportFailureKind::pictureRefused, 0}));
  EXPECT_EQ(guide_picture_decodes(), before + 1);
}

TEST_F(ImportsTest, FramesAreThePicturesByteForByteAndOpaque) {
  auto guide = two_steps();
  // A lossy picture of a shaded screen: encoding it again would change it.
  std::vector<std::uint8_t> rgba(std::size_t{40} * 30 * 4);
  for (std::size_t at = 0; at < rgba.size(); ++at) rgba[at] = at % 4 == 3 ? 255 : static_cast<std::uint8_t>(at * 37 % 251);
  guide.steps[1].frame = *recorder::tables::encode_webp_at(rgba, 40, 30, 60);
  auto made = prepared(guide);
  ASSERT_EQ(made.frames.size(), 2u);
  EXPECT_EQ(made.frames[0].first, 1u);
  EXPECT_EQ(made.frames[1].first, 2u);
  EXPECT_EQ(made.frames[0].second, guide.steps[0].frame);
  EXPECT_EQ(made.frames[1].second, guide.steps[1].frame);
  int width = 0;
  int height = 0;
  const auto& bytes = made.frames[0].second;
  std::uint8_t* pixels =
      WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 30);
  bool opaque = true;
  for (int at = 3; at < width * height * 4; at += 4) opaque = opaque && pixels[at] == 255;
  WebPFree(pixels);
  EXPECT_TRUE(opaque);
}

TEST_F(ImportsTest, AnImportedControlIsClippedAndNeverSecure) {
  IncomingStep step = incoming("Click");
  step.element = IncomingElement{" \t ", std::string("Name"), std::nullopt, true, std::nullopt, std::nullopt, {}, {}};
  EXPECT_EQ(element_from_guide_step(step), std::nullopt);

  IncomingElement control;
  control.role = "  button  ";
  control.name = std::string(130, 'n');
  control.identifier = "   ";
  control.surface = "dialog";
  control.section = "Toolbar";
  control.near = "Print";
  control.switched = false;
  control.siblings = {"a", " ", "b", "", "c", "d", "e", "f", "g", "h", "i", "j"};
  step.element = control;
  auto element = element_from_guide_step(step);
  ASSERT_TRUE(element);
  EXPECT_EQ(element->role, "button");
  EXPECT_EQ(element->name, std::string(119, 'n') + "\u2026");
  EXPECT_EQ(element->identifier, std::nullopt);
  EXPECT_EQ(element->surface, "dialog");
  EXPECT_EQ(element->section, "Toolbar");
  EXPECT_EQ(element->near, "Print");
  EXPECT_EQ(element->switched, false);
  EXPECT_EQ(element->siblings, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
  EXPECT_FALSE(element->secure);
  EXPECT_EQ(element->bounds, std::nullopt);
}

TEST_F(ImportsTest, TheManifestKeepsUidsRepairsCollectionAndSystem) {
  auto guide = two_steps();
  guide.title = std::string(210, 't');
  guide.steps[0].uid = "step-uid-from-the-file";
  guide.steps[0].after.push_back(IncomingTextStep{"Then wait", std::nullopt, {}, std::nullopt, "text-uid"});
  guide.steps[0].after.push_back(IncomingTextStep{"Then look", std::nullopt, {}, std::nullopt, std::nullopt});
  guide.steps[1].repair = json::Value{{"size", {{"width", 10}, {"height", 4}}}};
  guide.steps[0].repair = json::Value::array();
  guide.collection = "Office";
  guide.os = "windows";
  guide.osVersion = "11";
  guide.language = "de-DE";
  guide.theme = recorder::manifest::Theme::dark;
  guide.zoomEnabled = false;
  auto made = prepared(guide);
  json::Value tree = json::Value::parse(made.manifest);
  const auto& recording = tree["recording"];
  EXPECT_EQ(recording["appVersion"], "1.5.1");
  EXPECT_EQ(recording["startedAt"], kNow);
  EXPECT_EQ(recording["endedAt"], kNow);
  EXPECT_EQ(recording["end"].dump(), R"({"how":"finished"})");
  EXPECT_FALSE(recording.value("dataMasking", false));
  EXPECT_EQ(recording["zoomEnabled"], false);
  EXPECT_EQ(recording["accounting"]["captured"], 2);
  EXPECT_EQ(recording["title"], std::string(199, 't') + "\u2026");
  EXPECT_EQ(recording["system"].dump(), R"({"language":"de-DE","os":"windows","osVersion":"11","theme":"dark"})");
  EXPECT_EQ(tree["collection"], "Office");
  const auto& steps = tree["steps"];
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0]["uid"], "step-uid-from-the-file");
  EXPECT_FALSE(steps[0].contains("repair"));
  EXPECT_EQ(steps[0]["after"][0]["uid"], "text-uid");
  EXPECT_TRUE(is_id(steps[0]["after"][1]["uid"].get<std::string>()));
  EXPECT_TRUE(is_id(steps[1]["uid"].get<std::string>()));
  EXPECT_EQ(steps[1]["repair"].dump(), R"({"size":{"height":4,"width":10}})");
  EXPECT_EQ(made.id, std::nullopt);
  EXPECT_EQ(collect_step_uids(guide), (std::vector<UidPair>{{1, "step-uid-from-the-file"}}));
}

TEST_F(ImportsTest, WithoutTheStepConversionNothingIsPrepared) {
  install_guide_steps_to_recorded_steps(nullptr);
  EXPECT_EQ(refusal(two_steps()), (ImportFailure{ImportFailureKind::notWritten, std::nullopt}));
}

TEST_F(ImportsTest, AGuideIdIsKeptOrReplacedByTheFlag) {
  auto guide = two_steps();
  guide.id = kId;
  auto first = store_server_guide_folder(library(), guide, kNow, true);
  ASSERT_EQ(std::get<std::string>(first), kId);
  guide.title = "Fetched again";
  ASSERT_EQ(std::get<std::string>(store_server_guide_folder(library(), guide, kNow, true)), kId);
  EXPECT_EQ(json::Value::parse(slurp(library() / kId / "manifest.json"))["recording"]["title"], "Fetched again");
  EXPECT_EQ(slurp(library() / kId / "step-000002.webp").substr(0, 4), "RIFF");

  auto kept_apart = std::get<std::string>(store_server_guide_folder(library(), guide, kNow, false));
  EXPECT_NE(kept_apart, kId);
  EXPECT_TRUE(is_id(kept_apart));

  guide.id = "not-an-id";
  auto ignored = std::get<std::string>(store_imported_guide_folder(library(), prepared(guide), true));
  EXPECT_TRUE(is_id(ignored));
  EXPECT_NE(ignored, kId);
  guide.id.reset();
  auto fresh = std::get<std::string>(store_imported_guide_folder(library(), prepared(guide), true));
  EXPECT_NE(fresh, ignored);
  EXPECT_EQ(list_guide_folders(library()).size(), 4u);

  guide.steps[1].width = 16385;
  EXPECT_EQ(std::get<ImportFailure>(store_server_guide_folder(library(), guide, kNow, true)),
            (ImportFailure{ImportFailureKind::pictureRefused, 1}));
}

// The system's reason goes with it, so a full disk can be told apart.
TEST_F(ImportsTest, AFailedWriteIsKindTwo) {
  files->fail(platform::system::FileCall::write, ENOSPC);
  EXPECT_EQ(std::get<ImportFailure>(store_server_guide_folder(library(), two_steps(), kNow, false)),
            (ImportFailure{ImportFailureKind::notWritten, std::nullopt, std::error_code(ENOSPC, std::generic_category())}));
}

TEST_F(ImportsTest, CopiesAreTitledFromTheSource) {
  auto untitled = masked_manifest({1});
  put_guide(library(), kId, untitled, kNow);
  auto copy = copy_guide_folder(library(), kId);
  ASSERT_TRUE(copy.ok());
  auto read = json::Value::parse(slurp(library() / *copy / "manifest.json"));
  EXPECT_EQ(read["recording"]["title"], "Copy of " + default_recording_title(untitled.recording.startedAt));

  auto conflict = copy_guide_as_conflict_copy(library(), kId, "Laptop");
  ASSERT_TRUE(conflict.ok());
  EXPECT_EQ(json::Value::parse(slurp(library() / *conflict / "manifest.json"))["recording"]["title"],
            default_recording_title(untitled.recording.startedAt) + " (changes from Laptop)");

  EXPECT_EQ(copy_title(std::string(200, 'x')), "Copy of " + std::string(191, 'x') + "\u2026");
  EXPECT_EQ(copy_title("Drucken", recorder::words::UiLanguage::de), "Kopie von Drucken");
  EXPECT_EQ(changes_from_title("Drucken", "Laptop", recorder::words::UiLanguage::de),
            "Drucken (\u00c4nderungen von Laptop)");

  for (const std::string& id : {kOtherId, std::string("short")}) {
    auto missing = copy_guide_folder(library(), id);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().index(), 3);
    EXPECT_EQ(missing.error().source.sentence, "no such guide");
    EXPECT_EQ(missing.error().source.code, std::errc::no_such_file_or_directory);
  }
}

}  // namespace imports_test
}  // namespace storage_test
