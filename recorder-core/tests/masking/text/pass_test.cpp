// The detection pass over the lines of pass_cases.json, the merge rule,
// failing closed, the pass on many threads at once, and the pass over what
// a text reader makes of typed text.

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/parse.hpp"
#include "masking/text/detect.hpp"
#include "masking/text/lookalike.hpp"
#include "platform/embed.hpp"
#include "recorder/wording/masking/text/cut_values.hpp"
#include "recorder/wording/masking/text/personal.hpp"
#include "testkit/case_name.hpp"
#include "token_shapes.hpp"

VORSEL_DECLARE_EMBEDDED(pass_cases);

namespace recorder::masking {
namespace pass_test {

using testing_support::expand_token_shapes;

constexpr const char* kKindNames[] = {"email", "phone", "card", "iban", "secret", "address", "locality"};

struct PassCase {
  std::string what;
  std::string text;
  std::vector<std::string> merged;  // "kind 'slice'", in order
  std::vector<std::string> raw;
};
void PrintTo(const PassCase& row, std::ostream* out) { *out << row.what; }

std::string described(std::string_view text, const PersonalSpan& span) {
  return std::string(kKindNames[static_cast<int>(span.kind)]) + " '" +
         std::string(text.substr(span.start, span.end - span.start)) + "'";
}

std::vector<std::string> described(std::string_view text, const std::vector<PersonalSpan>& spans) {
  std::vector<std::string> out;
  for (const PersonalSpan& span : spans) out.push_back(described(text, span));
  return out;
}

std::vector<std::string> read_slices(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& slice : list) {
    out.push_back(slice[0].get<std::string>() + " '" + expand_token_shapes(slice[1].get<std::string>()) + "'");
  }
  return out;
}

std::vector<PassCase> read_pass_cases() {
  auto tree = json::parse_tree(VORSEL_EMBEDDED(pass_cases));
  std::vector<PassCase> cases;
  if (!tree.ok()) return cases;
  for (const json::Value& row : (*tree)["cases"]) {
    cases.push_back({row["what"].get<std::string>(), expand_token_shapes(row["text"].get<std::string>()),
                     read_slices(row["merged"]), read_slices(row["raw"])});
  }
  return cases;
}

const std::vector<PassCase>& pass_cases() {
  static const std::vector<PassCase> cases = read_pass_cases();
  return cases;
}

TEST(PassCases, TheFixtureReads) { EXPECT_GT(pass_cases().size(), 60u); }

class PassLines : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassLines, GiveTheirMergedAndRawSpans) {
  const PassCase& row = GetParam();
  EXPECT_EQ(described(row.text, find_personal_spans(row.text)), row.merged);
  EXPECT_EQ(described(row.text, find_raw_spans(row.text)), row.raw);
}

INSTANTIATE_TEST_SUITE_P(Fixture, PassLines, ::testing::ValuesIn(pass_cases()), testkit::named_by_what);

TEST(PassEntryPoints, MapOffsetsBackThroughTheFolding) {
  // The Cyrillic а takes two bytes: the span ends one byte later than it
  // does in the folded text.
  const std::string text = "m\u0430ria@example.com";
  EXPECT_EQ(find_personal_spans(text), (std::vector<PersonalSpan>{{0, 18, SpanKind::email}}));
  const std::string greek = "at P\u039F1 2AB";
  EXPECT_EQ(find_raw_spans(greek), (std::vector<PersonalSpan>{{3, 11, SpanKind::address}}));
  const std::string at_end = "anna@example.c\u043E";
  EXPECT_EQ(find_personal_spans(at_end).back().end, at_end.size());
  EXPECT_EQ(personal_span_ranges("Call 030 1234 5678 or anna@example.com"),
            (std::vector<SpanRange>{{5, 18}, {22, 38}}));
}

TEST(PassEntryPoints, TextsHoldAKindInTheFirstTextOrTheList) {
  const std::vector<std::string> texts = {"Save", "Mail anna@example.com"};
  EXPECT_TRUE(texts_hold_kind(std::nullopt, texts, SpanKind::email));
  EXPECT_FALSE(texts_hold_kind(std::nullopt, texts, SpanKind::phone));
  EXPECT_TRUE(texts_hold_kind("Tel 030 1234 5678", {}, SpanKind::phone));
  EXPECT_FALSE(texts_hold_kind(std::nullopt, {}, SpanKind::email));
}

TEST(MergeRule, EarlierHitsWinAndOverlappingSecretsJoin) {
  pii::Spans raw, merged;
  pii::add_personal_span(raw, merged, 0, 10, SpanKind::email);
  pii::add_personal_span(raw, merged, 5, 15, SpanKind::phone);   // loses to the e-mail address
  pii::add_personal_span(raw, merged, 8, 20, SpanKind::secret);  // overlaps an e-mail address: raw only
  pii::add_personal_span(raw, merged, 10, 12, SpanKind::card);   // only touches: kept
  pii::add_personal_span(raw, merged, 30, 40, SpanKind::secret);
  pii::add_personal_span(raw, merged, 50, 60, SpanKind::secret);
  pii::add_personal_span(raw, merged, 35, 55, SpanKind::secret);  // joins both secrets, at the end
  EXPECT_EQ(raw.size(), 7u);
  EXPECT_EQ(merged, (pii::Spans{{0, 10, SpanKind::email}, {10, 12, SpanKind::card}, {30, 60, SpanKind::secret}}));
}

// Any text that cannot be read to its end is one secret over the whole
// text, in both lists.
TEST(PassFailsClosed, OnARunawaySearchAndOnTextThatIsNotUtf8) {
  const std::string text = "Call 030 1234 5678 or m\u0430ria@example.com";
  const std::vector<PersonalSpan> whole{{0, text.size(), SpanKind::secret}};
  pii::set_match_limit_for_tests(1);
  const auto merged = find_personal_spans(text);
  const auto raw = find_raw_spans(text);
  const bool masked = holds_masked_text(0xFFFF, "a plain label");
  pii::set_match_limit_for_tests(0);
  EXPECT_EQ(merged, whole);
  EXPECT_EQ(raw, whole);
  EXPECT_TRUE(masked);

  const std::string broken = "name \xC3\x28 anna";
  EXPECT_EQ(find_personal_spans(broken), (std::vector<PersonalSpan>{{0, broken.size(), SpanKind::secret}}));
  EXPECT_EQ(find_raw_spans(broken), (std::vector<PersonalSpan>{{0, broken.size(), SpanKind::secret}}));
  EXPECT_EQ(find_personal_spans(text).size(), 2u);
}

