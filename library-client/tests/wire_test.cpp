#include "libclient/wire.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testkit/case_name.hpp"

namespace wire_test {

const std::string kWireId = "0123456789abcdef0123456789abcdef";
const std::string kWireHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// A summary object with `extra` inside the braces after the fields.
std::string summary_with(const std::string& fields) { return "{" + fields + "}"; }

std::string summary_fields(const std::string& id = kWireId, const std::string& steps = "3",
                           const std::string& etag = kWireHex) {
  return R"("id":")" + id + R"(","title":"Onboarding","steps":)" + steps +
         R"(,"updatedAt":"2024-05-01T10:00:00Z","etag":")" + etag + "\"";
}

const std::string kSummaryBody = summary_with(summary_fields());

enum class Answer { summary, list, pair, invitation, proof, started, join, device, error };

template <class T>
std::string wire_outcome(const json::Result<T>& result) {
  if (result) return "ok";
  // The position is for people reading a log; the rows hold the reason.
  const std::string& message = result.error();
  return message.substr(0, message.find(" at line "));
}

std::string read_as(Answer answer, const std::string& body) {
  switch (answer) {
    case Answer::summary:
      return wire_outcome(libclient::read_guide_summary(body));
    case Answer::list:
      return wire_outcome(libclient::read_guide_list(body));
    case Answer::pair:
      return wire_outcome(libclient::read_pair_response(body));
    case Answer::invitation:
      return wire_outcome(libclient::read_invitation_response(body));
    case Answer::proof:
      return wire_outcome(libclient::read_invitation_proof(body));
    case Answer::started:
      return wire_outcome(libclient::read_join_started(body));
    case Answer::join:
      return wire_outcome(libclient::read_join_answer(body));
    case Answer::device:
      return wire_outcome(libclient::read_device_answer(body));
    case Answer::error:
      return wire_outcome(libclient::read_error_body(body));
  }
  return "no such answer";
}

struct ReadRow {
  std::string what;
  Answer answer;
  std::string body;
  std::string outcome;  // "ok", or the reason of the failure
};

class LibclientWireRead : public ::testing::TestWithParam<ReadRow> {};

TEST_P(LibclientWireRead, Reads) {
  const auto& row = GetParam();
  EXPECT_EQ(read_as(row.answer, row.body), row.outcome) << row.body;
}

const std::string kToken = kWireHex;

