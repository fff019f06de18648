#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "json/parse.hpp"
#include "json/read.hpp"
#include "qmf/records.hpp"
#include "support/fixtures.hpp"

namespace documents_test {

std::string golden(const std::string& name) {
  std::ifstream in(std::string(QMF_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

json::Value parsed(std::string_view text) {
  auto value = json::parse_tree(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(*value) : json::Value();
}

// Every record and every optional member, set in one place and none in
// another; texts and numbers at the edges of their written forms.
qmf::GuideDoc full_doc() {
  const std::string odd = "ctl \x01\x1f\b\f\n\r\t quote \" back \\ slash / del \x7f \xC3\xBC\xC3\x9F \xF0\x9F\x92\xA1";
  qmf::GuideDoc doc;
  doc.schemaVersion = 3;
  doc.exportedAt = "2025-03-07T14:05:09.042Z";
  qmf::Guide& g = doc.guide;
  g.id = qmftest::guide_id(7);
  g.title = odd;
  g.description = "Beschreibung \xE2\x80\x94 long";
  g.outcome = std::nullopt;
  g.kind = "PROCESS";
  g.visibility = "org";
  g.tags = {"one", "", "\xE6\x97\xA5\xE6\x9C\xAC"};
  g.estimatedMinutes = 4294967295u;
  g.metadata = parsed(R"({"z":{"b":1,"a":[0.1,1e300,-0.0]},"b":18446744073709551615,"a":-9223372036854775808,)"
                      R"("a":"later","n":-9223372036854775808,"\u00e9":true,"E":null})");

  qmf::Step first;
  first.position = 0;
  first.stepType = "DECISION";
  first.title = "Pick / choose";
  first.bodyRichtext = parsed(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}]})");
  first.links = {{"Docs", "https://example.com/a?b=c"}};
  first.estimatedMinutes = 2;
  first.metadata = parsed(R"({"y":2,"x":1})");
  first.decisionOptions = {{"Yes", 1u, 1}, {"No", std::nullopt, 2}};
  first.media = qmf::Media{"media/" + std::string(64, 'a') + ".webp", "image/webp", 4, 3, {}};
  first.media->annotations = {
      qmf::Callout{"c1", 7, 12, 0.5, odd},
      qmf::Rectangle{"r1", 0.125, 33.333333333333336, 50, 25, "", std::nullopt},
      qmf::Rectangle{"r2", -0.0, 100, 1e-7, 99.99999999999999, "box", qmf::RectangleVariant::outline},
      qmf::Arrow{"a1", 1, 2, 3.5, 4.25, "to"},
  };

  qmf::Step second;
  second.position = 1;
  second.stepType = "TIP";
  second.title = "";
  g.steps = {first, second};
  return doc;
}

TEST(QmfDocuments, GoldenGuideDocument) {
  const qmf::GuideDoc doc = full_doc();
  const std::string written = qmf::write_guide_doc(doc);
  EXPECT_EQ(written, golden("guide-doc.json"));
  auto back = qmf::read_guide_doc(written);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, doc);
  // The negative zero of a coordinate keeps its sign through text.
  const auto& r2 = std::get<qmf::Rectangle>(back->guide.steps[0].media->annotations[2]);
  EXPECT_TRUE(std::signbit(r2.x));
  // Written again, the same bytes.
  EXPECT_EQ(qmf::write_guide_doc(*back), written);
}

TEST(QmfDocuments, NumberWriter) {
  const std::pair<double, const char*> rows[] = {
      {0.1, "0.1"},
      {0.5, "0.5"},
      {12.0, "12.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e300, "1e+300"},
      {1e15, "1e+15"},
      {123456789012345.0, "123456789012345.0"},
      {0.0001, "0.0001"},
      {1e-5, "1e-05"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      // A value for which a close-but-not-shortest writer gives 17 digits.
      {-8.48162069870304e+18, "-8.48162069870304e+18"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : rows) {
    std::string out;
    qmf::write_json_number(value, out);
    EXPECT_EQ(out, text);
  }
  // Every finite double reads back with its bits, in no more digits than the
  // shortest form has.
  std::mt19937_64 random(14);
  for (int i = 0; i < 200000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    std::string out;
    qmf::write_json_number(value, out);
    double back = 0;
    std::from_chars(out.data(), out.data() + out.size(), back);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << out;
    char shortest[40];
    const auto end = std::to_chars(shortest, shortest + 40, value, std::chars_format::scientific).ptr;
    const auto digits = [](std::string_view t) {
      std::size_t n = 0;
      for (char c : t.substr(0, t.find('e'))) n += c >= '1' && c <= '9' ? 1 : 0;
      return n;
    };
    ASSERT_LE(digits(out), digits(std::string_view(shortest, end - shortest))) << out;
  }
}

TEST(QmfDocuments, WholeTextGuide) {
  const qmf::Guide guide = full_doc().guide;
  const std::string text = qmf::write_qmf_guide(guide);
  std::string appended = "x";
  qmf::write_qmf_guide(guide, appended);
  EXPECT_EQ(appended, "x" + text);
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');

  struct Row {
    std::string text;
    bool ok;
  };
  const Row rows[] = {
      {text, true},
      {text + "\n", true},
      {" \t\r\n" + text + " \r\n\t", true},
      {text + "x", false},
      {text + "}", false},
      {text + text, false},
      {text + "\xC2\xA0", false},
      {text.substr(0, text.size() - 1), false},
      {"", false},
  };
  for (const auto& row : rows) {
    auto back = qmf::read_qmf_guide_text(row.text);
    EXPECT_EQ(back.ok(), row.ok) << row.text.substr(row.text.size() > 8 ? row.text.size() - 8 : 0);
    if (back) {
      EXPECT_EQ(*back, guide);
    }
  }
}

TEST(QmfDocuments, MetadataAndProbeEdges) {
  qmf::Guide guide = full_doc().guide;
  guide.steps.clear();
  guide.metadata = parsed(R"({"b":1,"a":1,"a":2})");
  const std::string text = qmf::write_qmf_guide(guide);
  EXPECT_NE(text.find(R"("metadata":{"a":2,"b":1})"), std::string::npos) << text;

  // A version past 32 bits is still read by the probe, as newer.
  const std::string later = R"({"schemaVersion":5000000000,"exportedAt":"x","guide":)" + text + "}";
  auto probe = qmf::read_qmf_versioned(later);
  ASSERT_TRUE(probe.ok()) << probe.error();
  EXPECT_EQ(probe->schemaVersion, 5000000000u);
  EXPECT_FALSE(qmf::read_guide_doc(later).ok());
  EXPECT_EQ(qmf::read_qmf_versioned(R"({"formatVersion":18446744073709551615})")->formatVersion,
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(qmf::read_qmf_versioned(R"({"formatVersion":18446744073709551616})").ok());
}

TEST(QmfDocuments, AnnotationAsParsedValue) {
  const qmf::Annotation annotations[] = {
      qmf::Callout{"c", 7, 0.125, 0.5, ""},
      qmf::Rectangle{"r", 12, 0.5, 1, 2, "l", std::nullopt},
      qmf::Rectangle{"o", 1, 2, 3, 4, "", qmf::RectangleVariant::outline},
      qmf::Arrow{"a", 1, 2, 3, 4, "\xC3\xA9"},
  };
  for (const auto& annotation : annotations) {
    std::string text;
    qmf::write_qmf_annotation(annotation, text);
    const json::Value value = qmf::serialize_annotation(annotation);
    EXPECT_EQ(value, parsed(text)) << text;
    EXPECT_EQ(*qmf::read_annotation_value(value), annotation) << text;
  }
  EXPECT_FALSE(qmf::serialize_annotation(annotations[1]).contains("variant"));
  // A number with no JSON form is null, which no reader takes.
  const json::Value broken = qmf::serialize_annotation(qmf::Arrow{"a", 1, std::nan(""), 3, 4, ""});
  EXPECT_TRUE(broken["y1"].is_null());
  EXPECT_FALSE(qmf::read_annotation_value(broken).ok());
}

}  // namespace documents_test
