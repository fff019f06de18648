// The blur switches and the sample table: the stored texts, the set of
// kinds left unblurred, and the messages of broken texts.

#include <gtest/gtest.h>

#include <string>

#include "contracts/texts.hpp"
#include "recorder/records/tables/blur_switches.hpp"
#include "recorder/records/tables/sample_table.hpp"

namespace recorder::tables {
namespace tables_test {

using enum records::MarkKind;
using Kinds = std::vector<MarkKind>;

TEST(BlurSwitches, TheStoredTableListsFiveKinds) {
  auto kinds = switchable_kinds();
  EXPECT_EQ(Kinds(kinds.begin(), kinds.end()), (Kinds{email, phone, card, iban, address}));
}

TEST(BlurSwitches, SetOperations) {
  EXPECT_EQ(set_kind_blurred_in(0, card, false), 4);
  UnblurredSet set = set_kind_blurred_in(set_kind_blurred_in(0, address, false), email, false);
  EXPECT_EQ(set, 17);
  EXPECT_EQ(set_kind_blurred_in(set, address, true), 1);
  for (MarkKind kind : {password, secret, byHand}) EXPECT_EQ(set_kind_blurred_in(set, kind, false), set);
  EXPECT_EQ(unblurred_set_of_names(std::vector<std::string>{"address", "Email"}), 16);
  EXPECT_EQ(unblurred_kinds_of_set(3), (Kinds{email, phone}));
  EXPECT_EQ(unblurred_kinds_of_set(65535), (Kinds{email, phone, card, iban, address}));
  EXPECT_TRUE(is_unblurred(4, card));
  EXPECT_FALSE(is_unblurred(65535, password));
}

TEST(BlurSwitches, TheListIsDerivedInOrderWithoutRepeats) {
  auto table = read_switch_table(
      R"({"switches":[{"kind":"phone"},{"kind":"password"},{"kind":"Email","label":"x"},{"kind":"phone"},{"kind":"iban"}]})");
  ASSERT_TRUE(table.ok()) << table.error();
  EXPECT_EQ(switchable_kinds_of(*table), (Kinds{phone, iban}));
  SwitchTable many;
  for (int i = 0; i < 20; ++i) many.switches.push_back({i % 2 ? phone : email});
  EXPECT_EQ(switchable_kinds_of(many).size(), 2u);
  auto missing = read_switch_table(R"({"switches":[{"label":"x"}]})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `kind` at line 1 column 26");
  EXPECT_DEATH(built_switchable_kinds(R"({"switches":[]} x)"),
               "^the table of blur switches reads: trailing characters at line 1 column 17");
}

TEST(SampleTable, TheStoredTableHoldsItsValues) {
  const SampleTable& t = sample_table();
  EXPECT_EQ(t.kinds, (Kinds{email, phone, card, iban, address}));
  EXPECT_EQ(t.emails.front(), "jane.doe");
  EXPECT_EQ(t.emailDomain, "example.com");
  EXPECT_EQ(t.cards.at("14"), (std::vector<std::string>{"30569309025904", "38520000023237"}));
  EXPECT_EQ(t.cards.at("16").size(), 5u);
  EXPECT_EQ(t.ibans.size(), 17u);
  EXPECT_EQ(t.ibans.at("FR"), "FR1420041010050500013M02606");
  EXPECT_EQ(t.addressWordsCyrillic.front(), "Пример");
  ASSERT_EQ(t.keepWords.size(), 81u);
  EXPECT_EQ(t.keepWords[58], "улица");
  EXPECT_EQ(t.keepWords.back(), "бр");
  EXPECT_EQ(t.keepSuffixes.size(), 12u);
}

TEST(SampleTable, BrokenTextsStop) {
  std::string text(::contracts::sample_data_text());
  std::string no_suffixes = text.substr(0, text.find(R"(,
  "keepSuffixes")")) + "}";
  auto read = read_sample_table(no_suffixes);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().substr(0, 28), "missing field `keepSuffixes`");
  std::string email_kind = text;
  email_kind.replace(email_kind.find(R"("email",)"), 8, R"("Email",)");
  auto other = read_sample_table(email_kind);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->kinds.front(), records::MarkKind::other);
  EXPECT_DEATH(built_sample_table(no_suffixes), "^the sample table reads: missing field `keepSuffixes`");
}

}  // namespace tables_test
}  // namespace recorder::tables
