#include "recorder/session/capture/records/translated.hpp"

#include <gtest/gtest.h>

namespace translated_test {

using namespace recorder::capture::step_records;
using recorder::manifest::TranslatedTexts;
using recorder::records::Annotation;
using recorder::records::Arrow;
using recorder::records::Callout;
using recorder::records::Note;
using recorder::records::NoteKind;
using recorder::records::Rectangle;

std::string label_of(const Annotation& a) {
  return std::visit([](const auto& x) { return x.label; }, a);
}

// One step with seq 7 holding three annotations and two notes, and one text
// step with seq 3 after it.
recorder::manifest::Manifest guide() {
  recorder::manifest::Manifest m;
  recorder::records::Step step;
  step.seq = 7;
  step.annotations = {Callout{"c", 1, 5, 5, "Here"}, Arrow{"a", 1, 1, 9, 9, "There"},
                      Rectangle{"r", 1, 1, 5, 5, "Box"}};
  step.notes = {Note{NoteKind::tip, "Tip one"}, Note{NoteKind::warning, "Careful"}};
  recorder::records::TextStep text_step;
  text_step.seq = 3;
  text_step.title = "Then";
  text_step.notes = {Note{NoteKind::tip, "Read on"}};
  step.after.push_back(text_step);
  m.steps.push_back(step);
  return m;
}

// The translation answers every text under the key it was sent with.
TranslatedTexts translate_all(const recorder::manifest::Manifest& m) {
  TranslatedTexts texts;
  for (const auto& entry : recorder::manifest::guide_texts(m, "Guide").entries) texts[entry.key] = "<" + entry.text + ">";
  return texts;
}

TEST(TranslatedTexts, TheKeysAreThoseTheTranslationWasSentWith) {
  const auto m = guide();
  const auto texts = translate_all(m);
  const auto& step = m.steps[0];
  const auto labels = translate_annotation_labels(7, step.annotations, texts);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(label_of(labels[0]), "<Here>");
  EXPECT_EQ(label_of(labels[2]), "<Box>");
  EXPECT_EQ(std::get<Rectangle>(labels[2]).width, 5);
  EXPECT_EQ(translated_notes(step.notes, texts, step_note_key, 7),
            (std::vector<Note>{{NoteKind::tip, "<Tip one>"}, {NoteKind::warning, "<Careful>"}}));
  EXPECT_EQ(translated_notes(step.after[0].notes, texts, text_step_note_key, 3),
            (std::vector<Note>{{NoteKind::tip, "<Read on>"}}));
}

TEST(TranslatedTexts, OnlyTheTextsTheMapHoldsChange) {
  const auto step = guide().steps[0];
  struct Case {
    const char* what;
    TranslatedTexts texts;
    std::vector<std::string> labels;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"an empty map", {}, {"Here", "There", "Box"}, {"Tip one", "Careful"}},
      {"the second annotation only", {{"s7.mark1", "Dort"}}, {"Here", "Dort", "Box"}, {"Tip one", "Careful"}},
      {"another step's keys", {{"s8.mark0", "X"}, {"x7.note0", "Y"}}, {"Here", "There", "Box"}, {"Tip one", "Careful"}},
      {"an empty label and a blank note", {{"s7.mark0", ""}, {"s7.note0", "  "}}, {"", "There", "Box"}, {"Careful"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> labels, notes;
    for (const auto& a : translate_annotation_labels(7, step.annotations, c.texts)) labels.push_back(label_of(a));
    for (const auto& n : translated_notes(step.notes, c.texts, step_note_key, 7)) notes.push_back(n.text);
    EXPECT_EQ(labels, c.labels) << c.what;
    EXPECT_EQ(notes, c.notes) << c.what;
  }
  EXPECT_TRUE(translated_notes({}, {{"s7.note0", "x"}}, step_note_key, 7).empty());
}

TEST(TranslatedTexts, NineNotesStayAsTheyWere) {
  std::vector<Note> nine(9, Note{NoteKind::tip, "  old  "});
  TranslatedTexts texts;
  for (int i = 0; i < 9; ++i) texts["s2.note" + std::to_string(i)] = "new";
  EXPECT_EQ(translated_notes(nine, texts, step_note_key, 2), nine);
}

}  // namespace translated_test
