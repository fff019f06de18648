#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "contract_load.hpp"
#include "json/read.hpp"
#include "platform/embed.hpp"
#include "qmf/contract.hpp"

VORSEL_DECLARE_EMBEDDED(qmf_contract);

namespace contract_test {

std::string shipped_text() { return std::string(VORSEL_EMBEDDED(qmf_contract)); }

// The shipped text with one replacement, for a broken variant of it.
std::string edited(const std::string& from, const std::string& to) {
  std::string text = shipped_text();
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

std::string outcome(const std::string& text) {
  auto contract = json::read_text(text, qmf::read_qmf_contract);
  if (contract) return "ok";
  // Positions are not what these rows are about.
  return std::regex_replace(contract.error(), std::regex(" at line \\d+ column \\d+$"), "");
}

TEST(QmfContract, ShippedTextGivesTheTables) {
  const qmf::Contract& c = qmf::qmf_contract();
  EXPECT_EQ(c.format, "quellmark.qmf");
  EXPECT_EQ(c.formatVersion, 1u);
  EXPECT_EQ(c.mimetype, "application/vnd.quellmark.qmf+zip");
  EXPECT_EQ(c.schemaVersion, 3u);
  EXPECT_EQ(c.entries.mimetype.name, "mimetype");
  EXPECT_EQ(c.entries.envelope.name, "qmf.json");
  EXPECT_EQ(c.entries.guide.prefix, "guides/");
  EXPECT_EQ(c.entries.guide.id, qmf::IdKind::guideId);
  EXPECT_EQ(c.entries.guide.suffix, "/guide.json");
  EXPECT_EQ(c.entries.media.prefix, "media/");
  EXPECT_EQ(c.entries.media.id, qmf::IdKind::sha256);
  EXPECT_EQ(c.entries.media.suffix, ".webp");
  EXPECT_EQ(c.entries.cover.prefix, "covers/");
  EXPECT_EQ(c.entries.cover.id, qmf::IdKind::guideId);
  EXPECT_EQ(c.entries.cover.suffix, ".webp");
  EXPECT_EQ(c.ids.guideId.lowercaseHexDigits, 32u);
  EXPECT_EQ(c.ids.sha256.lowercaseHexDigits, 64u);
  using L = std::vector<std::string>;
  EXPECT_EQ(c.mediaTypes, L({"image/webp"}));
  EXPECT_EQ(c.guideKinds, L({"STANDARD", "PROCESS", "CASE", "QA_TEST", "RUNBOOK", "SLIDESHOW", "KNOWLEDGE"}));
  EXPECT_EQ(c.stepTypes, L({"STANDARD", "TIP", "WARNING", "DECISION"}));
  EXPECT_EQ(c.visibilities, L({"private", "org", "public"}));
  EXPECT_EQ(c.annotationTypes, L({"callout", "rectangle", "arrow"}));
  EXPECT_EQ(c.rectangleVariants, L({"outline"}));
  EXPECT_EQ(c.linkPrefixes, L({"http://", "https://"}));
  const qmf::Caps& k = c.caps;
  EXPECT_EQ(k.entries, 10000u);
  EXPECT_EQ(k.totalBytes, 2147483648u);
  EXPECT_EQ(k.compressionRatio, 100u);
  EXPECT_EQ(k.envelopeBytes, 4194304u);
  EXPECT_EQ(k.guideJsonBytes, 67108864u);
  EXPECT_EQ(k.guides, 1000u);
  EXPECT_EQ(k.stepsPerGuide, 500u);
  EXPECT_EQ(k.guideTitleChars, 200u);
  EXPECT_EQ(k.guideDescriptionChars, 2000u);
  EXPECT_EQ(k.stepTitleChars, 120u);
  EXPECT_EQ(k.stepDescriptionChars, 2000u);
  EXPECT_EQ(k.guideMetadataBytes, 16384u);
  EXPECT_EQ(k.stepMetadataBytes, 65536u);
  EXPECT_EQ(k.annotationsPerMedia, 100u);
  EXPECT_EQ(k.annotationLabelChars, 200u);
  EXPECT_EQ(k.createdByChars, 80u);
  EXPECT_EQ(k.frameSide, 16383u);
  EXPECT_EQ(k.framePixels, 25000000u);
  // The prose for human readers is there, and skipped.
  EXPECT_NE(shipped_text().find("\"$comment\""), std::string::npos);
}

TEST(QmfContract, BrokenTexts) {
  struct Row {
    const char* what;
    std::string text;
    std::string outcome;
  };
  const Row rows[] = {
      {"a missing field", edited("\"framePixels\": 25000000", "\"framePixel\": 25000000"),
       "missing field `framePixels`"},
      {"a missing entry shape", edited(",\n    \"cover\": { \"prefix\": \"covers/\", \"id\": \"guideId\", "
                                       "\"suffix\": \".webp\" }",
                                       ""),
       "missing field `cover`"},
      {"a duplicate field", edited("\"schemaVersion\": 3,", "\"schemaVersion\": 3, \"schemaVersion\": 3,"),
       "duplicate field `schemaVersion`"},
      {"Shaped given for mimetype",
       edited("{ \"name\": \"mimetype\" }", "{ \"prefix\": \"m\", \"id\": \"guideId\", \"suffix\": \"e\" }"),
       "missing field `name`"},
      {"an id kind in the wrong case", edited("\"id\": \"guideId\", \"suffix\": \"/guide.json\"",
                                              "\"id\": \"GuideId\", \"suffix\": \"/guide.json\""),
       "unknown variant `GuideId`, expected `guideId` or `sha256`"},
      {"an id kind that is a number", edited("\"id\": \"sha256\"", "\"id\": 1"),
       "invalid type: integer `1`, expected variant identifier"},
      {"the object form of an id kind", edited("\"id\": \"sha256\"", "\"id\": {\"sha256\": null}"), "ok"},
      {"the object form with a value", edited("\"id\": \"sha256\"", "\"id\": {\"sha256\": 1}"),
       "invalid type: integer `1`, expected unit"},
      {"a ratio with a fraction", edited("\"compressionRatio\": 100,", "\"compressionRatio\": 100.0,"),
       "invalid type: floating point `100.0`, expected u64"},
      {"a negative frame side", edited("\"frameSide\": 16383", "\"frameSide\": -1"),
       "invalid value: integer `-1`, expected u32"},
      {"a frame side past 32 bits", edited("\"frameSide\": 16383", "\"frameSide\": 4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"frame pixels past 32 bits", edited("\"framePixels\": 25000000", "\"framePixels\": 4294967296"), "ok"},
      {"unknown keys at every level",
       edited("\"format\": \"quellmark.qmf\",", "\"format\": \"quellmark.qmf\", \"later\": [1, {\"a\": 2}],")
           .replace(0, 1, "{\"x\":1,"),
       "ok"},
      {"an empty link prefix list", edited("[\"http://\", \"https://\"]", "[]"), "ok"},
      {"a list holding a number", edited("[\"image/webp\"]", "[\"image/webp\", 3]"),
       "invalid type: integer `3`, expected a string"},
      {"the array form of a record", edited("{ \"lowercaseHexDigits\": 32 }", "[32]"), "ok"},
      {"the array form, too short", edited("{ \"lowercaseHexDigits\": 32 }", "[]"),
       "invalid length 0, expected struct IdShape with 1 element"},
      {"a record as a string", edited("{ \"name\": \"qmf.json\" }", "\"qmf.json\""),
       "invalid type: string \"qmf.json\", expected struct Fixed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(outcome(row.text), row.outcome);
  }
  // Keys nobody knows yet, inside every nested record.
  std::string text = shipped_text();
  for (const char* open : {"\"entries\": {", "\"mimetype\": {", "\"guide\": {", "\"ids\": {", "\"sha256\": {",
                           "\"caps\": {"}) {
    const auto at = text.find(open);
    ASSERT_NE(at, std::string::npos) << open;
    text.insert(at + std::string(open).size(), "\"added\": {\"deep\": [true]},");
  }
  EXPECT_EQ(outcome(text), "ok");
}

TEST(QmfContract, ArrayFormOfTheWholeContractCountsItsFields) {
  EXPECT_EQ(outcome("[\"quellmark.qmf\", 1]"), "invalid length 2, expected struct Contract with 14 elements");
}

TEST(QmfContractDeathTest, BrokenTextStopsTheProgram) {
  EXPECT_DEATH(qmf::detail::load_qmf_contract("{\"format\": 1}"),
               "wire-contracts' qmf\\.json reads: invalid type: integer `1`, expected a string at line 1 column 12");
}

TEST(QmfContract, ThreadsShareOneContract) {
  const qmf::Contract* seen[8] = {};
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &qmf::qmf_contract(); });
  for (auto& t : threads) t.join();
  for (const auto* c : seen) EXPECT_EQ(c, &qmf::qmf_contract());
}

}  // namespace contract_test