INSTANTIATE_TEST_SUITE_P(
    Libclient, LibclientWireRead,
    ::testing::Values(
        ReadRow{"summary", Answer::summary, kSummaryBody, "ok"},
        ReadRow{"summary with cover",
                Answer::summary,
                summary_with(summary_fields() + R"(,"coverHash":")" + kWireHex + "\""),
                "ok"},
        ReadRow{"id of 31", Answer::summary, summary_with(summary_fields(kWireId.substr(1))), "not a guide id"},
        ReadRow{"id of 33", Answer::summary, summary_with(summary_fields(kWireId + "a")), "not a guide id"},
        ReadRow{"id in upper case",
                Answer::summary,
                summary_with(summary_fields(kWireId.substr(0, 31) + "F")),
                "not a guide id"},
        ReadRow{"etag in upper case",
                Answer::summary,
                summary_with(summary_fields(kWireId, "3", std::string(64, 'A'))),
                "not an etag"},
        ReadRow{
            "empty cover hash", Answer::summary, summary_with(summary_fields() + R"(,"coverHash":"")"), "not an etag"},
        ReadRow{"cover hash in upper case",
                Answer::summary,
                summary_with(summary_fields() + R"(,"coverHash":")" + std::string(64, 'B') + "\""),
                "not an etag"},
        ReadRow{"null cover hash", Answer::summary, summary_with(summary_fields() + R"(,"coverHash":null)"), "ok"},
        ReadRow{"cover hash twice after null",
                Answer::summary,
                summary_with(summary_fields() + R"(,"coverHash":null,"coverHash":null)"),
                "duplicate field `coverHash`"},
        ReadRow{"steps 3.0",
                Answer::summary,
                summary_with(summary_fields(kWireId, "3.0")),
                "invalid type: floating point `3.0`, expected u32"},
        ReadRow{"steps 3e0",
                Answer::summary,
                summary_with(summary_fields(kWireId, "3e0")),
                "invalid type: floating point `3.0`, expected u32"},
        ReadRow{"steps -1",
                Answer::summary,
                summary_with(summary_fields(kWireId, "-1")),
                "invalid value: integer `-1`, expected u32"},
        ReadRow{"steps 4294967295", Answer::summary, summary_with(summary_fields(kWireId, "4294967295")), "ok"},
        ReadRow{"steps 4294967296",
                Answer::summary,
                summary_with(summary_fields(kWireId, "4294967296")),
                "invalid value: integer `4294967296`, expected u32"},
        ReadRow{"steps as text",
                Answer::summary,
                summary_with(summary_fields(kWireId, "\"3\"")),
                "invalid type: string \"3\", expected u32"},
        ReadRow{"nested unknown field",
                Answer::summary,
                summary_with(R"("extra":{"a":[1,{"b":[null,"x"]}],"c":{}},)" + summary_fields()),
                "ok"},
        ReadRow{"title twice",
                Answer::summary,
                summary_with(summary_fields() + R"(,"title":"Again")"),
                "duplicate field `title`"},
        ReadRow{"null title",
                Answer::summary,
                R"({"id":")" + kWireId + R"(","title":null,"steps":1,"updatedAt":"","etag":")" + kWireHex + "\"}",
                "invalid type: null, expected a string"},
        ReadRow{"key in other case",
                Answer::summary,
                R"({"id":")" + kWireId + R"(","Title":"x","steps":1,"updatedAt":"","etag":")" + kWireHex + "\"}",
                "missing field `title`"},
        ReadRow{"first missing field in declared order",
                Answer::summary,
                R"({"id":")" + kWireId + "\"}",
                "missing field `title`"},
        ReadRow{"text not valid UTF-8",
                Answer::summary,
                R"({"id":")" + kWireId + "\",\"title\":\"\xC3\x28\"}",
                "invalid unicode code point"},
        ReadRow{"array form",
                Answer::summary,
                R"([")" + kWireId + R"(","t",1,"",")" + kWireHex + R"(",null])",
                "invalid type: sequence, expected struct GuideSummary"},
        ReadRow{"a text instead of an object",
                Answer::summary,
                R"("summary")",
                "invalid type: string \"summary\", expected struct GuideSummary"},
        ReadRow{"trailing line feed", Answer::summary, kSummaryBody + "\n", "ok"},
        ReadRow{"trailing white space", Answer::summary, kSummaryBody + " \t\r\n", "ok"},
        ReadRow{"second value", Answer::summary, kSummaryBody + "\n{}", "trailing characters"},
        ReadRow{"trailing character", Answer::summary, kSummaryBody + "x", "trailing characters"},
        ReadRow{"trailing no-break space", Answer::summary, kSummaryBody + "\xC2\xA0", "trailing characters"},
        ReadRow{"empty body", Answer::summary, "", "EOF while parsing a value"},
        ReadRow{"not JSON", Answer::summary, "<html>", "expected value"},

        ReadRow{"list", Answer::list, "{\"guides\":[" + kSummaryBody + "," + kSummaryBody + "]}", "ok"},
        ReadRow{"empty list", Answer::list, R"({"guides":[]})", "ok"},
        ReadRow{"null list", Answer::list, R"({"guides":null})", "invalid type: null, expected a sequence"},
        ReadRow{"no list", Answer::list, R"({"guide":[]})", "missing field `guides`"},
        ReadRow{"one bad element",
                Answer::list,
                "{\"guides\":[" + kSummaryBody + "," + summary_with(summary_fields(kWireId.substr(2))) + "]}",
                "not a guide id"},
        ReadRow{"element in array form",
                Answer::list,
                R"({"guides":[[]]})",
                "invalid type: sequence, expected struct GuideSummary"},
        ReadRow{"list as a bare array", Answer::list, "[[]]", "invalid type: sequence, expected struct GuideList"},

        ReadRow{"pair", Answer::pair, R"({"token":")" + kToken + R"(","serverName":"Library"})", "ok"},
        ReadRow{"pair with null server name", Answer::pair, R"({"token":")" + kToken + R"(","serverName":null})", "ok"},
        ReadRow{"pair without server name", Answer::pair, R"({"token":")" + kToken + R"("})", "ok"},
        ReadRow{"pair with numeric server name",
                Answer::pair,
                R"({"token":")" + kToken + R"(","serverName":5})",
                "invalid type: integer `5`, expected a string"},
        ReadRow{"pair without token", Answer::pair, R"({"serverName":"Library"})", "missing field `token`"},
        ReadRow{"pair with null token", Answer::pair, R"({"token":null})", "invalid type: null, expected a string"},

        ReadRow{"invitation", Answer::invitation, R"({"code":"ABCD-EFGH-JKMN","expiresIn":86400})", "ok"},
        ReadRow{
            "invitation code of 13 still reads", Answer::invitation, R"({"code":"ABCDEFGHJKMNP","expiresIn":1})", "ok"},
        ReadRow{"invitation lifetime at its top",
                Answer::invitation,
                R"({"code":"x","expiresIn":18446744073709551615})",
                "ok"},
        ReadRow{"invitation lifetime with a fraction",
                Answer::invitation,
                R"({"code":"x","expiresIn":1.5})",
                "invalid type: floating point `1.5`, expected u64"},
        ReadRow{"invitation without lifetime",
                Answer::invitation,
                R"({"code":"ABCD-EFGH-JKMN"})",
                "missing field `expiresIn`"},

        ReadRow{"proof", Answer::proof, R"({"proof":")" + kWireHex + R"("})", "ok"},
        ReadRow{"no proof", Answer::proof, R"({})", "missing field `proof`"},

        ReadRow{"join started",
                Answer::started,
                R"({"request":")" + kWireId + R"(","serverNonce":")" + kWireHex + R"(","serverName":"Library"})",
                "ok"},
        ReadRow{"join started without name",
                Answer::started,
                R"({"request":")" + kWireId + R"(","serverNonce":")" + kWireHex + R"("})",
                "missing field `serverName`"},

        ReadRow{"let in with the state last",
                Answer::join,
                R"({"deviceName":"Front desk","token":")" + kToken + R"(","state":"letIn"})",
                "ok"},
        ReadRow{"let in with other fields",
                Answer::join,
                R"({"state":"letIn","token":")" + kToken + R"(","deviceName":"x","note":[{}]})",
                "ok"},
        ReadRow{
            "waiting with a numeric token", Answer::join, R"({"token":5,"state":"waiting","deviceName":null})", "ok"},
        ReadRow{"waiting alone", Answer::join, R"({"state":"waiting"})", "ok"},
        ReadRow{"let in without device name",
                Answer::join,
                R"({"state":"letIn","token":")" + kToken + R"("})",
                "missing field `deviceName`"},
        ReadRow{"let in with a numeric token",
                Answer::join,
                R"({"state":"letIn","token":5,"deviceName":"x"})",
                "invalid type: integer `5`, expected a string"},
        ReadRow{"let in with the token twice",
                Answer::join,
                R"({"state":"letIn","token":"a","token":"b","deviceName":"x"})",
                "duplicate field `token`"},
        ReadRow{"state in other case",
                Answer::join,
                R"({"state":"Waiting"})",
                "unknown variant `Waiting`, expected `waiting` or `letIn`"},
        ReadRow{"state of another type",
                Answer::join,
                R"({"state":1})",
                "invalid type: integer `1`, expected variant identifier"},
        ReadRow{"state twice", Answer::join, R"({"state":"waiting","state":"waiting"})", "duplicate field `state`"},
        ReadRow{"no state", Answer::join, R"({"token":")" + kToken + R"("})", "missing field `state`"},
        ReadRow{"join answer as an array",
                Answer::join,
                R"(["waiting"])",
                "invalid type: sequence, expected internally tagged enum JoinAnswer"},
        ReadRow{
            "join answer followed by a second value", Answer::join, R"({"state":"waiting"} 1)", "trailing characters"},

        ReadRow{"device with a dotted server name still reads",
                Answer::device,
                R"({"serverName":"lib.example","deviceName":"Front desk"})",
                "ok"},
        ReadRow{
            "device without device name", Answer::device, R"({"serverName":"Library"})", "missing field `deviceName`"},

        ReadRow{"refusal", Answer::error, R"({"code":"device-name-taken","detail":"Taken by another"})", "ok"},
        ReadRow{"refusal with null detail", Answer::error, R"({"code":"rate-limited","detail":null})", "ok"},
        ReadRow{"refusal with a code of any shape", Answer::error, R"({"code":"Not A Code"})", "ok"},
        ReadRow{"refusal without code", Answer::error, R"({"detail":"x"})", "missing field `code`"},
        ReadRow{"refusal that is no JSON", Answer::error, "Too Many Requests", "expected value"}),
    testkit::named_by_what);

