// The step metadata, capture API, upload and feedback contracts: the stored
// texts' values, and the message each broken variant stops with.

#include <gtest/gtest.h>

#include <string>

#include "contracts/capture_api.hpp"
#include "contracts/feedback.hpp"
#include "contracts/step_metadata.hpp"
#include "contracts/texts.hpp"

namespace contracts {
namespace contracts_test {

using Strings = std::vector<std::string>;

// The stored text with one piece replaced.
std::string edited(std::string_view text, const std::string& from, const std::string& to) {
  std::string out(text);
  auto at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

TEST(StepMetadataContracts, TheStoredTextsHoldTheirValues) {
  const AppContract& app = app_contract();
  EXPECT_EQ(app.keyMax, 200u);
  EXPECT_EQ(app.nameMax, 80u);
  EXPECT_EQ(app.versionMax, 40u);
  EXPECT_EQ(app.iconMaxChars, 24000u);
  EXPECT_EQ(app.iconPrefixes, (Strings{"data:image/png;base64,", "data:image/webp;base64,", "data:image/jpeg;base64,"}));
  const PlaceContract& place = place_contract();
  EXPECT_EQ(place.outcomeKinds, (Strings{"dialog", "message", "error", "menu", "window"}));
  EXPECT_EQ(place.targetStates, (Strings{"on", "off"}));
}

TEST(StepMetadataContracts, BrokenTextsGiveTheReadersMessage) {
  auto app = read_app_contract(edited(capture_app_text(), R"("keyMax": 200,)", R"("keyMax": 200, "keyMax": 1,)"));
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().substr(0, 23), "duplicate field `keyMax");
  auto place = read_place_contract(std::string(step_place_text()) + "x");
  ASSERT_FALSE(place.ok());
  EXPECT_EQ(place.error().substr(0, 19), "trailing characters");
  auto missing = read_place_contract(R"({"outcomeKinds":[]})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `targetStates` at line 1 column 19");
  EXPECT_DEATH(built_app_contract("[]"), "^capture-app.json reads: invalid length 0, expected struct AppContract");
  EXPECT_DEATH(built_place_contract("{"), "^step-place.json reads: ");
}

TEST(CaptureApi, NamesItsCapsByPath) {
  EXPECT_EQ(upload_endpoint_number("createStep/request/fields/metadata/caps/targetRole"), 64u);
  EXPECT_EQ(upload_endpoint_number("createStep/request/fields/metadata/caps/targetLabel"), 160u);
  EXPECT_EQ(upload_endpoint_number("createStep/request/fields/metadata/caps/typedText"), 255u);
  EXPECT_EQ(upload_endpoint_number("createStep/request/fields/metadata/caps/targetIdentifier"), 128u);
  EXPECT_EQ(upload_endpoint_number("writeGuideMetadata/request/fields/metadata/caps/captureAgent"), 120u);
  EXPECT_EQ(upload_endpoint_number("recordStepChecks/request/fields/checks/maxItems"), 30u);
  // The AI side reads the same text.
  EXPECT_EQ(upload_endpoint_number("polishSteps/request/fields/steps/maxItems"), 500u);
  EXPECT_EQ(upload_endpoint_number("polishSteps/request/fields/steps/caps/title"), 120u);
  EXPECT_EQ(upload_endpoint_number("polishSteps/request/fields/steps/caps/description"), 2000u);
  EXPECT_EQ(capture_api()["endpoints"].size(), 21u);
}

TEST(CaptureApi, ACapThatIsNoWholeNumberStops) {
  for (const char* cap : {"64.0", "\"64\"", "-64", "{}"}) {
    SCOPED_TRACE(cap);
    json::Value api = built_capture_api(R"({"endpoints":{"e":{"cap":)" + std::string(cap) + "}}}");
    EXPECT_FALSE(endpoint_number_in(api, "e/cap").has_value());
  }
  json::Value api = built_capture_api(R"({"endpoints":{"e":{"cap":64}}})");
  EXPECT_EQ(endpoint_number_in(api, "e/cap"), 64u);
  EXPECT_FALSE(endpoint_number_in(api, "e/other").has_value());
  EXPECT_DEATH(endpoint_number_or_stop(api, "e/other"), "^the capture API caps e/other\n$");
  EXPECT_DEATH(built_capture_api("{} x"), "^wire-contracts' capture API reads: trailing characters");
}

TEST(UploadContract, HoldsItsValuesAndNeedsEveryField) {
  const UploadContract& upload = upload_contract();
  EXPECT_EQ(upload.maxUploadBytes, 10485760u);
  EXPECT_EQ(upload.requestBudget.requests, 80u);
  EXPECT_EQ(upload.requestBudget.windowMs, 60000u);
  EXPECT_EQ(upload.retryAttempts, 3u);
  EXPECT_EQ(upload.retryBaseDelayMs, 800u);
  EXPECT_EQ(upload.retryStatuses.exactly, (std::vector<std::uint16_t>{429}));
  EXPECT_EQ(upload.retryStatuses.from, 500);

  struct Row {
    std::string from, to, message;
  };
  const Row rows[] = {
      {R"("exactly": [
      429
    ],)", R"("exactly": [429, 65536],)", "invalid value: integer `65536`, expected u16"},
      {R"("from": 500)", R"("from": 500.0)", "invalid type: floating point `500.0`, expected u16"},
      {R"("maxUploadBytes": 10485760)", R"("maxUploadBytes": "10485760")",
       "invalid type: string \"10485760\", expected u64"},
      {R"("maxUploadBytes": 10485760)", R"("maxUploadBytes": -1)", "invalid value: integer `-1`, expected u64"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.to);
    auto read = read_upload_contract(edited(upload_contract_text(), row.from, row.to));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().substr(0, row.message.size()), row.message);
  }
  std::string text(upload_contract_text());
  text = text.substr(0, text.find(R"(,
  "retryStatuses")")) + "}";
  auto read = read_upload_contract(text);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().substr(0, 29), "missing field `retryStatuses`");
  EXPECT_DEATH(built_upload_contract(text), "^capture-client's upload contract reads: missing field `retryStatuses`");
}

