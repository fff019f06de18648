#pragma once

// The fixed catalogue of patterns that the personal-information detectors
// and their shape tests match against. Each cell is built the first time
// any thread reads it and lives until the process ends; a cell built from
// other cells builds those first. Every text searched has been folded to
// Latin letters first, so the patterns name Latin letters only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "recorder/wording/masking/text/pattern.hpp"

namespace recorder::masking::pii {

// ------------------------------------------------ secrets, keys and tokens

// The program's own access tokens, as stored: the family's two letters, an
// underscore, "v1" and an underscore.
inline constexpr std::string_view kOwnTokenPrefix = "qm_v1_";

const Pattern& key_patterns();
const Pattern& token_pattern();
const Pattern& key_header_pattern();
const Pattern& key_footer_pattern();
const Pattern& bearer_pattern();
const Pattern& credentials_pattern();

// A key form whose value, capture group 1, must pass its check.
struct GuardedKey {
  Pattern pattern;
  bool (*check)(std::string_view value);
};
std::span<const GuardedKey> guarded_key_patterns();

const Pattern& labelled_key_pattern();
const Pattern& named_secret_pattern();
// A secret's name glued to its = and a value spaces part at the line's end
// ("SECRET_KEY=Aafwa rSoUNeLBgaww", "DB_PASSWORD=8 j 9aMQXfvmngEXxx8"):
// group 2 is the last part, group 1 the parts before it.
const Pattern& split_named_value_pattern();
const Pattern& invitation_pattern();
const Pattern& run_pattern();

// ------------------------------------------------------- contact details

const Pattern& email_pattern();
const Pattern& scale_pattern();

// A phone form and its digit range: at least `fewest` ASCII digits and
// fewer than `bound`.
struct PhonePattern {
  Pattern pattern;
  std::uint64_t fewest;
  std::uint64_t bound;
};
std::span<const PhonePattern> phone_patterns();
const Pattern& read_phone_pattern();
// The words that stand before a phone number in the five languages.
std::span<const std::string_view> phone_labels();
// "ул." and "пр." as a reader gives them when it takes the line for a Latin
// one ("yn.", "np.", …).
std::span<const std::string_view> russian_street_types_read();
const Pattern& labelled_phone_pattern();
const Pattern& labelled_secret_pattern();
const Pattern& split_labelled_value_pattern();
const Pattern& worded_secret_pattern();
const Pattern& read_credentials_pattern();
const Pattern& date_pattern();

// ----------------------------------------------------- bank and card numbers

const Pattern& account_pattern();
// An account number as a reader may give it: small letters, and O, I or l
// among its check digits.
const Pattern& read_account_pattern();
const Pattern& digit_pattern();

// ----------------------------------------- values an edge cuts short

// Each takes the value as group 1, at the very end of the text.
const Pattern& cut_card_pattern();
const Pattern& cut_account_pattern();
const Pattern& cut_street_pattern();

// -------------------------------------------------------------- addresses

const Pattern& postcode_pattern();
const Pattern& postcode_parts_pattern();
const Pattern& zip_code_pattern();
const Pattern& town_pattern();
const Pattern& joined_postcode_pattern();
const Pattern& town_after_street_pattern();
const Pattern& zip_code_after_street_pattern();
const Pattern& street_before_town_pattern();

// A street layout. Forms 1 and 2 put the house number after the street
// name, forms 0 and 3 before it.
struct StreetPattern {
  Pattern pattern;
  std::uint8_t form;
  // Whether a letter alone after a number-last street is its flat
  // ("Calle Mayor 5 B"); in a Russian street read as Latin letters it is
  // the next word ("Mupa, 74 B Mae" for "Мира, 74 в мае").
  bool flat_letter = true;
};
std::span<const StreetPattern> street_patterns();

// -------------------------------------------- exclusions and shape tests

const Pattern& placeholder_pattern();
const Pattern& word_pattern();
const Pattern& words_pattern();
const Pattern& called_pattern();
const Pattern& code_name_pattern();
const Pattern& shortcut_pattern();

// ---------------------------------------------------------------- helpers

// The words' alternation for the engine: each word as written, with its
// first character upper-cased and wholly upper-cased (Unicode's full
// mapping, no language's own rules), each folded to Latin look-alikes and
// escaped, repeats dropped, joined by "|".
std::string word_alternation(std::span<const std::string_view> words);

// The text with a backslash before each character the engine reads as
// syntax.
std::string escape_for_pattern(std::string_view text);

// The word lists the street patterns are made from.
std::span<const std::string_view> number_words();
std::span<const std::string_view> street_types_before_long();
std::span<const std::string_view> street_types_before_short();

}  // namespace recorder::masking::pii