TEST(LibclientWire, ReadsEveryValue) {
  const auto summary = libclient::read_guide_summary(
      summary_with(summary_fields() + R"(,"coverHash":")" + kWireHex + R"(","title2":"skipped")"));
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(*summary, (libclient::GuideSummary{kWireId, "Onboarding", 3, "2024-05-01T10:00:00Z", kWireHex, kWireHex}));

  const auto list = libclient::read_guide_list("{\"guides\":[" + kSummaryBody + "]}");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->guides.size(), 1u);
  EXPECT_EQ(list->guides[0].coverHash, std::nullopt);

  const auto pair = libclient::read_pair_response(R"({"token":")" + kToken + R"(","serverName":" Library "})");
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, (libclient::PairResponse{kToken, " Library "}));

  const auto invitation = libclient::read_invitation_response(R"({"expiresIn":600,"code":"abcd efgh jkmn"})");
  ASSERT_TRUE(invitation);
  EXPECT_EQ(*invitation, (libclient::InvitationResponse{"abcd efgh jkmn", 600}));

  const auto let_in =
      libclient::read_join_answer(R"({"deviceName":" Front desk ","token":")" + kToken + R"(","state":"letIn"})");
  ASSERT_TRUE(let_in);
  EXPECT_EQ(*let_in, libclient::JoinAnswer(libclient::JoinLetIn{kToken, " Front desk "}));
  const auto waiting = libclient::read_join_answer(R"({"state":"waiting","token":5})");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(*waiting, libclient::JoinAnswer(libclient::JoinWaiting{}));

  const auto refusal = libclient::read_error_body(R"({"detail":"Slow down","code":"rate-limited"})");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, (libclient::ErrorBody{"rate-limited", "Slow down"}));
}

