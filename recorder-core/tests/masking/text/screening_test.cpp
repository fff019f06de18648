// Whether a text would be blurred, over the sets of kinds left unblurred.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "recorder/wording/masking/text/personal.hpp"
#include "testkit/case_name.hpp"

namespace recorder::masking {
namespace screening_test {

// Bits of the shipped switch list: email, phone, card, iban, address.
constexpr tables::UnblurredSet kNone = 0;
constexpr tables::UnblurredSet kEmail = 1;
constexpr tables::UnblurredSet kPhone = 2;
constexpr tables::UnblurredSet kAddress = 16;
constexpr tables::UnblurredSet kAll = 0xFFFF;

struct ScreenCase {
  const char* what;
  std::string text;
  tables::UnblurredSet unblurred;
  bool masked;
};
void PrintTo(const ScreenCase& row, std::ostream* out) { *out << row.what; }

class Screening : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(Screening, SaysWhetherTheTextWouldBeBlurred) {
  EXPECT_EQ(holds_masked_text(GetParam().unblurred, GetParam().text), GetParam().masked);
}

// The phone detector also reports the digits inside this address: its hit
// lies within the e-mail span. In the second address it starts before it.
const std::string kPhoneInside = "anna.030-1234567@example.com";
const std::string kPhoneAcross = "+49 30 1234567anna@example.com";

INSTANTIATE_TEST_SUITE_P(
    Sets, Screening,
    ::testing::Values(ScreenCase{"plain words with every kind blurred", "Save as", kNone, false},
                      ScreenCase{"plain words with every kind unblurred", "Save as", kAll, false},
                      ScreenCase{"a locality alone with every kind blurred", "Address: 1010 Wien", kNone, false},
                      ScreenCase{"an e-mail address with every kind blurred", "Mail anna@example.com", kNone, true},
                      ScreenCase{"an e-mail address left unblurred", "Mail anna@example.com", kEmail, false},
                      ScreenCase{"an e-mail address with another kind unblurred", "Mail anna@example.com", kPhone,
                                 true},
                      ScreenCase{"a secret with every kind unblurred", "password = s3cretValue9", kAll, true},
                      ScreenCase{"an e-mail address and a phone number with e-mail unblurred",
                                 "anna@example.com, 030 1234 5678", kEmail, true},
                      ScreenCase{"an e-mail address and a phone number with both unblurred",
                                 "anna@example.com, 030 1234 5678", kEmail | kPhone, false},
                      ScreenCase{"a phone hit inside an unblurred e-mail address", kPhoneInside, kEmail, false},
                      ScreenCase{"a phone hit across an unblurred e-mail address", kPhoneAcross, kEmail, true},
                      ScreenCase{"a phone hit across with phones unblurred too", kPhoneAcross, kEmail | kPhone, false},
                      ScreenCase{"a street with addresses unblurred", "Hauptstraße 5, 10115 Berlin", kAddress, false},
                      ScreenCase{"a street with addresses blurred", "Hauptstraße 5, 10115 Berlin", kEmail, true}),
    testkit::named_by_what);

TEST(SpanLeftUnblurred, TheWinningKindDecidesInsideItsEdgesOnly) {
  const PersonalSpan email{10, 30, SpanKind::email};
  using Spans = std::vector<PersonalSpan>;
  EXPECT_FALSE(span_left_unblurred(kNone, email, Spans{email}));
  EXPECT_TRUE(span_left_unblurred(kEmail, email, Spans{email}));
  EXPECT_FALSE(span_left_unblurred(kEmail, {0, 5, SpanKind::secret}, Spans{}));
  // A blurred hit inside the span, or clear of it, leaves it unblurred.
  EXPECT_TRUE(span_left_unblurred(kEmail, email, Spans{email, {12, 20, SpanKind::phone}, {30, 40, SpanKind::card}}));
  // One that crosses its edge does, unless an unblurred hit holds it.
  const PersonalSpan across{25, 35, SpanKind::phone};
  EXPECT_FALSE(span_left_unblurred(kEmail, email, Spans{email, across}));
  EXPECT_TRUE(span_left_unblurred(kEmail, email, Spans{email, across, {20, 40, SpanKind::email}}));
  EXPECT_TRUE(span_left_unblurred(kEmail | kPhone, email, Spans{email, across}));
  // A locality counts as an address.
  EXPECT_TRUE(span_left_unblurred(kAddress, {0, 9, SpanKind::locality}, Spans{}));
  EXPECT_EQ(mark_kind_of(SpanKind::locality), records::MarkKind::address);
}

}  // namespace screening_test
}  // namespace recorder::masking
