#include "recorder/storage/review/tidy.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tidy_test {

using namespace recorder::review;
using recorder::records::Annotation;
using recorder::records::Arrow;
using recorder::records::Callout;
using recorder::records::Link;
using recorder::records::Note;
using recorder::records::NoteKind;
using recorder::records::Rectangle;
using recorder::records::TextEdit;

TEST(TidyTexts, LinksAreCheckedTrimmedAndLabelled) {
  struct Case {
    const char* what;
    std::optional<Link> given;
    std::optional<Link> kept;
    bool refused;
  };
  const Case cases[] = {
      {"capitals pass", Link{"Site", " HTTPS://Example.com "}, Link{"Site", "HTTPS://Example.com"}, false},
      {"a space inside", Link{"x", "https://a b"}, std::nullopt, true},
      {"a no-break space", Link{"x", "https://a\u00a0b"}, std::nullopt, true},
      {"ftp", Link{"x", "ftp://a"}, std::nullopt, true},
      {"2049 characters", Link{"x", "https://" + std::string(2041, 'a')}, std::nullopt, true},
      {"a blank url with a label", Link{"Label", "   "}, std::nullopt, false},
      {"an empty label shows the url", Link{" ", "mailto:a@b.c"}, Link{"mailto:a@b.c", "mailto:a@b.c"}, false},
      {"no link", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto tidied = tidy_link(c.given);
    if (c.refused) {
      EXPECT_EQ(std::get_if<EditRefusal>(&tidied) ? *std::get_if<EditRefusal>(&tidied) : EditRefusal::noText,
                EditRefusal::linkNotAllowed)
          << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::optional<Link>>(tidied)) << c.what;
      EXPECT_EQ(std::get<std::optional<Link>>(tidied), c.kept) << c.what;
    }
  }
}

TEST(TidyTexts, TextStepsRefuseInOrderAndCountNotesBeforeDroppingBlankOnes) {
  auto refusal = [](const TextEdit& edit) {
    auto tidied = tidy_text_step(4, edit);
    return std::holds_alternative<EditRefusal>(tidied) ? std::optional(std::get<EditRefusal>(tidied)) : std::nullopt;
  };
  std::vector<Note> nine(9, Note{NoteKind::tip, "n"});
  EXPECT_EQ(refusal({" ", std::nullopt, Link{"x", "ftp://a"}, nine}), EditRefusal::noTitle);
  EXPECT_EQ(refusal({"T", std::nullopt, Link{"x", "ftp://a"}, nine}), EditRefusal::linkNotAllowed);
  EXPECT_EQ(refusal({"T", std::nullopt, std::nullopt, nine}), EditRefusal::tooMany);

  std::vector<Note> eight(8, Note{NoteKind::warning, "n"});
  eight[1].text = eight[4].text = eight[6].text = " \n ";
  auto kept = std::get<recorder::records::TextStep>(tidy_text_step(4, {std::string(130, 't'), "  ", {}, eight}));
  EXPECT_EQ(kept.seq, 4u);
  EXPECT_EQ(kept.title, std::string(119, 't') + "\u2026");
  EXPECT_FALSE(kept.description);
  EXPECT_EQ(kept.notes.size(), 5u);
}

TEST(TidyTexts, AnnotationsAreNumberedClampedAndGivenUniqueIds) {
  const std::string clef = "\xF0\x9D\x84\x9E";
  std::string label;
  for (int i = 0; i < 150; ++i) label += clef;
  std::vector<Annotation> given{
      Callout{"a", 9, -5, 140, ""},
      Rectangle{"r", 90, 10, 30, 10, label},
      Rectangle{"flat", 10, 10, 10, 0, ""},
      Callout{"a", 0, 1, 1, ""},
      Arrow{"arrow", 5, 5, 5, 5, ""},
      Callout{"c3", 0, std::numeric_limits<double>::quiet_NaN(), 1, ""},
  };
  auto kept = std::get<std::vector<Annotation>>(tidy_annotations(given));
  ASSERT_EQ(kept.size(), 4u);
  const auto& first = std::get<Callout>(kept[0]);
  EXPECT_EQ(first.number, 1u);
  EXPECT_EQ(first.x, 0);
  EXPECT_EQ(first.y, 100);
  const auto& rectangle = std::get<Rectangle>(kept[1]);
  EXPECT_EQ(rectangle.width, 10);
  // 200 UTF-16 units: 100 of the 150 pairs.
  EXPECT_EQ(rectangle.label.size(), 100 * clef.size());
  const auto& repeated = std::get<Callout>(kept[2]);
  EXPECT_EQ(repeated.number, 2u);
  EXPECT_EQ(repeated.id.size(), 32u);
  EXPECT_EQ(std::get<Callout>(kept[3]).number, 3u);
  EXPECT_EQ(std::get<Callout>(kept[3]).x, 0);

  std::vector<Annotation> too_many(51, Callout{"", 0, 1, 1, ""});
  EXPECT_EQ(std::get<EditRefusal>(tidy_annotations(too_many)), EditRefusal::tooMany);
}

}  // namespace tidy_test