TEST(FeedbackContract, ReadsKeysInByteOrderAndBothEditions) {
  const FeedbackContract& feedback = feedback_contract();
  EXPECT_EQ(feedback.supportEmail, "support@quellmark.example");
  EXPECT_EQ(feedback.kinds, (Strings{"bug", "idea", "other", "praise"}));
  EXPECT_EQ(feedback.tavorAreas, (Strings{"general", "recording", "review", "runs", "settings", "upload"}));
  EXPECT_EQ(feedback.vorselAreas.size(), 9u);
  EXPECT_EQ(feedback.vorselAreas.front(), "ai");
  EXPECT_EQ(feedback.attachmentTypes, (Strings{"image/png", "image/jpeg", "image/webp"}));
  EXPECT_EQ(feedback.messageMax, 5000u);
  EXPECT_EQ(feedback.clientMax, 200u);
  EXPECT_EQ(feedback.replyToMax, 254u);
  EXPECT_EQ(feedback.maxBytes, 3145728u);
  EXPECT_EQ(feedback.nameMax, 200u);
}

TEST(FeedbackContract, BrokenTextsStopWithTheirMessage) {
  const std::string text(feedback_text());
  std::string no_areas = text;
  no_areas.replace(no_areas.find(R"("areas")"), 7, R"("aread")");
  struct Row {
    std::string text, message;
  };
  const Row rows[] = {
      {"{", "the feedback contract reads: EOF while parsing"},
      {edited(text, R"("support@quellmark.example")", "null"), "the contract names the support address"},
      {edited(text, R"("kinds": {)", R"("kinds": [], "x": {)"), "the contract lists its keys in an object"},
      {no_areas, "the contract lists its keys in an object"},
      {edited(text, R"("tavor": {)", R"("tavor": 1, "x": {)"), "the contract lists its keys in an object"},
      {edited(text, R"("messageMax": 5000)", R"("messageMax": 5000.0)"), "the contract's limits are numbers"},
      {edited(text, R"("messageMax": 5000)", R"("messageMax": -1)"), "the contract's limits are numbers"},
      {edited(text, R"("nameMax": 200)", R"("nameMax": "200")"), "the contract's limits are numbers"},
      {edited(text, R"("types": [)", R"("types": {}, "x": [)"), "the contract lists the screenshot types"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    auto read = read_feedback_contract(row.text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().substr(0, row.message.size()), row.message);
  }
  auto mixed = read_feedback_contract(edited(text, R"("image/png",)", R"("image/png", 7,)"));
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(mixed->attachmentTypes, (Strings{"image/png", "image/jpeg", "image/webp"}));
  EXPECT_DEATH(built_feedback_contract(rows[5].text), "^the contract's limits are numbers\n$");
}

}  // namespace contracts_test
}  // namespace contracts
