// Model Markdown to one line of plain text: the block pass, the inline
// renderer and the text helpers they share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/plain.hpp"
#include "testkit/case_name.hpp"

namespace ai {
namespace plain_test {

struct PlainCase {
  const char* what;
  std::string markdown;
  std::string plain;
};

void PrintTo(const PlainCase& c, std::ostream* out) { *out << c.what; }

class MarkdownToPlain : public ::testing::TestWithParam<PlainCase> {};

TEST_P(MarkdownToPlain, GivesOneLine) {
  const PlainCase& c = GetParam();
  EXPECT_EQ(markdown_to_plain(c.markdown), c.plain);
  // Within the cap the bounded rendering gives the same.
  EXPECT_EQ(render_suggestion_text(c.markdown, 2000), c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, MarkdownToPlain,
    ::testing::Values(
        PlainCase{"an empty text", "", ""},
        PlainCase{"blank lines", "\n  \n\t\n", ""},
        PlainCase{"paragraph lines", "one\ntwo  three\n\nfour\n", "one two three four"},
        PlainCase{"carriage returns before line feeds", "one\r\ntwo\r\n", "one two"},
        PlainCase{"a heading", "# Open the menu", "Open the menu"},
        PlainCase{"a heading with a closing run", "## Save ##  ", "Save"},
        PlainCase{"a heading of hashes only", "### ###", ""},
        PlainCase{"trailing hashes of a word stay", "# C#", "C#"},
        PlainCase{"a closing run after a tab goes", "# Tabs\t#", "Tabs"},
        PlainCase{"seven hashes are text", "####### Seven", "####### Seven"},
        PlainCase{"a hash without a space is text", "#hashtag", "#hashtag"},
        PlainCase{"bullets", "- one\n+ two\n* three", "one two three"},
        PlainCase{"numbered items", "1. one\n2) two\n123456789. nine digits", "one two nine digits"},
        PlainCase{"ten digits are no marker", "1234567890. ten", "1234567890. ten"},
        PlainCase{"a decimal number is no marker", "3.5 kg of flour", "3.5 kg of flour"},
        PlainCase{"a block quote", "> quoted\n> more\n>> deeper", "quoted more deeper"},
        PlainCase{"task boxes go with their markers", "- [ ] todo\n- [x] done\n1. [X] also", "todo done also"},
        PlainCase{"a task box needs a blank after it", "- [x]y", "[x]y"},
        PlainCase{"prefixes repeat", "> - [ ] > 2. deep", "deep"},
        PlainCase{"a heading after a quote", "> ## Quoted title", "Quoted title"},
        PlainCase{"a fenced block keeps its lines", "```js\nconst *a* = [x](y);\n```\nafter", "const *a* = [x](y); after"},
        PlainCase{"a tilde fence", "~~~\n# not a heading\n~~~", "# not a heading"},
        PlainCase{"an unclosed fence keeps every line", "text\n```\n**b**\n# c", "text **b** # c"},
        PlainCase{"a shorter run does not close", "````\nx\n```\ny\n````\nz", "x ``` y z"},
        PlainCase{"a backquote fence line holds no other backquote", "``` a`b\nc", "``` a`b c"},
        PlainCase{"a fence indented four spaces is text", "    ```\nx", "``` x"},
        PlainCase{"a tab is no indentation of a fence", "\t```\nx", "``` x"},
        PlainCase{"a fence indented three spaces", "   ```\n  x\n   ```", "x"},
        PlainCase{"a table", "| Name | Value |\n|------|:-----:|\n| a | 1 |\n| b | 2 |", "Name Value a 1 b 2"},
        PlainCase{"an escaped pipe in a cell stays", "| a \\| b | c |\n| --- | --- |", "a | b c"},
        PlainCase{"a pipe without a separator row is text", "a | b\nc", "a | b c"},
        PlainCase{"a table ends at a line without a pipe", "| a |\n|---|\nplain\n| b |", "a plain | b |"},
        PlainCase{"thematic breaks vanish", "a\n***\nb\n- - -\nc\n___", "a b c"},
        PlainCase{"two dashes stay", "a\n\n--", "a --"},
        PlainCase{"a dash underline", "Title\n---\nbody", "Title body"},
        PlainCase{"an equals underline", "Title\n===\nbody", "Title body"},
        PlainCase{"an equals line without a paragraph", "===\nbody", "=== body"},
        PlainCase{"a reference definition vanishes", "See [the  DOCS].\n\n[The docs]: https://example.com",
                  "See the DOCS."},
        PlainCase{"a reference inside a fence still defines", "[x] here\n```\n[X]: y\n```", "x here [X]: y"},
        PlainCase{"a tip container", "::: tip \xF0\x9F\x92\xA1 Handy hint\nUse **it**.\n:::", "Handy hint Use it."},
        PlainCase{"a container closed on its line", "::: warning \xE2\x9A\xA0\xEF\xB8\x8F Careful :::\nafter",
                  "Careful after"},
        PlainCase{"a container title without a pictograph", "::: info Note this\nbody\n  :::  ", "Note this body"},
        PlainCase{"a closing mark after text", "::: infobox\nlast line :::\n:::", "last line :::"},
        PlainCase{"a lone mark outside a container stays", ":::", ":::"},
        PlainCase{"an unknown keyword stays", "::: note\ntext", "::: note text"},
        PlainCase{"a keyword must end", "::: information", "::: information"},
        PlainCase{"an unclosed container runs on", "::: tip\n- a\n- b", "a b"},
        PlainCase{"inline markup in list items", "- **Save** the `file`\n- then [close](x)", "Save the file then close"},
        PlainCase{"the next line character stays", "a\xC2\x85 b", "a\xC2\x85 b"},
        PlainCase{"a byte order mark collapses", "a \xEF\xBB\xBF b\xE3\x80\x80", "a b"},
        PlainCase{"a verbatim line collapses too", "```\n  a \t b  \n```", "a b"}),
    testkit::named_by_what);

class InlineToPlain : public ::testing::TestWithParam<PlainCase> {};

// The labels the cases may use.
const LabelSet& defined_labels() {
  static const LabelSet labels{"docs", "the docs", "x"};
  return labels;
}

TEST_P(InlineToPlain, KeepsTheWordsAndDropsTheMarkup) {
  const PlainCase& c = GetParam();
  EXPECT_EQ(inline_to_plain(c.markdown, defined_labels()), c.plain);
  // The same text as an answer, with the labels defined in it.
  const std::string answer = c.markdown + "\n\n[docs]: a\n[the docs]: b\n[x]: c";
  EXPECT_EQ(render_suggestion_text(answer, 2000), markdown_to_plain(answer));
}

INSTANTIATE_TEST_SUITE_P(
    Inline, InlineToPlain,
    ::testing::Values(
        PlainCase{"an empty text", "", ""},
        PlainCase{"strong and emphasis", "**bold** and *it* and _it_", "bold and it and it"},
        PlainCase{"double tildes", "~~gone~~ and ~one~", "gone and one"},
        PlainCase{"three tildes stay", "~~~kept~~~", "~~~kept~~~"},
        PlainCase{"tilde runs of unequal length stay", "~~a~", "~~a~"},
        PlainCase{"underscores inside a word stay", "snake_case_name and 1_000_000", "snake_case_name and 1_000_000"},
        PlainCase{"an asterisk between blanks stays", "2 * 3 = 6", "2 * 3 = 6"},
        PlainCase{"nested emphasis", "*outer **inner** outer*", "outer inner outer"},
        PlainCase{"two before and one after", "**word*", "*word"},
        PlainCase{"the rule of three", "*foo**bar*", "foo**bar"},
        PlainCase{"the rule of three with triples", "***a***", "a"},
        PlainCase{"an underscore after a letter opens nothing", "a_b_ c", "a_b_ c"},
        PlainCase{"emphasis around punctuation", "*(a)*, _\"b\"_", "(a), \"b\""},
        PlainCase{"an inline link", "[Open](https://example.com/a_(b)) it", "Open it"},
        PlainCase{"an image gives nothing", "![alt text](x.png) after", " after"},
        PlainCase{"an exclamation mark alone", "Hi! [docs]", "Hi! docs"},
        PlainCase{"a bracket that is no label", "[nothing] here", "[nothing] here"},
        PlainCase{"a label in another case and spacing", "[The   Docs]", "The   Docs"},
        PlainCase{"a collapsed reference", "[Docs][]", "Docs"},
        PlainCase{"a full reference", "[click][docs]", "click"},
        PlainCase{"a full reference to an undefined label", "[docs][nowhere]", "[docs][nowhere]"},
        PlainCase{"a blank full reference uses the text", "[x][ ] and [y][ ]", "x and [y][ ]"},
        PlainCase{"emphasis inside a link text", "[**bold** link](x)", "bold link"},
        PlainCase{"a link inside a link text", "[a [b](y) c](x)", "a b c"},
        PlainCase{"an unclosed link", "[a](b", "[a](b"},
        PlainCase{"an escaped bracket inside a link text", "[a\\]b](x)", "a]b"},
        PlainCase{"named references", "&amp; &lt; &gt; &quot;&copy;&hellip;&nbsp;", "& < > \"\xC2\xA9\xE2\x80\xA6\xC2\xA0"},
        PlainCase{"numeric references", "&#65;&#x41;&#X41;&#+65;", "AAAA"},
        PlainCase{"references that give the replacement", "&#0;&#xD800;&#x110000;",
                   "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        PlainCase{"invalid references stay", "&nope; &#; &#x; &#-1; &#4294967296; &Amp;",
                   "&nope; &#; &#x; &#-1; &#4294967296; &Amp;"},
        PlainCase{"a semicolon out of reach", "&" + std::string(33, 'a') + ";", "&" + std::string(33, 'a') + ";"},
        PlainCase{"an ampersand alone", "Q&A", "Q&A"},
        PlainCase{"escapes", "\\*not\\* \\a \\\\", "*not* \\a \\"},
        PlainCase{"a backslash before a line feed", "a\\\nb", "a b"},
        PlainCase{"a backslash at the end", "a\\", "a\\"},
        PlainCase{"a code span keeps its content", "`*raw* &amp; [x](y)`", "*raw* &amp; [x](y)"},
        PlainCase{"a longer code span", "`` a ` b `` c", " a ` b  c"},
        PlainCase{"a lone backquote stays", "it`s", "it`s"},
        PlainCase{"a code span across lines", "`a\nb`", "a b"},
        PlainCase{"runs of another length are skipped", "`a``b`", "a``b"},
        PlainCase{"break tags", "a<br>b<P>c</p>", "a b c "},
        PlainCase{"other tags vanish", "<span class=\"x\">t</span><!-- c -->", "t<!-- c -->"},
        PlainCase{"a lone angle bracket", "a < b and <c", "a < b and <c"},
        PlainCase{"an angle bracket before a blank", "< b>", "< b>"},
        PlainCase{"an autolink", "<https://example.com/a?b=1>", "https://example.com/a?b=1"},
        PlainCase{"a mail autolink", "<me@example.com>", "me@example.com"},
        PlainCase{"a one letter scheme is a tag", "<x:y>z", "z"},
        PlainCase{"a line feed inside angle brackets", "<a\nb>", "<a\nb>"},
        PlainCase{"white space is not collapsed here", "a  \n b", "a  \n b"}),
    testkit::named_by_what);

TEST(PlainText, ReferenceLabelsAndTableSeparators) {
  EXPECT_EQ(reference_label("[Docs]: https://x"), "docs");
  EXPECT_EQ(reference_label("   [A  B]:x"), "a b");
  EXPECT_EQ(reference_label("    [a]: x"), std::nullopt);
  EXPECT_EQ(reference_label("[ ]: x"), std::nullopt);
  EXPECT_EQ(reference_label("[a]:  "), std::nullopt);
  EXPECT_EQ(reference_label("[a] : x"), std::nullopt);
  const std::string_view lines[] = {"[B]: 1", "text", "[b]: 2", "[\xC3\x84]: 3"};
  EXPECT_EQ(reference_labels(lines), (LabelSet{"b", "\xC3\xA4"}));

  EXPECT_TRUE(is_table_separator("|---|:--:|"));
  EXPECT_TRUE(is_table_separator("  --- | ---  "));
  EXPECT_TRUE(is_table_separator("||-||"));
  EXPECT_FALSE(is_table_separator("---"));
  EXPECT_FALSE(is_table_separator("| --- | |"));
  EXPECT_FALSE(is_table_separator("| -x- |"));
  EXPECT_FALSE(is_table_separator("| : |"));
}

TEST(PlainText, CharacterClassesAndLabels) {
  EXPECT_EQ(collapse_web_whitespace("\xEF\xBB\xBF a \t\n b \xC2\x85"), "a b \xC2\x85");
  // Full lower-case mapping, not case folding: sharp s stays, final sigma.
  EXPECT_EQ(normalize_label(" Stra\xC3\x9F" "E  \xCE\x9F\xCE\xA3 "), "stra\xC3\x9F" "e \xCE\xBF\xCF\x82");
  EXPECT_EQ(normalize_label("\xC4\xB0"), "i\xCC\x87");
  EXPECT_TRUE(is_punctuation(U'!'));
  EXPECT_TRUE(is_punctuation(U'\u20AC'));  // a symbol
  EXPECT_TRUE(is_punctuation(U'\x01'));
  EXPECT_FALSE(is_punctuation(U'a'));
  EXPECT_FALSE(is_punctuation(U'\u00BD'));  // a numeric fraction
  EXPECT_FALSE(is_punctuation(U'\u2167'));  // a letter number
  EXPECT_FALSE(is_punctuation(U'\u0085'));
  EXPECT_TRUE(is_punctuation(U'\uFEFF'));
}

TEST(PlainText, TakeUtf16Prefix) {
  const std::string smile = "\xF0\x9F\x98\x80";
  EXPECT_EQ(take_utf16_prefix("abc", 0), "");
  EXPECT_EQ(take_utf16_prefix(smile + "a", 1), "");
  EXPECT_EQ(take_utf16_prefix("a" + smile, 3), "a" + smile);
  EXPECT_EQ(take_utf16_prefix("a" + smile + "b", 2), "a");
  EXPECT_EQ(take_utf16_prefix("\xC3\xA4\xC3\xA4", 5), "\xC3\xA4\xC3\xA4");
}

TEST(RenderSuggestionText, CutsBeforeAndAfter) {
  // The rendering is cut to the cap, never inside a character.
  EXPECT_EQ(render_suggestion_text("**" + std::string(119, 'a') + "\xF0\x9F\x98\x80**", 120), std::string(119, 'a'));
  // Markup around the words counts against 16 times the cap.
  const std::string link = "[word](" + std::string(1900, 'u') + ")";
  EXPECT_EQ(render_suggestion_text(link, 120), "word");
  EXPECT_EQ(render_suggestion_text("[word](" + std::string(1920, 'u') + ")", 120), "[word](" + std::string(113, 'u'));
}

}  // namespace plain_test
}  // namespace ai