TEST(LibclientWireChecks, PairResponse) {
  using libclient::PairResponse;
  EXPECT_EQ(libclient::check_pair_response({kToken, "  Library\t"}), (PairResponse{kToken, "Library"}));
  EXPECT_EQ(libclient::check_pair_response({kToken, "lib.example"}), (PairResponse{kToken, std::nullopt}));
  EXPECT_EQ(libclient::check_pair_response({kToken, "   "}), (PairResponse{kToken, std::nullopt}));
  EXPECT_EQ(libclient::check_pair_response({kToken, std::nullopt}), (PairResponse{kToken, std::nullopt}));
  EXPECT_FALSE(libclient::check_pair_response({kToken.substr(1), "Library"}));
  EXPECT_FALSE(libclient::check_pair_response({std::string(64, 'A'), "Library"}));
}

TEST(LibclientWireChecks, InvitationAndProof) {
  const auto code = libclient::check_invitation_response({"abcd-efgh-jkmn", 600});
  ASSERT_TRUE(code);
  EXPECT_EQ(code->text(), "ABCDEFGHJKMN");
  EXPECT_FALSE(libclient::check_invitation_response({"ABCDEFGHJKMNP", 600}));

  const auto proof = libclient::check_invitation_proof({kWireHex});
  ASSERT_TRUE(proof);
  EXPECT_EQ((*proof)[1], 0x11);
  EXPECT_FALSE(libclient::check_invitation_proof({std::string(64, 'F')}));
  EXPECT_FALSE(libclient::check_invitation_proof({kWireHex.substr(1)}));
}

