// Made-up values of every kind, their numbering in the recording's
// register, and the register's slot.

#include <gtest/gtest.h>

#include <thread>

#include "masking/sample_text.hpp"
#include "recorder/masking/sample_register.hpp"
#include "testkit/case_name.hpp"

namespace recorder::masking {
namespace sample_values_test {

using records::MarkKind;

bool passes_luhn(std::string_view digits) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    unsigned d = static_cast<unsigned>(digits[digits.size() - 1 - i] - '0');
    if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return sum % 10 == 0;
}

bool passes_mod97(std::string_view account) {
  std::string moved = std::string(account.substr(4)) + std::string(account.substr(0, 4));
  unsigned rem = 0;
  for (char c : moved) {
    rem = c >= 'A' ? (rem * 100 + static_cast<unsigned>(c - 'A' + 10)) % 97 : (rem * 10 + static_cast<unsigned>(c - '0')) % 97;
  }
  return rem == 1;
}

struct SampleCase {
  std::string what;
  MarkKind kind;
  std::string detected;
  std::uint32_t number;
  std::optional<std::string> made;
};

class MakeSampleValue : public ::testing::TestWithParam<SampleCase> {};

TEST_P(MakeSampleValue, MakesTheValue) {
  const SampleCase& c = GetParam();
  EXPECT_EQ(make_sample_value(c.kind, c.detected, c.number), c.made);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MakeSampleValue,
    ::testing::Values(
        SampleCase{"first email", MarkKind::email, "max@corp.io", 0, "jane.doe@example.com"},
        SampleCase{"email in capitals", MarkKind::email, "MAX@CORP.IO", 1, "JOHN.DOE@EXAMPLE.COM"},
        SampleCase{"email past the names", MarkKind::email, "a@b.de", 5, "user6@example.com"},
        SampleCase{"international phone", MarkKind::phone, "+49 30 1234567", 0, "+49 12 3456789"},
        SampleCase{"four country digits keep three", MarkKind::phone, "+1234 567", 0, "+1231 234"},
        // The plus is looked for past the white space the pages trim.
        SampleCase{"phone after a byte order mark keeps its country", MarkKind::phone, "\xEF\xBB\xBF+49 30 1234567", 0,
                   "\xEF\xBB\xBF+49 12 3456789"},
        SampleCase{"phone after a next line has no country", MarkKind::phone, "\xC2\x85+49 30 1234567", 0,
                   "\xC2\x85+12 34 5678901"},
        SampleCase{"national phone keeps its zero", MarkKind::phone, "030 1234", 1, "023 4567"},
        SampleCase{"tenth phone starts at one again", MarkKind::phone, "555 1234", 9, "123 4567"},
        SampleCase{"card in groups keeps its spaces", MarkKind::card, "4111 1111 1111 1111", 0, "4242 4242 4242 4242"},
        SampleCase{"second card of a length", MarkKind::card, "4111-1111-1111-1111", 1, "5555-5555-5555-4444"},
        SampleCase{"thirteen digit card", MarkKind::card, "4111111111111", 0, "4222222222222"},
        SampleCase{"first account takes the example", MarkKind::iban, "DE12 5001 0517 0648 4898 90", 0,
                   "DE89 3704 0044 0532 0130 00"},
        SampleCase{"account too short", MarkKind::iban, "DE1", 0, "DE1"},
        SampleCase{"compound street", MarkKind::address, "Musterstraße 15a, 10115 Berlin", 0,
                   "Samplestraße 12a, 12345 Example"},
        SampleCase{"kept street words", MarkKind::address, "12 Baker Street", 1, "23 Sample Street"},
        SampleCase{"cyrillic name", MarkKind::address, "улица Ленина 5", 0, "улица Пример 1"},
        SampleCase{"secret has no sample", MarkKind::secret, "hunter2", 0, std::nullopt}),
    testkit::named_by_what);

TEST(MakeSampleValue, ThirteenDigitCardsAndLaterAccountsStayValid) {
  auto card = make_sample_value(MarkKind::card, "4111111111111", 0);
  ASSERT_TRUE(card);
  EXPECT_TRUE(passes_luhn(*card));
  auto second = make_sample_value(MarkKind::iban, "DE12 5001 0517 0648 4898 90", 1);
  ASSERT_TRUE(second);
  const std::string compact = samples::compact_iban_text(*second);
  EXPECT_TRUE(compact.starts_with("DE"));
  EXPECT_TRUE(compact.ends_with("00000002"));
  EXPECT_TRUE(passes_mod97(compact)) << compact;
  auto lettered = make_sample_value(MarkKind::iban, "GB82 WEST 1234 5698 7654 32", 3);
  ASSERT_TRUE(lettered);
  EXPECT_EQ(samples::compact_iban_text(*lettered).substr(4, 4), "XXXX");
  EXPECT_TRUE(passes_mod97(samples::compact_iban_text(*lettered)));
}

TEST(SampleText, ShapesBodiesAndTrimsAsThePagesDo) {
  EXPECT_EQ(samples::shape_iban_body("AB12 3", "7"), "XX0007");
  EXPECT_EQ(samples::shape_iban_body("AB12 3", "12345678"), "XX5678");
  EXPECT_EQ(samples::overlay_digits("12-34-56", "987"), "98-7-");
  EXPECT_EQ(samples::compact_iban_text("de 89-ab"), "DE89AB");
}

TEST(SampleNumbers, OneValueOneNumberAndWithdrawnNumbersComeBack) {
  SampleMap map;
  EXPECT_EQ(number_sample_value(map, SampleKind::email, "jo@x.org"), 0u);
  EXPECT_EQ(number_sample_value(map, SampleKind::email, "  JO@X.ORG "), 0u);
  EXPECT_EQ(number_sample_value(map, SampleKind::phone, "+1 555"), 0u);
  EXPECT_EQ(number_sample_value(map, SampleKind::phone, "1555"), 0u);
  EXPECT_EQ(number_sample_value(map, SampleKind::email, "al@x.org"), 1u);
  EXPECT_EQ(number_sample_value(map, SampleKind::address, "1  Main\tRd"),
            number_sample_value(map, SampleKind::address, "1 main rd"));
  const std::uint32_t before = sample_count(map, SampleKind::email);
  number_sample_value(map, SampleKind::email, "bo@x.org");
  withdraw_sample_numbers(map, SampleKind::email, before);
  EXPECT_EQ(number_sample_value(map, SampleKind::email, "cy@x.org"), 2u);
  EXPECT_EQ(number_sample_value(map, SampleKind::email, "al@x.org"), 1u);
}

TEST(SampleRegisterSlot, AFrameKeepsItsRegisterAfterTheSlotIsEmptied) {
  set_sample_register(true);
  std::shared_ptr<SampleRegister> held = current_sample_register();
  ASSERT_TRUE(held);
  clear_sample_register();
  EXPECT_FALSE(current_sample_register());
  {
    SampleRegisterGuard guard = lock_sample_register(*held);
    EXPECT_EQ(number_sample_value(guard.map, SampleKind::card, "4111"), 0u);
  }
  set_sample_register(true);
  EXPECT_NE(current_sample_register(), held);
  EXPECT_EQ(sample_count(current_sample_register()->map, SampleKind::card), 0u);
  set_sample_register(false);
  EXPECT_FALSE(current_sample_register());
}

TEST(SampleRegisterSlot, FramesMaskedAtOnceNumberFrameByFrame) {
  auto shared = std::make_shared<SampleRegister>();
  std::vector<std::uint32_t> first_numbers(2);
  auto frame = [&](int which) {
    SampleRegisterGuard guard = lock_sample_register(*shared);
    const std::uint32_t a = number_sample_value(guard.map, SampleKind::email, "a" + std::to_string(which) + "@x.org");
    std::this_thread::yield();
    const std::uint32_t b = number_sample_value(guard.map, SampleKind::email, "b" + std::to_string(which) + "@x.org");
    first_numbers[static_cast<std::size_t>(which)] = a;
    EXPECT_EQ(b, a + 1);
  };
  std::thread one(frame, 0);
  std::thread two(frame, 1);
  one.join();
  two.join();
  EXPECT_EQ(first_numbers[0] + first_numbers[1], 2u);
}

}  // namespace sample_values_test
}  // namespace recorder::masking