TEST(PassThreads, EightThreadsStartingColdAllAgree) {
  const auto& cases = pass_cases();
  std::vector<std::vector<std::vector<PersonalSpan>>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each thread walks the lines from its own place, so the cells
        // are first asked for from different lines at once.
        const PassCase& row = cases[(i + t * 7) % cases.size()];
        seen[t].push_back(find_raw_spans(row.text));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < 8; ++t) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const PassCase& row = cases[(i + t * 7) % cases.size()];
      EXPECT_EQ(described(row.text, seen[t][i]), row.raw) << "thread " << t << ": " << row.what;
    }
  }
}

unsigned plain_luhn_sum(std::string_view digits) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    unsigned d = static_cast<unsigned>(digits[digits.size() - 1 - i] - '0');
    if (i % 2 == 1) d = 2 * d > 9 ? 2 * d - 9 : 2 * d;
    sum += d;
  }
  return sum;
}

TEST(CardCheck, TheLuhnSumTwoDigitsAtATimeEqualsThePlainSum) {
  std::mt19937 random(7);
  for (int n = 0; n < 2000; ++n) {
    std::string digits(static_cast<std::size_t>(n % 24), '0');
    for (char& c : digits) c = static_cast<char>('0' + random() % 10);
    ASSERT_EQ(pii::luhn_sum(digits), plain_luhn_sum(digits)) << digits;
  }
  EXPECT_EQ(pii::luhn_sum("4111111111111111") % 10, 0u);
}

// ------------------------------------------------ what a reader gets wrong

// Punctuation in its full-width and other look-alike forms, spaces put
// inside a value, a key's or an account number's letters read in the wrong
// case or shape, and the detectors finding the item all the same; beside
// each, text of the same look that must stay unmasked. Also the values an
// edge cuts short.

using testing_support::mixed;
using testing_support::upper_digits;

struct Folded {
  std::string what;
  std::string text;
  std::string folded;  // empty: nothing to fold
};
void PrintTo(const Folded& row, std::ostream* out) { *out << row.what; }

class FoldedForms : public ::testing::TestWithParam<Folded> {};