TEST(LibclientWireChecks, JoinStarted) {
  const auto started = libclient::check_join_started({kWireId, kWireHex, "Library"});
  ASSERT_TRUE(started);
  EXPECT_EQ(started->request, kWireId);
  EXPECT_EQ(started->serverNonce[31], 0xFF);
  EXPECT_EQ(started->serverName, "Library");
  EXPECT_FALSE(libclient::check_join_started({kWireId.substr(1), kWireHex, "Library"}));
  EXPECT_FALSE(libclient::check_join_started({kWireId + "0", kWireHex, "Library"}));
  EXPECT_FALSE(libclient::check_join_started({kWireId, std::string(64, 'A'), "Library"}));
  EXPECT_FALSE(libclient::check_join_started({kWireId, kWireHex, "lib.example"}));
  EXPECT_FALSE(libclient::check_join_started({kWireId, kWireHex, ""}));
}

TEST(LibclientWireChecks, JoinAnswerAndDevice) {
  EXPECT_TRUE(libclient::check_join_answer(libclient::JoinWaiting{}));
  EXPECT_TRUE(libclient::check_join_answer(libclient::JoinLetIn{kToken, "Front desk"}));
  EXPECT_FALSE(libclient::check_join_answer(libclient::JoinLetIn{std::string(63, 'a'), "Front desk"}));
  EXPECT_FALSE(libclient::check_join_answer(libclient::JoinLetIn{std::string(64, 'A'), "Front desk"}));

  EXPECT_TRUE(libclient::check_device_answer({"Library", "lab.front-desk"}));
  EXPECT_FALSE(libclient::check_device_answer({"lib.example", "Front desk"}));
  EXPECT_FALSE(libclient::check_device_answer({"Library", std::string(65, 'x')}));
  EXPECT_FALSE(libclient::check_device_answer({"Library", " "}));
}

TEST(LibclientWireWrite, BodiesByteForByte) {
  const std::string name = "a\x01/\xC3\xA9";
  const std::string written = "a\\u0001/\xC3\xA9";
  std::string out;
  libclient::write_proof_request(out, kWireHex, kToken);
  EXPECT_EQ(out, R"({"lookup":")" + kWireHex + R"(","nonce":")" + kToken + R"("})");
  out.clear();
  libclient::write_pair_request(out, "ABCDEFGHJKMN", name);
  EXPECT_EQ(out, R"({"code":"ABCDEFGHJKMN","deviceName":")" + written + R"("})");
  out.clear();
  libclient::write_join_request(out, name, kWireHex);
  EXPECT_EQ(out, R"({"deviceName":")" + written + R"(","commitment":")" + kWireHex + R"("})");
  out.clear();
  libclient::write_nonce_request(out, kWireHex);
  EXPECT_EQ(out, R"({"nonce":")" + kWireHex + R"("})");
  out.clear();
  libclient::write_device_request(out);
  EXPECT_EQ(out, "{}");
}

TEST(LibclientWireWrite, EscapesOnlyQuotesBackslashesAndControls) {
  std::string out = "kept";
  libclient::write_nonce_request(out, std::string("\"\\\b\t\n\f\r\x1F\x00 \x7F/\xF0\x9F\x93\x9A", 16));
  EXPECT_EQ(out, std::string(R"(kept{"nonce":"\"\\\b\t\n\f\r\u001f\u0000 )") + "\x7F/\xF0\x9F\x93\x9A\"}");
  // The writers leave trimming to the flows.
  out.clear();
  libclient::write_pair_request(out, " ABCDEFGHJKMN ", " Front desk ");
  EXPECT_EQ(out, R"({"code":" ABCDEFGHJKMN ","deviceName":" Front desk "})");
}

}  // namespace wire_test
