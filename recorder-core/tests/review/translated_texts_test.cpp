// Translated texts put back into a manifest, each through its field's limit
// and review's cleaning.

#include "recorder/session/review/translated_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace recorder::review {
namespace translated_texts_test {

using records::Callout;
using records::Note;
using records::NoteKind;
using records::Rectangle;

manifest::Manifest guide() {
  manifest::Manifest m;
  m.recording.title = "Expenses";
  records::Step step;
  step.seq = 3;
  step.title = "Click Save";
  step.description = "Saves";
  step.notes = {Note{NoteKind::tip, "Use Ctrl+S"}, Note{NoteKind::warning, "Careful"}};
  step.annotations = {Callout{"c", 1, 10, 10, "Here"}, Rectangle{"r", 95, 0, 10, 10, "Box"}};
  step.after = {records::TextStep{4, "Next", "More", records::Link{"Docs", "https://d"}, {Note{NoteKind::tip, "n"}},
                                  std::nullopt},
                records::TextStep{5, "Plain", std::nullopt, std::nullopt, {}, std::nullopt}};
  m.steps = {step};
  return m;
}

TEST(ApplyTranslatedTexts, PutsEachTextIntoItsPlaceThroughItsLimit) {
  manifest::Manifest m = guide();
  apply_translated_texts(m, {{"title", std::string(250, 'T')},
                             {"s3.title", "  Klicken   Sie " + std::string(130, 'k')},
                             {"s3.text", "Speichert"},
                             {"s3.note0", "Strg+S"},
                             {"s3.mark1", "Kasten"},
                             {"x4.title", "Weiter"},
                             {"x4.text", "Mehr"},
                             {"x4.link", "Doku"},
                             {"x4.note0", "N"},
                             {"x5.link", "no link here"}});
  EXPECT_EQ(*m.recording.title, std::string(199, 'T') + "\xE2\x80\xA6");
  const records::Step& step = m.steps[0];
  // The recorded texts stay; the shown ones change.
  EXPECT_EQ(step.title, "Click Save");
  EXPECT_EQ(step.description, "Saves");
  ASSERT_TRUE(step.rename);
  EXPECT_TRUE(step.rename->starts_with("Klicken Sie kkk"));
  EXPECT_EQ(step.rename->size(), 119u + 3u);
  EXPECT_EQ(step.bubble, "Speichert");
  EXPECT_EQ(step.notes, (std::vector<Note>{{NoteKind::tip, "Strg+S"}, {NoteKind::warning, "Careful"}}));
  // Tidied: the rectangle that spills over is clamped into the picture.
  ASSERT_EQ(step.annotations.size(), 2u);
  EXPECT_EQ(std::get<Callout>(step.annotations[0]).label, "Here");
  const auto& box = std::get<Rectangle>(step.annotations[1]);
  EXPECT_EQ(box.label, "Kasten");
  EXPECT_LE(box.x + box.width, 100);
  EXPECT_EQ(step.after[0], (records::TextStep{4, "Weiter", "Mehr", records::Link{"Doku", "https://d"},
                                              {Note{NoteKind::tip, "N"}}, std::nullopt}));
  EXPECT_FALSE(step.after[1].link);
}

TEST(ApplyTranslatedTexts, TextsThatClipToNothingLeaveTheirFieldsButTheTitleGoes) {
  manifest::Manifest m = guide();
  apply_translated_texts(m, {{"title", " \n "}, {"s3.title", "  "}, {"s3.note1", "\t"}, {"x4.title", ""}});
  EXPECT_FALSE(m.recording.title);
  EXPECT_FALSE(m.steps[0].rename);
  EXPECT_EQ(m.steps[0].notes[1].text, "Careful");
  EXPECT_EQ(m.steps[0].after[0].title, "Next");

  manifest::Manifest untouched = guide();
  apply_translated_texts(untouched, {});
  EXPECT_EQ(untouched.recording.title, "Expenses");
}

TEST(ApplyTranslatedTexts, OverfullNotesAndAnnotationsStayAsTheyWere) {
  manifest::Manifest m = guide();
  records::Step& step = m.steps[0];
  step.notes.assign(9, Note{NoteKind::tip, "tip"});
  step.annotations.assign(51, Callout{"c", 0, 1, 1, "label"});
  const auto notes = step.notes;
  const auto annotations = step.annotations;
  apply_translated_texts(m, {{"s3.note0", "Hinweis"}, {"s3.mark0", "Beschriftung"}});
  EXPECT_EQ(m.steps[0].notes, notes);
  EXPECT_EQ(m.steps[0].annotations, annotations);
}

}  // namespace translated_texts_test
}  // namespace recorder::review