TEST_P(FoldedForms, ReadAsTheirPlainFormsWithEveryByteTracedToItsCharacter) {
  const Folded& row = GetParam();
  const auto folded = pii::fold_for_detectors(row.text);
  if (row.folded.empty()) {
    EXPECT_FALSE(folded);
    return;
  }
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->text, row.folded);
  ASSERT_EQ(folded->source_offsets.size(), folded->text.size() + 1);
  EXPECT_EQ(folded->source_offsets.back(), row.text.size());
  for (std::size_t i = 0; i < folded->source_offsets.size(); ++i) {
    const std::size_t at = folded->source_offsets[i];
    ASSERT_LE(at, row.text.size());
    // Each points at the start of a character, never back.
    EXPECT_TRUE(at == row.text.size() || (static_cast<unsigned char>(row.text[at]) & 0xC0) != 0x80) << i;
    if (i > 0) {
      EXPECT_GE(at, folded->source_offsets[i - 1]) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FoldedForms,
    ::testing::Values(
        Folded{"full-width brackets", "(212\uFF09 555-0147", "(212) 555-0147"},
        Folded{"a full-width comma keeps its space", "12 bis\uFF0Crue de la Paix", "12 bis, rue de la Paix"},
        Folded{"a full-width comma before a space adds none", "a\uFF0C b", "a, b"},
        Folded{"full-width letters digits and at sign", "\uFF41\uFF4E\uFF4E\uFF41\uFF20\uFF58.de", "anna@x.de"},
        Folded{"wide and narrow spaces", "+49\u00A030\u202F1234\u20095678", "+49 30 1234 5678"},
        Folded{"dashes and the minus sign", "030\u20131234\u2212 5", "030-1234- 5"},
        Folded{"curly quotes", "\u201Cpw\u201D \u2018x\u2019", "\"pw\" 'x'"},
        Folded{"a degree or registered sign after n is the ordinal", "n\u00B0 60 N\u00B0 7 n\u00AE 5 20\u00B0",
               "n\u00BA 60 N\u00BA 7 n\u00BA 5 20\u00B0"},
        Folded{"a zero-width space is left out", "an\u200Bna@x.de", "anna@x.de"},
        Folded{"look-alike letters and punctuation together", "\u0443\u043B. \u041B\uFF0C5", "y\u043B. \u041B, 5"},
        Folded{"accents and a degree sign alone stay", "Gr\u00F6\u00DFe 20\u00B0", ""},
        Folded{"plain text stays", "Save the file, then close it.", ""}),
    testkit::named_by_what);

struct Read {
  std::string what;
  std::string text;
  std::vector<std::string> merged;  // "kind 'slice'", in order
};
void PrintTo(const Read& row, std::ostream* out) { *out << row.what; }

class ReaderFaults : public ::testing::TestWithParam<Read> {};

TEST_P(ReaderFaults, AreToleratedWhereTheFormStaysPlainAndLookAlikesStayUnmasked) {
  const Read& row = GetParam();
  EXPECT_EQ(described(row.text, find_personal_spans(row.text)), row.merged) << row.text;
}

// Keys are made here, so that no file holds one.
const std::string kAws = "AKIA" + upper_digits(16);  // AKIAQ7ZK2XW9RM4TB8PV
const std::string kAwsSmall = "AKIAQ7zK2XW9RM4TB8PV";
const std::string kSendGrid = "SG." + mixed(22) + "." + mixed(43);

std::vector<Read> reader_faults() {
  return {
      // Punctuation a reader gives in another form.
      {"a full-width bracket in a phone number", "Phone: (212\uFF09 555-0147", {"phone '(212\uFF09 555-0147'"}},
      {"a full-width comma in a French street", "12 bis\uFF0Crue de la Paix", {"address '12 bis\uFF0Crue de la Paix'"}},
      {"n degree for the Spanish ordinal", "Calle Goya, n\u00B0 60", {"address 'Calle Goya, n\u00B0 60'"}},
      {"n read as a question mark", "Calle Goya, n? 60", {"address 'Calle Goya, n? 60'"}},
      {"n read as a 9", "Entrega: Calle Mayor, n9 5", {"address 'Calle Mayor, n9 5'"}},
      {"a narrow space inside a phone number", "+49 30\u202F1234 5678", {"phone '+49 30\u202F1234 5678'"}},
      {"curly quotes round a password", "password: \u201CXk9vLq2mTzR4\u201D", {"secret 'Xk9vLq2mTzR4'"}},
      {"a degree and full-width brackets alone are nothing", "Oven at 200\u00B0 for n\u00B0 3 \uFF0812\uFF09", {}},
      // Spaces a reader put inside a value.
      {"a space before the digits of a mail name and inside its domain", "Mail lucia_garcia 23@ejem plo.es today",
       {"email 'lucia_garcia 23@ejem plo.es'"}},
      {"a word before a mail name that shows no joint stays out", "Write to anna 23@example.com",
       {"email '23@example.com'"}},
      {"spaces in URL credentials and after the scheme", "url: postgres: //app :Juniper. maple981@db.local/app",
       {"secret 'postgres: //app :Juniper. maple981@'"}},
      {"a space inside the last group of a phone number", "Call 312.555.01 76", {"phone '312.555.01 76'"}},
      {"two groups that are no phone number", "Items 312.555 and 01 76", {}},
      {"a space inside a key", "key " + kAws.substr(0, 9) + " " + kAws.substr(9), {"secret '" + kAws.substr(0, 9) + " " + kAws.substr(9) + "'"}},
      {"a space after a key's dot", "Using " + kSendGrid.substr(0, 26) + " " + kSendGrid.substr(26),
       {"secret '" + kSendGrid.substr(0, 26) + " " + kSendGrid.substr(26) + "'"}},
      {"a space for a key's dot", "Using " + kSendGrid.substr(0, 25) + " " + kSendGrid.substr(26),
       {"secret '" + kSendGrid.substr(0, 25) + " " + kSendGrid.substr(26) + "'"}},
      {"a prefix and words after it that are no key", "ghp_ notes and AKIA plans", {}},
      // Letters read in the wrong case or shape.
      {"a small letter in a key of capitals", "id " + kAwsSmall, {"secret '" + kAwsSmall + "'"}},
      {"a 1 for the I of a key's prefix", "id AK1A" + kAws.substr(4), {"secret 'AK1A" + kAws.substr(4) + "'"}},
      {"the word Asia before capitals is no key", "Asia" + kAws.substr(4) + " Asiapacificregion2024", {}},
      {"an account number with a digit for a letter and a letter for a digit", "IBAN NL91A8NA04171643OO",
       {"iban 'NL91A8NA04171643OO'"}},
      {"an account number with a small letter, in groups", "NL91 ABNa 0417 1643 00",
       {"iban 'NL91 ABNa 0417 1643 00'"}},
      {"an account number whose check fails either way", "NL91ABNA0417164301", {}},
      {"an account number with a small l for an I among its letters, run into its label",
       "PayeeaccountGB41ZVSl15049639707270", {"iban 'GB41ZVSl15049639707270'"}},
      // The Russian street in a sentence, and in Latin look-alikes.
      {"a Russian street before more words", "Доставка по адресу ул. Ленина 5 во вторник",
       {"address 'ул. Ленина 5'"}},
      {"a Russian street before the town", "Адрес ул. Ленина 5 в Москве", {"address 'ул. Ленина 5'"}},
      // A town closes its address; the sentence after it is no part of it.
      {"a street and town before more words", "Vivimos en Plaza Goya, nº 40, 15059 Sevilla desde mayo",
       {"address 'Plaza Goya, nº 40, 15059 Sevilla'"}},
      {"a German street and town before a verb", "Wir sind in die Gartenweg 35, 68329 München gezogen",
       {"address 'Gartenweg 35, 68329 München'"}},
      {"a German street and town before a weekday", "Lieferung an Bahnhofweg 133, 75456 München am Montag",
       {"address 'Bahnhofweg 133, 75456 München'"}},
      {"a town of several words", "Lieferung an Bahnhofweg 133, 60311 Frankfurt am Main",
       {"address 'Bahnhofweg 133, 60311 Frankfurt am Main'"}},
      {"a Russian street read in Latin letters", "yn. Ca\u03BCoBa, N 142", {"address 'yn. Ca\u03BCoBa, N 142'"}},
      {"a small Spanish street word in prose stays prose", "a la calle mayor 5 minutos", {}},
      // National phone numbers with a bracketed area code.
      {"a British area code in brackets", "Phone: (0171) 555-0199", {"phone '(0171) 555-0199'"}},
      {"a German area code in brackets", "Tel. (030) 1234567", {"phone '(030) 1234567'"}},
      // German streets a reader shortened.
      {"a street with its sharp s dropped", "Hauptstrae 12, 10115 Berlin", {"address 'Hauptstrae 12, 10115 Berlin'"}},
      {"a street with its sharp s read as B", "HauptstraBe 12", {"address 'HauptstraBe 12'"}},
      {"a street with its sharp s read as a Greek beta", "Wohnhaft in Lindenstra\u03B2e 63",
       {"address 'Lindenstra\u03B2e 63'"}},
      {"a fine is no street", "Geldstrafe 500 Euro", {}},
      // Phone numbers in their national forms.
      {"the trunk digit before a bracketed area code", "Тел. 8 (495) 123-45-67", {"phone '8 (495) 123-45-67'"}},
      {"a trunk digit and bracket run into the label", "Телефон:8(498) 971-68-33", {"phone '8(498) 971-68-33'"}},
      {"a Spanish number without its country code", "Móvil: 616 133 928", {"phone '616 133 928'"}},
      {"nine digits in threes that start below 6 are no Spanish number", "Total: 512 345 678", {}},
      // A number after a phone label whose spaces the reader dropped or
      // moved, where no other phone form takes it.
      {"a French label before a number with its spaces dropped", "Portable:0770139705", {"phone '0770139705'"}},
      {"a French label before a number with its spaces moved", "Tél. 04137984 29", {"phone '04137984 29'"}},
      {"a Spanish label before a number run together", "Llame al680421983", {"phone '680421983'"}},
      {"a phone label before a date and a count", "Phone: 12 items, 2024-03-01", {}},
      {"a phone label read with a digit for its letter", "M6vil:630 728259", {"phone '630 728259'"}},
      {"a word with a digit for a letter before digits is no phone label", "C0ntador: 630 728259", {}},
      // Russian streets with the house word, and the prospect.
      {"a Russian street with its house word", "Адрес: улица Мира, д. 169", {"address 'улица Мира, д. 169'"}},
      {"a Russian prospect with a number sign", "Доставка: пр. Мира, № 71", {"address 'пр. Мира, № 71'"}},
      {"a Russian street with its house word before more words", "Мы переехали на ул. Садовая, д. 184 в мае",
       {"address 'ул. Садовая, д. 184'"}},
      // Secrets after their names in the other four languages.
      {"a German password", "Passwort: u3e7Nu5LTjd8ZvjN", {"secret 'u3e7Nu5LTjd8ZvjN'"}},
      {"a French password in capitals", "MOT_DE_PASSE=WBhL7Ye8CvdzFWbc", {"secret 'WBhL7Ye8CvdzFWbc'"}},
      {"a Russian password", "пароль: 6g8WVCZK2HV7", {"secret '6g8WVCZK2HV7'"}},
      {"a password label before a word stays a word", "Passwort: geändert, Kennwort: erforderlich", {}},
      {"a Russian password label read in Latin letters", "naponb: 7wBBQRheCMUSeogNit", {"secret '7wBBQRheCMUSeogNit'"}},
      {"a Spanish key name in capitals", "CLAVE_API=4KJrkPNti9M26HCU4y", {"secret '4KJrkPNti9M26HCU4y'"}},
      {"a Spanish password label with its ñ read as ni", "contrasenia:WL3Szo4o5T2wtbXff",
       {"secret 'WL3Szo4o5T2wtbXff'"}},
      {"a space read before a key's underscore", "DB_PASSWORD=sk _live_hv4BpEhZGhbB2nVGvPiYp3bC",
       {"secret 'sk _live_hv4BpEhZGhbB2nVGvPiYp3bC'"}},
      {"a key-shaped word without its run of characters stays a word", "ask _live_ demo", {}},
      // Words a reader ran together or misread in a street.
      {"an l for the 1 of a house number before a French street", "Livraison au ll4 rue des Lilas lundi",
       {"address 'll4 rue des Lilas'"}},
      {"an o for the 0 of a house number", "Nous habitons au 2o7 rue du Moulin depuis mai",
       {"address '2o7 rue du Moulin'"}},
      {"l and o with no digit are no house number", "lo rue de la Paix", {}},
      {"a comma with no space before a French street type", "Livrer au 78 bis,boulevard du Moulin",
       {"address '78 bis,boulevard du Moulin'"}},
      {"a comma with no space before the number word", "Domicilio:Plaza Real,n\u00B0 181, 43776 Sevilla",
       {"address 'Plaza Real,n\u00B0 181, 43776 Sevilla'"}},
      {"a version after a v", "v12.14", {}},
      {"a version after a capital V", "V3.23", {}},
      // A label a reader ran into the e-mail address after it: the address
      // begins after the label's words.
      {"a Spanish label run into an address", "Responderalucia_lopez@ejemplo.es",
       {"email 'lucia_lopez@ejemplo.es'"}},
      {"a German label and its small word run into an address", "Antwortanmax.mueller38@post.at",
       {"email 'max.mueller38@post.at'"}},
      {"a label whose small word the address begins with", "Replytototo@example.com", {"email 'toto@example.com'"}},
      {"a label's word alone before an address", "Replytom@example.com", {"email 'tom@example.com'"}},
      {"a label run into an address in a sentence", "Bitte Kontaktanna@firma.de fragen", {"email 'anna@firma.de'"}},
      {"an address that begins with a label's letters keeps them", "contact@firma.de, Contact.Sales@firma.de",
       {"email 'contact@firma.de'", "email 'Contact.Sales@firma.de'"}},
      {"a space before the underscore of a mail name", "Contact: tom _baker@mail.co.uk",
       {"email 'tom _baker@mail.co.uk'"}},
      // A Cyrillic label read as Latin letters and digits of its shape.
      {"a Russian key label read in Latin letters", "Krıo4u: LIOTFMZgKPhVRFLncS", {"secret 'LIOTFMZgKPhVRFLncS'"}},
      {"a Russian key label read with y for its last letter", "Krıroy: ne3XTWDgYozz2unKB",
       {"secret 'ne3XTWDgYozz2unKB'"}},
      {"a Russian key label read without its thin letter", "Ko4: fsxLcjDgrFC5kRGq", {"secret 'fsxLcjDgrFC5kRGq'"}},
      {"a Russian key label as read before a word stays a word", "Krıo4u: открыт",
       {}},
      {"a French key label with its accent lost", "cle API : 7KYrgs9KUNts9teZY", {"secret '7KYrgs9KUNts9teZY'"}},
      // A key a reader cut with a space.
      {"a key's last characters after a space", "jeton : ghp_rq8Z6fjYrJ4bBejzpaoFKxnvby5hPkczrm WS",
       {"secret 'ghp_rq8Z6fjYrJ4bBejzpaoFKxnvby5hPkczrm WS'"}},
      {"a payment key's last characters after a space", "Schlissel: sk_live_cLs3ithmrAfeHftuuyC4LA Wj",
       {"secret 'sk_live_cLs3ithmrAfeHftuuyC4LA Wj'"}},
      {"a whole key before a word keeps the word out", "ghp_rq8Z6fjYrJ4bBejzpaoFKxnvby5hPkczrmWS ok",
       {"secret 'ghp_rq8Z6fjYrJ4bBejzpaoFKxnvby5hPkczrmWS'"}},
      {"a key's prefix with a space for its underscore", "пароль: ghp UYogY349A3RyUgFK5CWmfuJ wsSDEPgNyuUgH",
       {"secret 'ghp UYogY349A3RyUgFK5CWmfuJ wsSDEPgNyuUgH'"}},
      // Streets a reader ran together or misread.
      {"a full stop for the comma before a town", "Wir sind in die Gartenweg 35. 68329 Munchen gezogen",
       {"address 'Gartenweg 35. 68329 Munchen'"}},
      {"a postcode run into its town after a street", "Wohnhaft in Bahnhofweg 76, 05009Muinchen",
       {"address 'Bahnhofweg 76, 05009Muinchen'"}},
      {"a postcode without a space before it", "Domicilio:Calle Real,n°202,68533Sevilla",
       {"address 'Calle Real,n°202,68533Sevilla'"}},
      {"a number word run into the house number", "Enviar a Avenida Goya,n9210,55273 Sevilla",
       {"address 'Avenida Goya,n9210,55273 Sevilla'"}},
      {"a street's name before a number with decimals is no street", "Calle Mayor 5,2500 metros", {}},
      {"a 0 for the o at a name's end", "Domicilio: Avenida Serran0, n° 48, 23410 Madrid",
       {"address 'Avenida Serran0, n° 48, 23410 Madrid'"}},
      {"a street type run into the word before it", "Entrega enAvenida del Sol 20l el lunes",
       {"address 'Avenida del Sol 20l'"}},
      {"a street type run into its name", "Enviara PlazaGoya,n\u00B0219,73034Sevilla",
       {"address 'PlazaGoya,n\u00B0219,73034Sevilla'"}},
      {"a name run into another is no street", "Mira la PlazaMayor de noche", {}},
      {"allee read as alle", "Lieferung an Hauptalle 141 am Montag", {"address 'Hauptalle 141'"}},
      {"a hall is no street", "Stadthalle 2, Halle 3", {}},
      {"the number sign read No after a Latin-read street", "Anpec: yn. TlyıuknHa, NO 145",
       {"address 'yn. TlyıuknHa, NO 145'"}},
      {"a prospect read in Latin letters with a digit for a letter", "Anpec: np. CaμoBa9, Ne 97",
       {"address 'np. CaμoBa9, Ne 97'"}},
      {"a house number run into a French street type", "Domicile : 77rue du Moulin", {"address '77rue du Moulin'"}},
      {"a number run into a word that is no street type", "Il reste 12ruelles et 5pl Dupont", {}},
      // A town a reader ran into the words after it ends at the town.
      {"a town run into the day after it", "Entrega enCalle del Sol,n°126,35859Sevillaellunes",
       {"address 'Calle del Sol,n°126,35859Sevilla'"}},
      {"a German town run into the day after it", "Lieferung an Bahnhofweg 133, 75456MünchenamMontag",
       {"address 'Bahnhofweg 133, 75456München'"}},
      {"a town run into the month after it", "VivimosenCalleGoya,n963,84967Sevilladesdemayo",
       {"address 'CalleGoya,n963,84967Sevilla'"}},
      {"a street named like a month keeps its name", "Livraison au 12 rue Desmars", {"address '12 rue Desmars'"}},
      {"a town named like a day keeps its name", "Envío a Calle Mayor 5, 28001 Santo Domingo",
       {"address 'Calle Mayor 5, 28001 Santo Domingo'"}},
      // Secret labels and keys as a reader gives them.
      {"a German key label with its u read as an i", "Schlissel: JfjQPSayuKWHzjfu", {"secret 'JfjQPSayuKWHzjfu'"}},
      {"a French key label run together with an l for its I", "cleAPl:FxwS722BCXGa", {"secret 'FxwS722BCXGa'"}},
      {"a Russian key label read with I and 1 for its thin letters", "KI1ou: LIOTFMZgKPhVRFLncS",
       {"secret 'LIOTFMZgKPhVRFLncS'"}},
      {"a Russian password label read with an m for its thin letter", "napomb: 8pdFTn8bJYBn2Znx",
       {"secret '8pdFTn8bJYBn2Znx'"}},
      {"a space after the underscore of a key label", "CLAVE_ API=x27VdXKkoPwnpbS6ta", {"secret 'x27VdXKkoPwnpbS6ta'"}},
      {"a space after a key's underscore", "CLAVE_API=sk_live_ YX3mLpiFnFzubUvPWu6XiRvy",
       {"secret 'sk_live_ YX3mLpiFnFzubUvPWu6XiRvy'"}},
      {"a space before a key's underscore", "token: ghp _Y9GUq3LmKnnTtaMqzD6n8a7aiMhojq8nEbo",
       {"secret 'ghp _Y9GUq3LmKnnTtaMqzD6n8a7aiMhojq8nEbo'"}},
      {"labels run together before words stay words", "Schlissel: geändert, cleAPl: absente, KI1ou: открыт", {}},
      {"a prefix and a spaced underscore before words are no key", "ghp _ notes, sk_ live_ plans", {}},
      // Streets and labels a reader ran into the words beside them or spelt
      // otherwise.
      {"a German street run into the small word before it", "Wohnhaft inLindenweg 169,17524 Minchen",
       {"address 'Lindenweg 169,17524 Minchen'"}},
      {"a German street run into the word before it and its number", "Wohnhaft inBahnhofallee223,95417Munchen",
       {"address 'Bahnhofallee223,95417Munchen'"}},
      {"a hall run into the word before it is no street", "Wir treffen unsinStadthalle 2", {}},
      {"a German label run into its small word before the street", "Wohnhaftin Hauptweg 108, 38191 Berlin",
       {"address 'Hauptweg 108, 38191 Berlin'"}},
      {"a German street's house number with ls for its 1s", "Lieferung an Hauptweg 1ll am Montag",
       {"address 'Hauptweg 1ll'"}},
      {"a German street's house number keeps its letter", "Lieferung an Hauptweg 12a am Montag",
       {"address 'Hauptweg 12a'"}},
      {"a street of words joined by dashes keeps its first", "Zustellung: Kaiserin-Augusta-Allee 12",
       {"address 'Kaiserin-Augusta-Allee 12'"}},
      {"a German street run into a word and its small word", "WohnhaftinSchillerallee 186,66445Munchen",
       {"address 'Schillerallee 186,66445Munchen'"}},
      {"a street whose own name holds a capital keeps it", "Lieferung an AmSchillerplatz 4",
       {"address 'AmSchillerplatz 4'"}},
      {"a street with its sharp s read as S and its number run into it", "Adresse:LindenstraSe80",
       {"address 'LindenstraSe80'"}},
      {"a street type run into the words on both sides", "EnviaraCalleGoya,n°226,65334Sevilla",
       {"address 'CalleGoya,n°226,65334Sevilla'"}},
      {"ls for the 1s of an English house number", "Delivery to 1ll Baker Avenue on Monday",
       {"address '1ll Baker Avenue'"}},
      {"an English house number run into the name after it", "Address: 221Baker Street",
       {"address '221Baker Street'"}},
      {"a number run into a word with no street type after it", "Order 12Boxes and 3Crates today", {}},
      {"French particles run together", "Domicile: 99 boulevard dela Paix", {"address '99 boulevard dela Paix'"}},
      {"a key's prefix parted from the rest", "SECRET_KEY=AKIA WICQOQXOARLFMXMT",
       {"secret 'AKIA WICQOQXOARLFMXMT'"}},
      {"a German key label with its u read as ui", "Schluissel: rP8ZwMATnyzCiM9", {"secret 'rP8ZwMATnyzCiM9'"}},
      {"a French phone label with one accent lost", "Télephone:0456893368", {"phone '0456893368'"}},
      {"a street type run into its small word and name", "Domicilio:CalledelSol,n°209,33575Sevilla",
       {"address 'CalledelSol,n°209,33575Sevilla'"}},
      {"an account number run into its label with a small letter", "BenéficiaireNL07KVwX2373829774",
       {"iban 'NL07KVwX2373829774'"}},
      {"an account number run into its label that fails its check", "BenéficiaireNL07KVwX2373829775", {}},
      {"a secret's name before a dash read for its sign", "DB_PASSWORD-ghp_t8RhtZf8DEzbVud28Wb5G3Sca",
       {"secret 'ghp_t8RhtZf8DEzbVud28Wb5G3Sca'"}},
      {"an l for a 1 in a house number after the street", "Entrega en Calle Serrano 2l6 el lunes",
       {"address 'Calle Serrano 2l6'"}},
      {"a street's name run into the day after it", "Livraison au 106 avenue des Lilaslundi",
       {"address '106 avenue des Lilas'"}},
      {"a street's name run into the small word before a month", "Nous habitons au 113 avenue du Moulindepuis mai",
       {"address '113 avenue du Moulin'"}},
      {"a town run into the small word before a month", "Vivimos en Calle Goya, 60, 46002 Valenciadesde mayo",
       {"address 'Calle Goya, 60, 46002 Valencia'"}},
      {"the small word before a word that is no month stays with the town", "Wohnhaft in Hauptweg 5, 10115 Berlinseit heute",
       {"address 'Hauptweg 5, 10115 Berlinseit'"}},
      // A German phone label before a number whose spaces the reader dropped.
      {"a German phone label before a number run together", "Rufen Sie an:01596673544", {"phone '01596673544'"}},
      {"a German phone label before a date", "Rufen Sie an: 12.03.2024 bis 18 Uhr", {}},
      // More readings of "ключ" and "пароль" as Latin letters.
      {"a Russian key label read with s for its thin letter", "Ksıoy: UGMhL9eFjnTHK", {"secret 'UGMhL9eFjnTHK'"}},
      {"a Russian key label read with W in its ю", "KrıWo4: rbDHeK9G8mVce", {"secret 'rbDHeK9G8mVce'"}},
      {"a Russian key label read with y4 for its ч", "Krıoy4: ne3XTWDgYozz2unKB", {"secret 'ne3XTWDgYozz2unKB'"}},
      {"a Spanish password label with its ñ read as i", "contraseia: mi5LpT7hPTDk9Xy", {"secret 'mi5LpT7hPTDk9Xy'"}},
      {"a Spanish password label with its ñ read as ri", "contraseria: p668YAzqpgoi", {"secret 'p668YAzqpgoi'"}},
      {"a Russian key label read with ıe for its ю", "Krıey: M3CaJ3XsL6t4t9b", {"secret 'M3CaJ3XsL6t4t9b'"}},
      {"a Russian password label without its first letter", "aponb: sYHRLGPPmVEHmz", {"secret 'sYHRLGPPmVEHmz'"}},
      {"a Russian password label read with H, 1 and e", "Hapo1b: rzEayhv5mGNtHpCP, napone: 7kVv6kpBTKcbRLPJo",
       {"secret 'rzEayhv5mGNtHpCP'", "secret '7kVv6kpBTKcbRLPJo'"}},
      {"a password label so read before a word stays a word", "aponb: geändert, Krıoy4: открыт", {}},
      {"a Russian key label read in Latin letters with its colon read as !", "Krıoy! 7kVv6kpBTKcbRLPJo",
       {"secret '7kVv6kpBTKcbRLPJo'"}},
      {"a Russian key label read with two dotless is, or a t", "Kıısoy: xZcd8Hsn7RGtoU, krıtoy: VUDmUGjMmnzXdBYU",
       {"secret 'xZcd8Hsn7RGtoU'", "secret 'VUDmUGjMmnzXdBYU'"}},
      {"a label as written before an exclamation mark is no label", "Passwort! Bitte1234 eingeben", {}},
      // A space a reader put inside a named value.
      {"the rest of a named value after a space", "token: PkkBKa6wm WUef", {"secret 'PkkBKa6wm WUef'"}},
      {"the rest of a named value with digits after a space", "DB_PASSWORD=oGqmfGcc Y3fjM8Mdf",
       {"secret 'oGqmfGcc Y3fjM8Mdf'"}},
      {"a word after a named value stays out", "token: PkkBKa6wm expires, password: Xk9vLq2mTzR4 OK",
       {"secret 'PkkBKa6wm'", "secret 'Xk9vLq2mTzR4'"}},
      {"a named value too short until its rest after a space is joined", "SECRET_KEY=Aafwa rSoUNeLBgaww",
       {"secret 'Aafwa rSoUNeLBgaww'"}},
      {"two written words after a secret's name stay words", "API_KEY=not set, TOKEN=see docs", {}},
      {"a labelled value too short until its rest after a space is joined", "Schlissel: TzBvfo YzDAs7u",
       {"secret 'TzBvfo YzDAs7u'"}},
      {"a named value whose first characters were parted by spaces", "DB_PASSWORD=8 j 9aMQXfvmngEXxx8",
       {"secret '8 j 9aMQXfvmngEXxx8'"}},
      {"letters parted by spaces after a name stay words", "API_KEY=a b c, TOKEN=x y Garten", {}},
      {"a written word after a short labelled value stays a word", "Schlüssel: Haus2 Garten", {}},
      {"a made word after a value that more words follow stays out", "token: PkkBKa6wm WUef today",
       {"secret 'PkkBKa6wm'"}},
      // A letter beyond ASCII read inside a key.
      {"an accented letter inside a key after a spaced prefix",
       "api key: ghp PRUJAaZvBNECNY9b8ötqF9DWKBjM26LWsCmB2",
       {"secret 'ghp PRUJAaZvBNECNY9b8ötqF9DWKBjM26LWsCmB2'"}},
      {"an accented letter inside a key whose underscores were read as spaces",
       "DB PASSWORD=sk live AömnyPgBo5S74BwEmTFcoa7Y", {"secret 'sk live AömnyPgBo5S74BwEmTFcoa7Y'"}},
      {"an accented letter and a space inside a key", "napons: sk_live_vDeBeösqqU QztheFQUsvT757",
       {"secret 'sk_live_vDeBeösqqU QztheFQUsvT757'"}},
      {"accented words after a prefix are no key", "ghp Größenänderung und Überprüfung", {}},
      // House numbers, number words and streets a reader gave in other
      // shapes.
      {"an English house number of 1s read as ls", "Ship to: lll Mill Avenue", {"address 'lll Mill Avenue'"}},
      {"a French house number of 1s read as ls", "Adresse : ll bis, avenue Victor Hugo",
       {"address 'll bis, avenue Victor Hugo'"}},
      {"a single l and ls run into a word are no house number", "Flat l Baker Street, llama Road", {}},
      {"a house number, a French street type and its small word run together", "Domicile:206ruedu Moulin",
       {"address '206ruedu Moulin'"}},
      {"the number word's small o read as a digit glued to it",
       "Dirección: Avenida Serrano, n\u00AE2 221, 95695 Madrid",
       {"address 'Avenida Serrano, n\u00AE2 221, 95695 Madrid'"}},
      {"a German house number run into the word after it", "Wir sind in die Gartenweg 166gezogen",
       {"address 'Gartenweg 166'"}},
      {"every space of an English street dropped and an o for its 0", "Shipto:21oHarbourLane",
       {"address '21oHarbourLane'"}},
      {"a street with every space dropped, run into the pane beside it", "Address:221BakerStreetAμpec:yn.eHNHa,5",
       {"address '221BakerStreet'", "address 'yn.eHNHa,5'"}},
      {"a dash read before a name's equals sign", "DB_PASSWORD-=CE6Ii8Gk8öggFGNENf", {"secret 'CE6Ii8Gk8öggFGNENf'"}},
      {"a space read inside a key's name", "CLA VE_API=qG2XUXu2zK7ev", {"secret 'qG2XUXu2zK7ev'"}},
      {"a space inside a label's word is taken only in a name written with an underscore",
       "CLA VE API: Madrid2024", {}},
      {"a glued street type before an acronym or a digit stays one word", "Build 221GreenStreetAPI and 5MainStreetA2",
       {}},
      {"a number run into a word that only ends in a street type is no street", "Hall 3Gateway", {}},
      {"a small name before a capitalised street type in a sentence", "We moved to 98 church Avenue last year",
       {"address '98 church Avenue'"}},
      {"a small street type in a sentence stays prose", "We planted 5 big avenue trees last year", {}},
      {"an English street type run into the word after it", "We moved to 42 Mill Roadlast year",
       {"address '42 Mill Road'"}},
      {"a short street type run into a word is no street", "Meet at 12 Main Stage today", {}},
      {"a house number run into a French type, and a small word into the name", "Livrer au 1o7avenue de laPaix",
       {"address '1o7avenue de laPaix'"}},
      {"a capital I for the first 1 of a house number", "Delivery to I12 Church Avenue on Monday",
       {"address 'I12 Church Avenue'"}},
      {"a capital I before one digit is no house number", "Take bus I2 Main Street", {}},
      {"a 1 for the small l at a street name's end", "Address: 114 Mil1 Lane", {"address '114 Mil1 Lane'"}},
      {"a name with digits of its own is no street", "Floor 2 Room10 Lane", {}},
      {"a Spanish street type run into its small word", "Domicilio: Avenidadel Sol 143",
       {"address 'Avenidadel Sol 143'"}},
      {"a street type run into a small word before a small one is no street", "la Avenidadel mar 5", {}},
      {"a French house number with ls for its 1s before bis", "Domicile : ll0 bis, boulevard des Lilas",
       {"address 'll0 bis, boulevard des Lilas'"}},
      // Russian streets read in part or wholly as Latin letters.
      {"a corner bracket for the first letter of a Russian street's name", "Проживает: ул. 「arapИHa, N 20",
       {"address 'ул. 「arapИHa, N 20'"}},
      {"a Latin-read street type run into its name", "ocTaBKa:yn.「arapNHa, 34", {"address 'yn.「arapNHa, 34'"}},
      {"a Russian house word read as a full stop", "Проживает: ул. eHMHa\uFF0C.137, Anpec: np.Mupa\uFF0C.77",
       {"address 'ул. eHMHa\uFF0C.137'", "address 'np.Mupa\uFF0C.77'"}},
      {"a Russian house word read as an A", "Проживает: пр. JeHWHa\uFF0CA. 214", {"address 'пр. JeHWHa\uFF0CA. 214'"}},
      {"a whole Russian line read as Latin letters", "Mbı nepeexann Ha yrınya Mupa, 74 B Mae",
       {"address 'yrınya Mupa, 74'"}},
      {"a Russian street type read with a dotless i", "Mpı nepeexarnn Ha ynı. CanoBan, NO 147 B mae",
       {"address 'ynı. CanoBan, NO 147'"}},
      {"the short word for 'and so on' before small words and a count is no street", "и пр. вещи, 5 штук", {}},
      {"the number sign read as a small k", "Anpec: yn. Mupa, k 5", {"address 'yn. Mupa, k 5'"}},
      {"a Russian street type read with two dotless is", "Mbı repeexann Ha yıı. Mupa, N? 129 g mae",
       {"address 'yıı. Mupa, N? 129'"}},
      {"a Russian street type with an н for its и", "Доставка по адресу улнца Гагарнна, № 65 во вторник",
       {"address 'улнца Гагарнна, № 65'"}},
      {"a word of a k and more letters before a number is no house word", "yn. Mupa, kb 5", {}},
      // Small or crisp text: spaces a reader put into a credential, a key
      // or an address, dropped between a phone's groups, look-alike letters
      // and punctuation, short codes of O, 0 and D; and beside them dates
      // and times read without their space, which stay readable.
      {"spaces after a URL's scheme and round its password's marks",
       "DATABASE_URL=postgres: //app :Cobalt .juniper962@db.internal:5432/app",
       {"secret 'postgres: //app :Cobalt .juniper962@'"}},
      {"a password's dash read with a space after it in a URL", "url: redis://deploy:velvet- Orchid41@cache.example.net",
       {"secret 'redis://deploy:velvet- Orchid41@'"}},
      {"a URL's slashes read as js", "DATABASE_URL=postgres:jjapp:Cobalt.juniper962@db.internal:5432/app",
       {"secret 'postgres:jjapp:Cobalt.juniper962@'"}},
      {"a remote's URL keeps its host readable", "origin  https://kweber:tundra-velvet727@git.example.com/team/infra.git (fetch)",
       {"secret 'https://kweber:tundra-velvet727@'"}},
      {"a SendGrid key read with spaces round its first dot", "SENDGRID=SG . " + mixed(22) + "." + mixed(43),
       {"secret 'SG . " + mixed(22) + "." + mixed(43) + "'"}},
      {"a space inside the last word of an address's tag", "E-mail: sofia.ruiz+new s@example.com",
       {"email 'sofia.ruiz+new s@example.com'"}},
      {"an at sign read with a bracket after it", "Contact: sofia.ruiz@)example.com", {"email 'sofia.ruiz@)example.com'"}},
      {"a dotless i in the Basic scheme word", "Authorization: Basıc aGFuczpDb2JhbHQuanVuaXBlcjk2Mg==",
       {"secret 'Basıc aGFuczpDb2JhbHQuanVuaXBlcjk2Mg=='"}},
      {"a dotless i inside a bearer token", "Authorization: Bearer gLQja7PiG5LBSatefkıDYV2JjeKiQs5maw",
       {"secret 'Bearer gLQja7PiG5LBSatefkıDYV2JjeKiQs5maw'"}},
      {"a bearer token parted by a space", "Bearer gLQja7PiG5LBSatFvbDYV2 JjeKiQs5mawWF7",
       {"secret 'Bearer gLQja7PiG5LBSatFvbDYV2 JjeKiQs5mawWF7'"}},
      {"a password after its word without a colon", "Password Orchid!lumen42", {"secret 'Orchid!lumen42'"}},
      {"a token after its word without a colon", "token gLQja7PiG5LBSatFvbDY", {"secret 'gLQja7PiG5LBSatFvbDY'"}},
      {"a written word after a secret's word is no secret", "Password changed successfully, token expired", {}},
      {"a Russian password after its word", "Пароль Cobalt.juniper962", {"secret 'Cobalt.juniper962'"}},
      {"a German phone whose group space was dropped", "Telefon: 03094530366", {"phone '03094530366'"}},
      {"a phone after a sentence's words whose group space was dropped", "Rufen Sie an: 03094530366",
       {"phone '03094530366'"}},
      {"a Cyrillic street read in Latin and Greek look-alikes", "Адрес: yn. CaμoBag, д. 12",
       {"address 'yn. CaμoBag, д. 12'"}},
      {"a Spanish street's C/ read as Cf", "Domicilio: Cf Serrano 12", {"address 'Cf Serrano 12'"}},
      {"a US state code read with a 0 for its O", "Springfield, 0H 45501", {"address 'Springfield, 0H 45501'"}},
      {"a US state code read with a D for its O", "742 Maple Street, Columbus, DH 43004",
       {"address '742 Maple Street, Columbus, DH 43004'"}},
      {"a US state code read with a 0 for its second O", "Denver, C0 80202", {"address 'Denver, C0 80202'"}},
      {"a UK postcode's area read in the wrong case", "London Nw1 6XE", {"address 'London Nw1 6XE'"}},
      {"a date and time read without their space", "Updated 04/10/202511:28", {}},
      {"a date and time with seconds read without their space", "Aktualisiert: 10.04.202511:28:05", {}},
      {"an ISO date and time read without their space", "Created 2025-04-1011:28", {}},
      {"a date and time read as one run of digits", "Letzte Anmeldung: 10.04.2025,11:28", {}},
      {"a number and a code of a 0 and a letter is no US address", "Room 12, 0H 45501 copies", {}},
      {"a shell's prompt is no e-mail address", "jane@devbox:~/src/app$ git remote -v", {}},
      {"a prompt read with a space before its colon", "deploy@build-0l :-/src/app$ export PATH", {}},
      {"an address before a colon stays one", "Write to anna@example.com: today", {"email 'anna@example.com'"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Lines, ReaderFaults, ::testing::ValuesIn(reader_faults()), testkit::named_by_what);

struct Cut {
  std::string what;
  std::string text;
  std::vector<std::string> cut;
};
void PrintTo(const Cut& row, std::ostream* out) { *out << row.what; }

class CutValues : public ::testing::TestWithParam<Cut> {};

TEST_P(CutValues, AreFoundAsFarAsTheyShowWhenTheyHaveTheirKindsForm) {
  const Cut& row = GetParam();
  EXPECT_EQ(described(row.text, find_cut_spans(row.text, find_personal_spans(row.text))), row.cut) << row.text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CutValues,
    ::testing::Values(Cut{"an account number's leading groups", "IBAN: DE89 3704 0044", {"iban 'DE89 3704 0044'"}},
                      Cut{"a card's leading groups", "Card 4111 1111 1111", {"card '4111 1111 1111'"}},
                      Cut{"a street with its number and a cut type", "Deliver to 17 Harbour S",
                          {"address '17 Harbour S'"}},
                      Cut{"an e-mail address without its ending is the line's own span", "Mail: jane.doe@exam", {}},
                      Cut{"an account number as long as the whole that fails its check",
                          "DE89 3704 0044 0532 0130 01", {}},
                      Cut{"an account number whose layout wants digits", "IBAN: DE89 ABCD 0044", {}},
                      Cut{"two groups of digits", "Order 4111 1111", {}},
                      Cut{"a version and a page", "Build 4.2.1 of 2024, page 3 of 12", {}},
                      Cut{"a number and a name", "Deliver 17 Harbour", {}},
                      Cut{"a value not at the end", "Card 4111 1111 1111 expired", {}},
                      Cut{"a whole card is the line's own span", "Card 4111 1111 1111 1111", {}}),
    testkit::named_by_what);

}  // namespace pass_test
}  // namespace recorder::masking
