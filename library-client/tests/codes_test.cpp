#include "libclient/codes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "libclient/labels.hpp"
#include "testkit/case_name.hpp"

namespace codes_test {

using libclient::Bytes32;

struct CodeRow {
  std::string what;
  std::string text;
  std::string outcome;  // the normalised code, or "none"
};

class LibclientInvitationCode : public ::testing::TestWithParam<CodeRow> {};

TEST_P(LibclientInvitationCode, Parses) {
  const auto& row = GetParam();
  const auto code = libclient::parse_invitation_code(row.text);
  EXPECT_EQ(code ? code->text() : "none", row.outcome) << row.text;
}

INSTANTIATE_TEST_SUITE_P(
    Libclient, LibclientInvitationCode,
    ::testing::Values(CodeRow{"twelve characters", "ABCDEFGHJKMN", "ABCDEFGHJKMN"},
                    CodeRow{"sixteen characters", "PQRSTVWXYZ234567", "PQRSTVWXYZ234567"},
                    CodeRow{"lower case", "abcdefghjkmn", "ABCDEFGHJKMN"},
                    CodeRow{"blanks and hyphens anywhere", "-ab cd--efgh jk-mn ", "ABCDEFGHJKMN"},
                    CodeRow{"display form", "ABCD-EFGH-JKMN-PQRS", "ABCDEFGHJKMNPQRS"},
                    CodeRow{"white space around", "\u00A0\tABCD-EFGH-JKMN\n", "ABCDEFGHJKMN"},
                    CodeRow{"tab inside", "ABCD\tEFGH-JKMN", "none"},
                    CodeRow{"no-break space inside", "ABCD\u00A0EFGHJKMN", "none"},
                    CodeRow{"eleven characters", "ABCDEFGHJKM", "none"},
                    CodeRow{"thirteen characters", "ABCDEFGHJKMNP", "none"},
                    CodeRow{"fifteen characters", "ABCDEFGHJKMNPQR", "none"},
                    CodeRow{"seventeen characters", "ABCDEFGHJKMNPQRST", "none"},
                    CodeRow{"holding I", "ABCDEFGHJKMI", "none"},
                    CodeRow{"holding L", "ABCDEFGHJKML", "none"},
                    CodeRow{"holding O", "ABCDEFGHJKMO", "none"},
                    CodeRow{"holding U", "ABCDEFGHJKMU", "none"},
                    CodeRow{"holding 0", "ABCDEFGHJKM0", "none"},
                    CodeRow{"holding 1", "ABCDEFGHJKM1", "none"},
                    CodeRow{"holding a non-ASCII letter", "ABCDEFGHJK\xC3\x84", "none"},
                    CodeRow{"empty", "", "none"}),
    testkit::named_by_what);

TEST(LibclientInvitationCodes, NormalisingLeavesWhiteSpaceOtherThanBlanks) {
  EXPECT_TRUE(libclient::normalize_invitation_code(" ABCD EFGH JKMN "));
  EXPECT_FALSE(libclient::normalize_invitation_code("ABCDEFGHJKMN\n"));
}

TEST(LibclientInvitationCodes, DisplayFormReadsBack) {
  const auto short_code = *libclient::parse_invitation_code("abcdefghjkmn");
  const auto long_code = *libclient::parse_invitation_code("ABCDEFGHJKMNPQRS");
  EXPECT_EQ(libclient::format_invitation_code(short_code), "ABCD-EFGH-JKMN");
  EXPECT_EQ(libclient::format_invitation_code(long_code), "ABCD-EFGH-JKMN-PQRS");
  EXPECT_EQ(libclient::parse_invitation_code(libclient::format_invitation_code(short_code)), short_code);
  EXPECT_EQ(libclient::parse_invitation_code(libclient::format_invitation_code(long_code)), long_code);
}

// The bytes first, first + 1, ..., first + 31.
Bytes32 counting_from(int first) {
  Bytes32 bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + static_cast<int>(i));
  return bytes;
}

Bytes32 flipped(Bytes32 bytes, std::size_t at) {
  bytes[at] ^= 0x01;
  return bytes;
}

const Bytes32 kFingerprint = counting_from(0x00);
const Bytes32 kNonce = counting_from(0x20);
const Bytes32 kSecret = counting_from(0x40);
const Bytes32 kServerNonce = counting_from(0x60);

TEST(LibclientDerivations, LabelsHaveTheirLengths) {
  EXPECT_EQ(libclient::labels::kLookup.size(), 27u);
  EXPECT_EQ(libclient::labels::kKey.size(), 24u);
  EXPECT_EQ(libclient::labels::kProof.size(), 26u);
  EXPECT_EQ(libclient::labels::kConfirmation.size(), 24u);
}

