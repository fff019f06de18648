#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "qmf/file.hpp"
#include "qmf/names.hpp"
#include "recorder/records/guides/annotations.hpp"
#include "recorder/records/guides/rich_text.hpp"
#include "testkit/testkit.hpp"

namespace annotations_test {

namespace guides = recorder::guides;
namespace rec = recorder::records;

// A lossless WebP header of the given size; the container reads headers only.
std::string tiny_webp(std::uint32_t width, std::uint32_t height) {
  const auto put32 = [](std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const std::uint32_t w = width - 1;
  const std::uint32_t h = height - 1;
  std::string payload = {0x2F, static_cast<char>(w & 0xFF), static_cast<char>(((w >> 8) & 0x3F) | ((h & 0x03) << 6)),
                         static_cast<char>((h >> 2) & 0xFF), static_cast<char>((h >> 10) & 0x0F), 0};
  std::string bytes = "RIFF    WEBPVP8L    ";
  put32(bytes, 16, static_cast<std::uint32_t>(payload.size()));
  bytes += payload;
  put32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
  return bytes;
}

TEST(GuideAnnotations, BothWays) {
  const double nan = std::nan("");
  struct Row {
    const char* what;
    std::vector<rec::Annotation> recording;
    std::vector<qmf::Annotation> file;
    // What the file form gives back; the recording form when empty.
    std::vector<rec::Annotation> back;
  };
  const Row rows[] = {
      {"nothing", {}, {}, {}},
      {"a rectangle", {rec::Rectangle{"r", 1, 2, 3, 4, "box"}}, {qmf::Rectangle{"r", 1, 2, 3, 4, "box", std::nullopt}}, {}},
      {"the callout 7", {rec::Callout{"c", 7, 0.125, 0.5, "seven"}}, {qmf::Callout{"c", 7, 0.125, 0.5, "seven"}}, {}},
      {"empty id and label, exact values",
       {rec::Arrow{"", 0.1, 1e-300, 99.99999999999999, -0.0, ""}},
       {qmf::Arrow{"", 0.1, 1e-300, 99.99999999999999, -0.0, ""}},
       {}},
      {"a middle annotation that is not finite",
       {rec::Callout{"a", 1, 1, 1, ""}, rec::Arrow{"b", 1, nan, 2, 2, ""}, rec::Rectangle{"c", 1, 1, 1, 1, ""}},
       {qmf::Callout{"a", 1, 1, 1, ""}, qmf::Rectangle{"c", 1, 1, 1, 1, "", std::nullopt}},
       {rec::Callout{"a", 1, 1, 1, ""}, rec::Rectangle{"c", 1, 1, 1, 1, ""}}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(guides::recording_annotations_to_file(row.recording), row.file) << row.what;
    EXPECT_EQ(guides::file_annotations_to_recording(row.file), row.back.empty() ? row.recording : row.back)
        << row.what;
  }

  // The file form's variant is dropped, and unset on the way back.
  const std::vector<qmf::Annotation> outlined = {qmf::Rectangle{"r", 1, 2, 3, 4, "", qmf::RectangleVariant::outline},
                                                 qmf::Callout{"n", 2, std::numeric_limits<double>::infinity(), 1, ""}};
  const auto recording = guides::file_annotations_to_recording(outlined);
  EXPECT_EQ(recording, (std::vector<rec::Annotation>{rec::Rectangle{"r", 1, 2, 3, 4, ""}}));
  const auto again = guides::recording_annotations_to_file(recording);
  std::string text;
  qmf::write_qmf_annotation(again.at(0), text);
  EXPECT_EQ(text, R"({"type":"rectangle","id":"r","x":1.0,"y":2.0,"width":3.0,"height":4.0,"label":""})");
  // The negative zero keeps its sign.
  EXPECT_TRUE(std::signbit(std::get<qmf::Arrow>(guides::recording_annotations_to_file(rows[3].recording)[0]).y2));
}

TEST(GuideAnnotations, RecordingSideReader) {
  const std::pair<const char*, bool> rows[] = {
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":"","variant":"outline"})", true},
      {R"({"type":"callout","id":"c","number":3,"x":1,"y":1.5,"label":"","extra":[1]})", true},
      {R"({"type":"callout","id":"c","number":3,"x":1,"y":1.5})", false},
      {R"({"type":"callout","id":"c","number":3,"x":null,"y":1.5,"label":""})", false},
      {R"({"type":"callout","id":null,"number":3,"x":1,"y":1.5,"label":""})", false},
      {R"({"type":"callout","id":"c","number":3.5,"x":1,"y":1.5,"label":""})", false},
      {R"({"type":"callout","id":"c","number":4294967296,"x":1,"y":1.5,"label":""})", false},
      {R"({"type":"Callout","id":"c","number":3,"x":1,"y":1.5,"label":""})", false},
      {R"({"id":"c","number":3,"x":1,"y":1.5,"label":""})", false},
      {R"({"type":"arrow","id":"a","x1":1,"y1":1,"x2":2,"y2":2,"label":"","x":5})", true},
  };
  for (const auto& [text, ok] : rows) {
    EXPECT_EQ(guides::read_step_annotation(json::Value::parse(text)).ok(), ok) << text;
  }
}

TEST(GuideAnnotations, RecordedStepsThroughAGuideFile) {
  struct Recorded {
    std::optional<std::string> description;
    std::vector<rec::Note> notes;
    std::vector<rec::Annotation> annotations;
  };
  const std::vector<Recorded> recorded = {
      {"Open the\nmenu,  then\n\nchoose Save.",
       {{rec::NoteKind::tip, "Keyboard:\nCtrl+S"}, {rec::NoteKind::warning, "Unsaved work is lost"}},
       {rec::Callout{"c1", 1, 12, 0.5, "here"}, rec::Rectangle{"r1", 10, 10, 20, 20, ""}}},
      {std::nullopt, {}, {}},
  };

  qmf::FileGuide guide;
  guide.doc.schemaVersion = 3;
  guide.doc.exportedAt = qmf::format_utc_timestamp(std::chrono::system_clock::now());
  guide.doc.guide.id = std::string(32, 'e');
  guide.doc.guide.title = "Save a file";
  guide.doc.guide.kind = "STANDARD";
  guide.doc.guide.visibility = "private";
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    qmf::Step step;
    step.position = static_cast<std::uint32_t>(i);
    step.stepType = "STANDARD";
    step.title = "Step " + std::to_string(i + 1);
    if (auto body = guides::rich_text_body(recorded[i].description, recorded[i].notes)) {
      step.bodyRichtext = guides::write_rich_text(*body);
    }
    step.media = qmf::Media{"", "image/webp", 40, 30, guides::recording_annotations_to_file(recorded[i].annotations)};
    guide.doc.guide.steps.push_back(std::move(step));
    guide.frames.push_back(tiny_webp(40, 30));
  }

  testkit::TempFolder folder;
  const auto path = folder.path() / "guide.qmf";
  ASSERT_EQ(qmf::write_qmf_file(path, {guide}, {"Quellmark Vorsel", "1.0.0", "linux"},
                                std::chrono::system_clock::now()),
            std::nullopt);
  auto contents = qmf::read_qmf_from_file(path);
  ASSERT_TRUE(contents.ok()) << contents.error();
  const auto& steps = contents->guides.at(0).guide.steps;
  ASSERT_EQ(steps.size(), 2u);

  ASSERT_TRUE(steps[0].bodyRichtext.has_value());
  EXPECT_EQ(guides::description_from_body(*steps[0].bodyRichtext), "Open the menu, then choose Save.");
  EXPECT_EQ(guides::notes_from_body(*steps[0].bodyRichtext),
            (std::vector<rec::Note>{{rec::NoteKind::tip, "Keyboard: Ctrl+S"},
                                    {rec::NoteKind::warning, "Unsaved work is lost"}}));
  EXPECT_EQ(guides::file_annotations_to_recording(steps[0].media->annotations), recorded[0].annotations);
  EXPECT_FALSE(steps[1].bodyRichtext.has_value());
  EXPECT_TRUE(guides::file_annotations_to_recording(steps[1].media->annotations).empty());

  // One code point past the cap, notes included, and the writer refuses it.
  guide.doc.guide.steps[0].bodyRichtext = guides::write_rich_text(
      *guides::rich_text_body(std::string(1000, 'd'), {{rec::NoteKind::tip, std::string(1001, 'n')}}));
  auto refused = qmf::write_qmf_bytes({guide}, {"Quellmark Vorsel", "1.0.0", "linux"}, std::chrono::system_clock::now());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            qmf::QmfError::bad_guide(0, qmf::GuideFault::step_refused(qmf::StepFault::StepDescriptionTooLong, 0)));
}

}  // namespace annotations_test
