#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "qmf/checks.hpp"
#include "qmf/records.hpp"
#include "recorder/records/guides/rich_text.hpp"

namespace rich_text_test {

using recorder::records::Note;
using recorder::records::NoteKind;
namespace guides = recorder::guides;

std::string written(const std::optional<guides::RichNode>& body) {
  if (!body) return "null";
  std::string out;
  qmf::write_json_value(guides::write_rich_text(*body), out);
  return out;
}

json::Value parsed(std::string_view text) {
  auto value = json::parse_tree(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(*value) : json::Value();
}

std::string paragraph(const std::string& text) {
  return R"({"content":[{"text":")" + text + R"(","type":"text"}],"type":"paragraph"})";
}

// The icons as their exact bytes.
const std::string kTip = "{\"content\":[{\"attrs\":{\"icon\":\"\xF0\x9F\x92\xA1\",\"variant\":\"tip\"},\"content\":[";
const std::string kWarning =
    "{\"content\":[{\"attrs\":{\"icon\":\"\xE2\x9A\xA0\xEF\xB8\x8F\",\"variant\":\"warning\"},\"content\":[";
const std::string kBoxEnd = R"(],"type":"infobox"}],"type":"infoboxGroup"})";

std::string doc(const std::string& content) { return R"({"content":[)" + content + R"(],"type":"doc"})"; }

TEST(GuideRichText, Building) {
  struct Row {
    const char* what;
    std::optional<std::string> description;
    std::vector<Note> notes;
    std::string expected;
  };
  const Row rows[] = {
      {"runs of white space", "  Click   the\nSave button ", {}, doc(paragraph("Click the Save button"))},
      {"white space only", " \n\t\r ", {}, "null"},
      {"nothing at all", std::nullopt, {}, "null"},
      {"blank texts only", "\n", {{NoteKind::tip, " "}, {NoteKind::warning, "\t"}}, "null"},
      {"Unicode white space splits", "a\xC2\xA0" "b\xE3\x80\x80" "c\xC2\x85" "d\x0B" "e", {},
       doc(paragraph("a b c d e"))},
      {"a tip alone", std::nullopt, {{NoteKind::tip, "Press Enter"}}, doc(kTip + paragraph("Press Enter") + kBoxEnd)},
      {"a warning", std::nullopt, {{NoteKind::warning, "Careful"}}, doc(kWarning + paragraph("Careful") + kBoxEnd)},
      {"a blank note is left out", "Go",
       {{NoteKind::tip, "  "}, {NoteKind::warning, "Second\nline"}},
       doc(paragraph("Go") + "," + kWarning + paragraph("Second line") + kBoxEnd)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(written(guides::rich_text_body(row.description, row.notes)), row.expected) << row.what;
  }
  // Nothing is clipped, however long.
  const std::string long_text(5000, 'x');
  EXPECT_EQ(guides::paragraph_of_text(long_text)->content.at(0).text, long_text);
}

TEST(GuideRichText, ReadingBack) {
  struct Row {
    const char* what;
    std::string body;
    std::string description;
    std::vector<Note> notes;
  };
  const std::string box_open = R"({"type":"infoboxGroup","content":[{"type":"infobox",)";
  const Row rows[] = {
      {"two paragraphs", doc(paragraph("First") + "," + paragraph("Second")), "First\nSecond", {}},
      {"two runs in one paragraph",
       R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}]})",
       "ab",
       {}},
      {"text of any node type runs on",
       R"({"type":"doc","content":[{"type":"mention","text":"@Ann"},{"type":"paragraph","content":[{"text":" hi"}]}]})",
       "@Ann hi",
       {}},
      {"a box of two paragraphs",
       doc(box_open + R"("attrs":{"variant":"tip"},"content":[)" + paragraph("One") + "," + paragraph("Two") + "]}]}"),
       "",
       {{NoteKind::tip, "One Two"}}},
      {"variant Warning", doc(box_open + R"("attrs":{"variant":"Warning"},"content":[)" + paragraph("W") + "]}]}"), "",
       {{NoteKind::tip, "W"}}},
      {"variant danger, no icon read",
       doc(box_open + R"("attrs":{"variant":"danger","icon":"\u26a0"},"content":[)" + paragraph("D") + "]}]}"), "",
       {{NoteKind::tip, "D"}}},
      {"variant warning", doc(box_open + R"("attrs":{"variant":"warning"},"content":[)" + paragraph("X") + "]}]}"), "",
       {{NoteKind::warning, "X"}}},
      {"no attrs", doc(box_open + R"("content":[)" + paragraph("N") + "]}]}"), "", {{NoteKind::tip, "N"}}},
      {"a blank box", doc(box_open + R"("content":[)" + paragraph(" ") + "]}]}"), "", {}},
      {"a group as the root", box_open + R"("content":[)" + paragraph("Root") + "]}]}", "", {}},
      {"a group inside a paragraph",
       R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Top"},)" + box_open +
           R"("content":[)" + paragraph("Hidden") + "]}]}]}]}",
       "Top",
       {}},
      {"trimmed by White_Space", doc(paragraph("\xC2\xA0 Hi \xE3\x80\x80")), "Hi", {}},
      {"not an object", R"("text")", "", {}},
      {"content not an array", R"({"type":"doc","content":{"type":"text","text":"x"}})", "", {}},
      {"nodes without type", R"({"content":[{"content":[{"text":"loose"}]}]})", "loose", {}},
  };
  for (const auto& row : rows) {
    const json::Value body = parsed(row.body);
    EXPECT_EQ(guides::description_from_body(body), row.description) << row.what;
    EXPECT_EQ(guides::notes_from_body(body), row.notes) << row.what;
  }

  // A body deeper than any file may hold does not exhaust the stack.
  json::Value deep = json::Value::object();
  json::Value* at = &deep;
  for (int i = 0; i < 200000; ++i) {
    (*at)["content"] = json::Value::array({json::Value::object()});
    at = &(*at)["content"][0];
  }
  (*at)["text"] = "bottom";
  EXPECT_EQ(guides::description_from_body(deep), "bottom");
}

TEST(GuideRichText, AcceptanceCountsNotesWithTheDescription) {
  const auto step_with = [](std::size_t description, std::size_t note) {
    qmf::Step step;
    step.stepType = "STANDARD";
    step.title = "Go";
    step.bodyRichtext = guides::write_rich_text(
        *guides::rich_text_body(std::string(description, 'd'), {{NoteKind::tip, std::string(note, 'n')}}));
    return step;
  };
  EXPECT_EQ(qmf::check_qmf_step(0, step_with(1500, 500), 1), std::nullopt);
  EXPECT_EQ(qmf::check_qmf_step(0, step_with(1500, 501), 1), qmf::StepFault::StepDescriptionTooLong);
  EXPECT_EQ(qmf::check_qmf_step(0, step_with(1500, 600), 1), qmf::StepFault::StepDescriptionTooLong);
}

}  // namespace rich_text_test