// Computed once outside this code with the openssl tool, for example
//   printf 'quellmark library lookup v1\0ABCDEFGHJKMN' | openssl dgst -sha256
//   openssl mac -digest SHA256 -macopt hexkey:<key> -in <label, 0, fp, nonce> HMAC
TEST(LibclientDerivations, MatchFixedVectors) {
  const auto code = *libclient::parse_invitation_code("ABCD-EFGH-JKMN");
  EXPECT_EQ(libclient::to_hex(libclient::invitation_lookup_for(code)),
            "33471cf87d0d5a440ec00f9d092097197cb65784c2ff51ad48cf9d258084a764");
  EXPECT_EQ(libclient::to_hex(libclient::invitation_lookup_for(*libclient::parse_invitation_code("ABCDEFGHJKMNPQRS"))),
            "006c165fbb16b02915451ab6d40bb32f5c3fca3708c630d7e05ccf6e11e49086");
  const Bytes32 key = libclient::derive_invitation_key(code);
  EXPECT_EQ(libclient::to_hex(key), "eabb86f9b21d7e94f270da746c2f93752a4e7c35cbd6f544576b7a36bff178b3");
  const std::string proof = "c684849c3cb663fa0b1508503fe8d91875968b464aec1340077b364809fae220";
  EXPECT_EQ(libclient::to_hex(libclient::compute_invitation_proof(key, kFingerprint, kNonce)), proof);
  EXPECT_EQ(libclient::to_hex(libclient::expected_invitation_proof(code, kFingerprint, kNonce)), proof);
  EXPECT_EQ(libclient::compute_join_commitment(kSecret),
            "ca2a4fe727faaecf16ecd130a86e0885c5540c05375340445071c0657555fd42");
  // The digest begins 68caad74eb9bab27.
  EXPECT_EQ(libclient::derive_confirmation_code(kFingerprint, kSecret, kServerNonce), "717095");
}

TEST(LibclientDerivations, OneBitChangesTheResult) {
  const auto code = *libclient::parse_invitation_code("ABCDEFGHJKMN");
  // "A" and "C" differ in one bit.
  const auto near_code = *libclient::parse_invitation_code("CBCDEFGHJKMN");
  EXPECT_NE(libclient::invitation_lookup_for(code), libclient::invitation_lookup_for(near_code));
  EXPECT_NE(libclient::derive_invitation_key(code), libclient::derive_invitation_key(near_code));
  EXPECT_NE(libclient::invitation_lookup_for(code), libclient::derive_invitation_key(code));

  const Bytes32 proof = libclient::expected_invitation_proof(code, kFingerprint, kNonce);
  EXPECT_NE(proof, libclient::expected_invitation_proof(near_code, kFingerprint, kNonce));
  EXPECT_NE(proof, libclient::expected_invitation_proof(code, flipped(kFingerprint, 31), kNonce));
  EXPECT_NE(proof, libclient::expected_invitation_proof(code, kFingerprint, flipped(kNonce, 0)));
  EXPECT_NE(libclient::compute_join_commitment(kSecret), libclient::compute_join_commitment(flipped(kSecret, 7)));
}

TEST(LibclientDerivations, DigitsFromADigest) {
  EXPECT_EQ(libclient::confirmation_digits(Bytes32{}), "000000");
  EXPECT_EQ(libclient::group_confirmation_code(libclient::confirmation_digits(Bytes32{})), "000 000");
  Bytes32 high{};
  high.fill(0xFF);
  // 2^64 - 1 ends in 551615.
  EXPECT_EQ(libclient::confirmation_digits(high), "551615");
  // Only the first eight bytes count.
  Bytes32 tail{};
  for (std::size_t i = 8; i < tail.size(); ++i) tail[i] = 0xFF;
  EXPECT_EQ(libclient::confirmation_digits(tail), "000000");
  Bytes32 small{};
  small[7] = 42;
  EXPECT_EQ(libclient::confirmation_digits(small), "000042");
}

TEST(LibclientDerivations, GroupsAfterTheThirdCharacter) {
  EXPECT_EQ(libclient::group_confirmation_code("123456"), "123 456");
  EXPECT_EQ(libclient::group_confirmation_code("123"), "123");
  EXPECT_EQ(libclient::group_confirmation_code("12"), "12");
  EXPECT_EQ(libclient::group_confirmation_code(""), "");
  EXPECT_EQ(libclient::group_confirmation_code("1234"), "123 4");
  EXPECT_EQ(libclient::group_confirmation_code("\xC3\xA4\xC3\xB6\xC3\xBC"), "\xC3\xA4\xC3\xB6\xC3\xBC");
  EXPECT_EQ(libclient::group_confirmation_code("\xC3\xA4\xC3\xB6\xC3\xBCx"), "\xC3\xA4\xC3\xB6\xC3\xBC x");
}

TEST(LibclientDerivations, SameBytesComparesEveryByte) {
  EXPECT_TRUE(libclient::same_32_bytes(kNonce, counting_from(0x20)));
  EXPECT_FALSE(libclient::same_32_bytes(kNonce, flipped(kNonce, 0)));
  EXPECT_FALSE(libclient::same_32_bytes(kNonce, flipped(kNonce, 31)));
}

TEST(LibclientHex, WritesAndReadsLowerCase) {
  EXPECT_EQ(libclient::to_hex({}), "");
  const std::uint8_t some[] = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(libclient::to_hex(some), "000fa0ff");
  const std::string digits = libclient::fingerprint_hex(kServerNonce);
  EXPECT_EQ(digits, "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f");
  EXPECT_EQ(libclient::parse_hex32(digits), kServerNonce);

  EXPECT_FALSE(libclient::parse_hex32(digits.substr(1)));
  EXPECT_FALSE(libclient::parse_hex32(digits + "0"));
  EXPECT_FALSE(libclient::parse_hex32(digits.substr(0, 63) + "F"));
  EXPECT_FALSE(libclient::parse_hex32(digits.substr(0, 63) + "g"));
  EXPECT_FALSE(libclient::parse_hex32(""));
}

TEST(LibclientHex, RequestIdsAndJoinPath) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(libclient::is_request_id(id));
  EXPECT_FALSE(libclient::is_request_id(id.substr(1)));
  EXPECT_FALSE(libclient::is_request_id(id + "0"));
  EXPECT_FALSE(libclient::is_request_id(id.substr(0, 31) + "F"));
  EXPECT_EQ(libclient::format_join_path(id), "/v1/join/" + id);
}

}  // namespace codes_test
