#include "recorder/wording/masking/text/catalogue.hpp"

#include <unicode/ustring.h>

#include <algorithm>
#include <vector>

#include "masking/text/filters.hpp"
#include "masking/text/lookalike.hpp"
#include "recorder/wording/masking/text/chars.hpp"
#include "recorder/wording/masking/text/text_shapes.hpp"

namespace recorder::masking::pii {

std::string cyrillic_read_forms(std::span<const std::string_view> words);

namespace {

// ------------------------------------------------------------- fragments

constexpr std::string_view kBoundary = R"((?:^|[^\p{L}\p{N}]))";
constexpr std::string_view kHouseNumber = "[0-9]{1,5}(?:[-/][0-9]{1,5})?[A-Za-z]?";
// A house number as a reader may give it: an l for a 1 and an o for a 0
// inside a word of digits ("ll4 rue", "Calle Serrano 2l6"), and a capital
// I for its first 1 ("I12 Church Avenue").
// A number of 1s alone may come as ls only ("lll Mill Avenue", "ll bis,
// avenue"), where a face draws its 1 with a foot.
constexpr std::string_view kHouseNumberRead =
    R"((?:(?=[0-9loI]{0,4}[0-9])(?:[0-9l]|I(?=[0-9]{2}))[0-9lo]{0,4}(?![0-9lo])|[0-9]{1,5}(?:[-/][0-9]{1,5})?[A-Za-z]?|l{2,4}(?![\p{L}\p{N}])))";
constexpr std::string_view kCapitalWord = R"(\p{Lu}[\p{L}\p{M}'’.\-]*)";
constexpr std::string_view kAnyWord = R"(\p{L}[\p{L}\p{M}'’.\-]*)";
constexpr std::string_view kLowerWord = R"(\p{Ll}[\p{L}\p{M}'’.\-]*)";
constexpr std::string_view kOrdinal = "[0-9]{1,3}(?:st|nd|rd|th)";
// "dela" is "de la" as a reader runs it together, and a reader may run
// the small word into the name after it ("de laPaix").
constexpr std::string_view kParticles =
    R"((?:(?:de|del|della|delle|dello|dei|degli|di|da|das|do|dos|du|des|la|le|les|el|los|las|van|von|der|den|het|dela)\s+|[dl]['’]|(?:de|du|des|la|le|del|dela)(?=\p{Lu}\p{Ll})))";
constexpr std::string_view kQuoteMark = R"(["„“”«»‚‘’'])";
constexpr std::string_view kEuropeanCountries =
    "A|AL|B|BG|BIH|CH|CY|CZ|D|DK|E|EST|F|FIN|GR|H|HR|I|IRL|L|LT|LV|MK|MNE|N|NL|P|PL|RO|S|SK|SLO|SRB";
constexpr std::string_view kUsStates =
    "AL|AK|AZ|AR|CA|CO|CT|DE|DC|FL|GA|HI|ID|IL|IN|IA|KS|KY|LA|ME|MD|MA|MI|MN|MS|MO|MT|NE|NV|NH|NJ|NM|NY|NC|ND|OH|OK|"
    "OR|PA|RI|SC|SD|TN|TX|UT|VT|VA|WA|WV|WI|WY|PR|GU|VI|AS|MP|AA|AE|AP";
constexpr std::string_view kEnglishTypesLong =
    "street|st|road|rd|avenue|ave|lane|ln|drive|dr|boulevard|blvd|court|ct|place|pl|square|sq|terrace|way|close|"
    "crescent|parkway|pkwy|highway|hwy|circle|mews|gardens|grove";
constexpr std::string_view kEnglishTypesShort = "street|st|road|rd|avenue|ave|boulevard|blvd|lane";
constexpr std::string_view kEnglishTypesCapital =
    "Street|Road|Avenue|Lane|Drive|Boulevard|Court|Place|Square|Terrace|Way|Close|Crescent|Parkway|Highway|Circle|"
    "Mews|Gardens|Grove";
constexpr std::string_view kFrenchTypesLong =
    "rue|avenue|av|boulevard|bd|bld|place|pl|chemin|ch|allée|allee|impasse|quai|cours|route|rte|square|passage|voie|"
    "faubourg|fbg|chaussée|chaussee";
constexpr std::string_view kFrenchTypesShort = "rue|chemin|allée|allee|quai";
// The types a reader may run a house number into ("77rue du Moulin"): whole
// words only, so that no short form glued to digits ("5pl", "3ch") counts.
constexpr std::string_view kFrenchTypesGlued = "rue|avenue|boulevard|place|chemin|allée|allee|impasse|quai|route";
// "strae", "straBe", "stra8e", "straSe" and "straβe" are "straße" as a reader
// gives it in small text, its ß dropped or taken for a B, an S or a Greek beta.
constexpr std::string_view kGermanEndingsLong =
    R"(straße|strasse|str\.|stra[b8sβ]?e|weg|gasse|platz|allee|damm|ufer|graben|chaussee|straat|laan|plein|gracht|kade|singel|dijk|steeg|dreef)";
constexpr std::string_view kGermanEndingsShort = R"(straße|strasse|str\.|stra[b8sβ]?e|gasse|straat|gracht|allee)";
// "Lindenalle" is "Lindenallee" as a reader gives it in small text, taken
// only glued to a name of three letters or more, and not after an h or f
// ("Stadthalle 2", "Mausefalle 3").
constexpr std::string_view kGermanEndingsGluedRead = R"((?<=\p{L}{3})(?<![hf])alle)";
// A continental postcode: four or five digits, 2-3, 3 2 or 4-3.
constexpr std::string_view kContinentalCode = "(?:[0-9]{4,5}|[0-9]{2}-[0-9]{3}|[0-9]{3} [0-9]{2}|[0-9]{4}-[0-9]{3})";

constexpr std::string_view kNumberWords[] = {"бр.", "br.", "nr.", "no.", "n.º", "nº", "n.", "№", "д.", "дом"};
// What a reader gives for "nº" and "№": a question mark, a 9 or a 2 for
// the small o, an N alone, and "№" as "No" or "Ne".
constexpr std::string_view kNumberWordsRead[] = {"n?", "n9", "n2", "no", "ne", "n"};
constexpr std::string_view kTypesBeforeLong[] = {
    "via",      "viale",    "piazza", "piazzale", "corso",   "largo",  "vicolo", "strada",    "calle",
    "avenida",  "avda.",    "av.",    "plaza",    "paseo",   "pasaje", "carrer", "camino",    "carretera",
    "ronda",    "travesía", "rua",    "travessa", "praça",   "rue",    "avenue", "boulevard", "place",
    "chaussée", "chemin",   "allée",  "quai",     "impasse", "route",  "ul.",    "ulica",     "bul.",
    "bulevar",  "ул.",      "ул",     "улица",    "бул.",    "бул",    "булевар", "пр.",   "проспект"};
// "ул." and "пр." as a reader gives them when it takes the line for a Latin
// one; the name after them may then hold a digit for a letter ("CaμoBa9"
// for "Садовая").
// The dotless ı is read as the i it stands for before the rules look.
constexpr std::string_view kTypesBeforeRead[] = {"yn.", "np.", "yni.", "yri.", "yii."};
constexpr std::string_view kReadName = R"(\p{Lu}[\p{L}\p{M}0-9'’.\-]*)";
constexpr std::string_view kTypesBeforeShort[] = {
    "viale", "piazza",  "piazzale", "corso",  "vicolo",    "strada",   "calle",    "avenida",
    "avda.", "paseo",   "pasaje",   "carrer", "carretera", "travesía", "travessa", "praça",
    "rua",   "rue",     "chaussée", "chemin", "allée",     "quai",     "ul.",      "ulica",
    "bul.",  "bulevar", "ул.",      "ул",     "улица",     "бул.",     "бул",      "булевар"};

// The token forms after the program's own, each from the vendor's
// published prefix; "[_ ]?" is an optional underscore, which a reader may
// give as a space or with a space on either side of it (see
// `key_patterns_source`).
constexpr std::string_view kVendorKeyForms[] = {
    "sk-(?:proj-|ant-)?[A-Za-z0-9_-]{20,}",                 // AI providers' secret keys
    "gsk[_ ]?[A-Za-z0-9]{40,}",                             // Groq
    "GOCSPX-[A-Za-z0-9_-]{20,}",                            // Google OAuth client secrets
    "sntry[us][_ ]?[A-Za-z0-9_=+/-]{40,}",                  // Sentry
    "(?:sk|rk|pk)[_ ]?(?:live|test)[_ ]?[A-Za-z0-9]{16,}",  // Stripe keys
    "whsec[_ ]?[A-Za-z0-9_-]{16,}",                         // Stripe webhook signing secrets
    "gh[pousr][_ ]?[A-Za-z0-9]{30,}",                       // GitHub
    "github[_ ]?pat[_ ]?[A-Za-z0-9_]{30,}",                 // GitHub fine-grained tokens
    "glpat-[A-Za-z0-9_-]{20,}",                             // GitLab
    "xox[abposr]-[A-Za-z0-9-]{10,}",                        // Slack
    "(?:AKIA|ASIA)[A-Z0-9]{16}",                            // AWS access key ids
    "AIza[A-Za-z0-9_-]{35}",                                // Google API keys
    "hf[_ ]?[A-Za-z0-9]{30,}",                              // Hugging Face
    "npm[_ ]?[A-Za-z0-9]{36}",                              // npm
    "shp(?:at|ca|pa|ss)[_ ]?[a-fA-F0-9]{32}",               // Shopify
    R"(SG\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,})",        // SendGrid
    "dop[_ ]?v1[_ ]?[a-f0-9]{64}",                          // DigitalOcean
    "pypi-[A-Za-z0-9_-]{50,}",                              // PyPI
};

std::string joined(std::span<const std::string_view> parts, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += between;
    out += parts[i];
  }
  return out;
}

template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// ---------------------------------------------------------- upper-casing

std::u16string utf16_of(std::string_view text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

std::string utf8_of(const std::u16string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(text.data()),
              static_cast<int32_t>(text.size()), &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

// Unicode's full upper-casing in the root locale, so one character may
// become several.
std::string upper_cased(std::string_view text) {
  const std::u16string source = utf16_of(text);
  std::u16string out(source.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      u_strToUpper(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                   reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()), "", &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return utf8_of(out);
}

std::string first_upper_cased(std::string_view word) {
  if (word.empty()) return {};
  std::size_t after = 0;
  (void)char_at(word, 0, &after);
  return upper_cased(word.substr(0, after)).append(word.substr(after));
}

std::string folded(std::string_view text) {
  auto fold = fold_lookalike_letters(text);
  return fold ? std::move(fold->text) : std::string(text);
}

// ------------------------------------------------------------- assembly

std::string key_patterns_source() {
  constexpr std::string_view kUnderscore = "[_ ]?";
  std::string own = escape_for_pattern(kOwnTokenPrefix);
  std::string prefix;
  for (char c : own) {
    if (c == '_') {
      prefix += kUnderscore;
    } else {
      prefix += c;
    }
  }
  std::vector<std::string_view> forms;
  const std::string first = prefix + "[A-Za-z0-9_-]{12,}";
  forms.push_back(first);
  for (std::string_view form : kVendorKeyForms) forms.push_back(form);
  std::string source = cat("(?:", joined(forms, "|"), ")");
  // "ghp _…", "sk_live_ YX3m…": the underscore as a reader gives it.
  constexpr std::string_view kRead = "(?: ?_ ?| )?";
  for (std::size_t at = source.find(kUnderscore); at != std::string::npos; at = source.find(kUnderscore, at)) {
    source.replace(at, kUnderscore.size(), kRead);
    at += kRead.size();
  }
  return source;
}

std::string postcode_source() {
  return cat(kBoundary, "(?:", kCapitalWord, R"((?:\s+)", kCapitalWord, R"()?,?\s+)?)",
             "(?:[A-Z]{1,2}[0-9][A-Z0-9]? [0-9][ABD-HJLNP-UW-Z]{2}|[a-z]{1,2}[0-9][a-z0-9]? [0-9][abd-hjlnp-uw-z]{2})",
             R"((?:,?\s+)", kCapitalWord, R"((?:\s+)", kCapitalWord, ")?)?");
}

std::string zip_code_source() {
  return cat(kBoundary, kCapitalWord, R"((?:\s+)", kCapitalWord, R"(){0,2},?\s+(?:)", kUsStates,
             R"()\s+[0-9]{5}(?:-[0-9]{4})?)");
}

std::string town_source() {
  return cat(kBoundary, "(?:(?:", kEuropeanCountries, ")-)?", kContinentalCode, R"(\s+)", kCapitalWord,
             R"((?:[\s\-]+(?:)", kCapitalWord, R"(|(?:am|an|im|in|der|bei|ob|sur|sous|en|de|la|le|del|di)\b))*)");
}

std::vector<StreetPattern> build_street_patterns() {
  constexpr std::string_view kMessage = "a street pattern compiles";
  std::vector<std::string_view> numbers(std::begin(kNumberWords), std::end(kNumberWords));
  numbers.insert(numbers.end(), std::begin(kNumberWordsRead), std::end(kNumberWordsRead));
  // "nº2 221": the small o of the number word read as a digit glued to it,
  // before the house number.
  const std::string number_word = cat("(?i:", word_alternation(numbers), R"()(?:[0-9](?=\s[0-9]))?\s?)");
  const std::string number_prefix = cat("(?:", number_word, ")?");
  // A house number at a German street's end as written, else with the ls
  // and os a reader gives for its 1s and 0s ("Hauptweg 1ll"); the written
  // form is tried first so that a number's letter ("12a") stays with it.
  const std::string german_house_number = cat("(?:", kHouseNumber, "(?![0-9lo])|", kHouseNumberRead, ")");
  std::vector<StreetPattern> built;
  auto add = [&](const std::string& street, std::uint8_t form, bool flat_letter = true) {
    built.push_back({Pattern(cat(kBoundary, "(?:", street, ")"), kMessage), form, flat_letter});
  };
  // A street type a reader ran into the small word before it ("enAvenida"),
  // where its capital is the only boundary.
  auto add_glued = [&](const std::string& street, std::uint8_t form) {
    built.push_back({Pattern(cat(R"((?<=\p{Ll})(?=\p{Lu}))", "(?:", street, ")"), kMessage), form});
  };
  // "221Baker Street": a reader ran the house number into the name after it,
  // whose capital is then the only boundary.
  add(cat(kHouseNumberRead, R"((?:\s+|(?<=[0-9])(?=\p{Lu}\p{Ll}))(?:(?:)", kCapitalWord, "|", kOrdinal,
          R"()\s+){1,4}(?i:)", kEnglishTypesLong, R"()\.?)"),
      0);
  add(cat(kHouseNumberRead, R"(\s+(?:(?:)", kAnyWord, "|", kOrdinal, R"()\s+){1,2}(?i:)", kEnglishTypesShort,
          R"()\.?)"),
      3);
  add(cat(kHouseNumberRead, R"((?:\s?(?:bis|ter))?(?:,\s*|\s+|(?<=[0-9])(?=(?i:)", kFrenchTypesGlued,
          R"()\s))(?:(?i:)", kFrenchTypesLong, R"()\.?\s+)", kParticles, "*",
          kCapitalWord, R"((?:[\s\-]+)", kParticles, "*", kCapitalWord, "){0,4}|(?i:", kFrenchTypesShort, R"()\s+)",
          kParticles, "*", kAnyWord, R"((?:[\s\-]+)", kParticles, "*", kAnyWord, "){0,2})"),
      0);
  const std::string before_long = word_alternation(kTypesBeforeLong);
  const std::string before_short = word_alternation(kTypesBeforeShort);
  add(cat(R"((?:(?:(?i:)", before_long, R"()\s+|(?i:c/)\s*))", kParticles, "*", kQuoteMark, "?", kCapitalWord,
          R"((?:\s+(?:)", kCapitalWord, "|", kLowerWord, ")){0,4}|(?i:", before_short, R"()\s+)", kParticles, "*",
          kQuoteMark, "?", kAnyWord, R"((?:\s+)", kAnyWord, "){0,4})", kQuoteMark, R"(?(?:,\s*|\s+))", number_prefix,
          kHouseNumberRead),
      2);
  add(cat("(?:(?:", kCapitalWord, R"([\s\-]+){1,3}(?i:)", kGermanEndingsLong, ")|(?:", kCapitalWord,
          R"([\s\-]+){0,3}\p{Lu}[\p{L}\p{M}'’\-]*?(?i:)", kGermanEndingsLong, "|", kGermanEndingsGluedRead,
          ")|(?:", kAnyWord, R"([\s\-]+){1,3}(?i:)", kGermanEndingsShort, ")|(?:", kAnyWord, R"([\s\-]+){0,3}\p{Ll}[\p{L}\p{M}'’\-]*?(?i:)", kGermanEndingsShort,
          R"())\.?,?\s*)", number_prefix, german_house_number),
      1);
  // After the five forms as written, the forms only a reader's faults give.
  add_glued(cat("(?:", before_long, R"()\s+)", kParticles, "*", kCapitalWord, R"((?:\s+(?:)", kCapitalWord, "|",
                kLowerWord, R"()){0,4}(?:,\s*|\s+))", number_prefix, kHouseNumber),
            2);
  // "PlazaGoya", "CalledelSol": a capitalised type run into the name after
  // it and its small word, and into the small word before it too
  // ("aCalleGoya").
  const std::string type_into_name = cat(R"((?=\p{Lu})(?:)", before_long,
                                         R"()(?:(?:del|de|la|las|los|el|du|des)\s?)?(?=\p{Lu}\p{Ll}))", kCapitalWord,
                                         R"((?:\s+(?:)", kCapitalWord, "|", kLowerWord, R"()){0,4}(?:,\s*|\s+))",
                                         number_prefix, kHouseNumber);
  add(type_into_name, 2);
  add_glued(type_into_name, 2);
  // "inLindenweg 169": a German street run into the small word before it.
  add_glued(cat(R"(\p{Lu}[\p{L}\p{M}'’\-]*?(?i:)", kGermanEndingsLong, "|", kGermanEndingsGluedRead, R"()\.?,?\s*)",
                number_prefix, kHouseNumber),
            1);
  // "206ruedu Moulin": the house number, the type and its small word run
  // together.
  add(cat(kHouseNumberRead, R"(\s*(?i:)", kFrenchTypesGlued, R"()(?:du|des|dela|de|la|le)\s+)", kCapitalWord,
          R"((?:[\s\-]+)", kParticles, "*", kCapitalWord, "){0,4}"),
      0);
  // "21oHarbourLane": every space of an English street dropped, where its
  // name and type keep their capitals.
  add(cat(kHouseNumberRead, R"((?=\p{Lu}\p{Ll})(?:\p{Lu}\p{Ll}+){1,3}?(?:)", kEnglishTypesCapital, ")"), 0);
  // A Russian street as a reader gives it when it takes the line, or the
  // street, for a Latin one: the type in Latin letters ("yn.", "yrınya" for
  // "улица") or run into the name ("yn.「arapNHa"), a Г read as a corner
  // bracket, the name's first letter lost ("ул. eHMHa"), the house word
  // "д." read as a full stop or an A ("Mupa，.77", "JeHWHa，A. 214"), and
  // "№" read as a small k before the digits ("Mupa, k 5").
  std::vector<std::string_view> russian_types(std::begin(kTypesBeforeRead), std::end(kTypesBeforeRead));
  // "улнца": an н for the и of "улица", in a small serif face.
  for (std::string_view type : {"ул.", "ул", "улица", "улнца", "пр.", "проспект"}) russian_types.push_back(type);
  constexpr std::string_view kRussianTypesRead[] = {"улица", "проспект"};
  const std::string russian_name = cat(R"((?:[「\p{Lu}]|[a-z](?=\p{L}{2}))[\p{L}\p{M}0-9'’.\-]*)");
  add(cat(R"((?:(?i:)", word_alternation(russian_types), cyrillic_read_forms(kRussianTypesRead),
          R"()(?:(?<=\.)\s*|\s+)))", russian_name, R"((?:\s+(?:)", kReadName, "|", kLowerWord,
          R"()){0,4}(?:,\s*|\s+)(?:)", number_word, R"(|[Aa]?\.\s?|k\s(?=[0-9]))?)", kHouseNumberRead),
      2, false);
  return built;
}

}  // namespace

// ----------------------------------------------------------------- helpers

std::string escape_for_pattern(std::string_view text) {
  constexpr std::string_view kSyntax = R"(\.+*?()|[]{}^$#&-~)";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (kSyntax.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string word_alternation(std::span<const std::string_view> words) {
  std::vector<std::string> kept;
  for (std::string_view word : words) {
    for (const std::string& variant : {std::string(word), first_upper_cased(word), upper_cased(word)}) {
      std::string escaped = escape_for_pattern(folded(variant));
      if (std::find(kept.begin(), kept.end(), escaped) == kept.end()) kept.push_back(std::move(escaped));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '|';
    out += kept[i];
  }
  return out;
}

std::span<const std::string_view> number_words() { return kNumberWords; }
std::span<const std::string_view> street_types_before_long() { return kTypesBeforeLong; }
std::span<const std::string_view> street_types_before_short() { return kTypesBeforeShort; }

// ------------------------------------------------ secrets, keys and tokens

const Pattern& key_patterns() {
  static const Pattern cell(key_patterns_source(), "the key patterns compile");
  return cell;
}

const Pattern& token_pattern() {
  static const Pattern cell(R"(eyJ[^\s.]{8,}\.[^\s.]{8,}(?:\.[^\s.]*)?)", "the token pattern compiles");
  return cell;
}

const Pattern& key_header_pattern() {
  static const Pattern cell("[-•·.]+ ?BEGIN [A-Z ]*PRIVATE KEY[A-Z ]*[-•·.]+", "the key header pattern compiles");
  return cell;
}

const Pattern& key_footer_pattern() {
  static const Pattern cell("[-•·.]+ ?END [A-Z ]*PRIVATE KEY", "the key footer pattern compiles");
  return cell;
}

const Pattern& bearer_pattern() {
  static const Pattern cell(R"((?i:bearer)\s+[A-Za-z0-9._~+/=-]{20,})", "the bearer pattern compiles");
  return cell;
}

const Pattern& credentials_pattern() {
  static const Pattern cell(R"([A-Za-z][A-Za-z0-9+.-]*://[^\s:/@]+:[^\s@/]+@)", "the credentials pattern compiles");
  return cell;
}

std::span<const GuardedKey> guarded_key_patterns() {
  static const std::vector<GuardedKey> cells = [] {
    constexpr std::string_view kMessage = "a key pattern compiles";
    std::vector<GuardedKey> built;
    built.push_back({Pattern(R"(\bre_([A-Za-z0-9_]{20,}))", kMessage), has_upper_lower_digit});
    built.push_back({Pattern(R"((?i)\bbasic\s+([A-Za-z0-9+/]{12,}={0,2}))", kMessage), masking::has_token_marks});
    built.push_back({Pattern(R"((?i)(?:https?://)?[a-z0-9-]+(?:\.[a-z0-9-]+)+(?:/[^\s/]+)*?/)"
                             R"((?:services|hooks|[a-z0-9]*webhooks?[a-z0-9]*)/(\S+))",
                             kMessage),
                     has_many_digits});
    return built;
  }();
  return cells;
}

const Pattern& labelled_key_pattern() {
  static const Pattern cell(R"((?i:\b(?:api[ _-]?key|key|token|secret))\s*[:=]\s*((?:sk|rk|pk)[_ A-Z0-9][^:=]{12,})$)",
                            "the labelled key pattern compiles");
  return cell;
}

const Pattern& named_secret_pattern() {
  static const Pattern cell(
      R"((?i)(?:\b([a-z]+)[ \t]+)?([A-Za-z0-9_.-]*?(?:key|secret|token|password|passwd|pepper|pwd))(?:["']|-(?==))?\s*([:=])\s*(["']?)([^\s"',;]{8,}))",
      "the named secret pattern compiles");
  return cell;
}

const Pattern& split_named_value_pattern() {
  static const Pattern cell(
      R"((?i:[A-Za-z0-9_.-]*?(?:key|secret|token|password|passwd|pwd))=([A-Za-z0-9]{1,16}(?: [A-Za-z0-9]{1,16}){0,2}) ([A-Za-z0-9]{3,16})\s*$)",
      "the split named value pattern compiles");
  return cell;
}

const Pattern& invitation_pattern() {
  static const Pattern cell(R"((?i)(?:(?:^|/)invites?/|(?:^|[?&#;\s])invite=)([A-Za-z0-9_-]+))",
                            "the invitation pattern compiles");
  return cell;
}

const Pattern& run_pattern() {
  static const Pattern cell(cat("[A-Za-z0-9+/|_-]{", std::to_string(32), ",}={0,2}"), "the run pattern compiles");
  return cell;
}

// ------------------------------------------------------- contact details

const Pattern& email_pattern() {
  static const Pattern cell(
      R"([\p{L}\p{N}._%+-]+(?:@| @ | ?[(\[{<]@)[\p{L}\p{N}-]+(?: ?\.[\p{L}\p{N}-]+)* ?\.\p{L}{2,}|[\p{L}\p{N}._%+-]+@\p{L}[\p{L}-]+(?:\.[\p{L}\p{N}-]+)*\b)",
      "the email address pattern compiles");
  return cell;
}

const Pattern& scale_pattern() {
  static const Pattern cell(R"(@[0-9]+x\.)", "the scale pattern compiles");
  return cell;
}

std::span<const PhonePattern> phone_patterns() {
  static const std::vector<PhonePattern> cells = [] {
    constexpr std::string_view kMessage = "a phone pattern compiles";
    std::vector<PhonePattern> built;
    built.push_back({Pattern(R"(\+ ?[0-9][0-9 ().\-/]{5,20}[0-9])", kMessage), 8, 16});
    built.push_back({Pattern(R"(\b00[0-9][0-9 ().\-/]{6,20}[0-9])", kMessage), 10, 18});
    // A bracketed area code, with the trunk digit before it where one is
    // dialled (Russian "8 (495) 123-45-67"); a country code's digit after
    // its + is the international form's.
    built.push_back({Pattern(R"((?:(?<![+\p{N}])\b[0-9] ?)?\([0-9]{2,5}\) ?[0-9][0-9 .\-]{4,12}[0-9])", kMessage), 7, 15});
    built.push_back({Pattern(R"(\b0[0-9]{1,4}(?:[ /\-][0-9]{2,8}){1,4}\b)", kMessage), 9, 13});
    built.push_back({Pattern(R"(\b[0-9]{3}[.\- ][0-9]{3}[.\- ][0-9]{4}\b)", kMessage), 10, 11});
    // A Spanish number without its country code: nine digits from 6 to 9,
    // in threes.
    built.push_back({Pattern(R"(\b[6-9][0-9]{2} [0-9]{3} [0-9]{3}\b)", kMessage), 9, 10});
    return built;
  }();
  return cells;
}

// The labels of a phone number in English, German, French, Spanish and
// Russian.
constexpr std::string_view kPhoneLabels[] = {
    "phone",     "tel",       "tel.",     "mobile",   "cell",   "call us on", "call",      "telefon",
    "handy",     "téléphone", "telephone", "tél",     "tél.",   "portable",   "appelez le", "teléfono",
    "telefono",  "móvil",     "movil",    "llame al", "llameal", "телефон",   "тел",       "тел.",
    "мобильный", "звоните",  "rufen sie an",
};

// The labels of a secret's value in German, French, Spanish and Russian
// (the English ones are the named secrets' words).
constexpr std::string_view kSecretLabels[] = {
    "passwort",   "kennwort",   "schlüssel", "schlussel", "mot de passe", "mot_de_passe", "jeton",
    "clé",        "clé api",    "clé_api",    "contraseña", "contrasena",  "clave",        "clave api",
    "clave_api",  "пароль",     "ключ",       "токен",      "секрет",     "geheimnis",   "secreto",
    // How a reader gives "contraseña" with its ñ taken for "fi", "ni", "i"
    // or "ri", "clé" with its accent lost and "Schlüssel" with its ü read as
    // an i.
    "contrasefia", "contrasenia", "contraseia", "contraseria", "cle", "cle api", "cle_api", "schlissel",
    "schluissel",
};

// What a reader that takes a Cyrillic line for a Latin one gives for each
// small Cyrillic letter: Latin letters and digits of its shape ("Krıo4u"
// for "ключ", "naponb" for "пароль"), besides the letter itself as the
// detectors see it once folded. A л, thin beside a к, may be lost, and so
// may the п that opens a line ("aponb").
struct CyrillicReadForm {
  std::string_view letter;
  std::string_view read;  // alternatives, as a pattern
  bool may_be_lost = false;
};
constexpr CyrillicReadForm kCyrillicReadForms[] = {
    {"а", "a"},          {"б", "6|b|б"},          {"в", "b|в"},     {"г", "r|г"},     {"д", "a|g|д"},
    {"е", "e"},          {"ж", "x|ж"},            {"з", "3|з"},     {"и", "u|n|и"},   {"й", "u|n|й"},
    {"к", "k"},          {"л", "n|m|r|ri|si|ii|ji|jl|i|l|1|л", true},          {"м", "m"},       {"н", "h|н"},
    {"о", "o|0"},        {"п", "n|h|п", true},      {"р", "p"},       {"с", "c"},       {"т", "t|m|т"},
    {"у", "y"},          {"х", "x"},              {"ц", "u|y|ц"},     {"ч", "4u|y4|4|y|u|ч"}, {"ш", "w|ш"},
    {"щ", "w|щ"},        {"ъ", "b|ъ"},            {"ы", "bl|b1|bi|ы"}, {"ь", "b|e|ь"}, {"э", "3|э"},
    {"ю", "[il1|rWst]?o|ie|ю"}, {"я", "r|9|я"},
};

// A pattern for a Cyrillic word as such a reader may give it, or empty
// for a word with a letter outside the table.
std::string cyrillic_read_form(std::string_view word) {
  std::string out;
  for (std::size_t at = 0; at < word.size();) {
    std::size_t after = at;
    (void)char_at(word, at, &after);
    const std::string_view letter = word.substr(at, after - at);
    const auto form = std::find_if(std::begin(kCyrillicReadForms), std::end(kCyrillicReadForms),
                                   [&](const CyrillicReadForm& f) { return f.letter == letter; });
    if (form == std::end(kCyrillicReadForms)) return {};
    out += cat("(?:", form->read, form->may_be_lost ? ")?" : ")");
    at = after;
  }
  return out;
}

// The read forms of the Cyrillic words among `words`, as alternatives.
std::string cyrillic_read_forms(std::span<const std::string_view> words) {
  std::string out;
  for (std::string_view word : words) {
    if (word.empty() || static_cast<unsigned char>(word[0]) < 0x80) continue;
    const std::string form = cyrillic_read_form(word);
    if (form.empty()) continue;
    out += "|";
    out += form;
  }
  return out;
}

// A labels' alternation as a reader gives its words: a space between them
// dropped ("cleAPI"), a space beside an underscore ("CLAVE_ API"), and an
// accent lost from one letter but not another ("Télephone").
std::string read_label_forms(std::string_view alternation) {
  constexpr std::pair<std::string_view, std::string_view> kForms[] = {
      {" ", " ?"}, {"_", " ?_ ?"}, {"é", "[ée]"}, {"É", "[ÉE]"}, {"ó", "[óo]"}, {"Ó", "[ÓO]"}};
  std::string out;
  for (std::size_t at = 0; at < alternation.size();) {
    const auto form = std::find_if(std::begin(kForms), std::end(kForms),
                                   [&](const auto& f) { return alternation.substr(at).starts_with(f.first); });
    if (form == std::end(kForms)) {
      out += alternation[at++];
      continue;
    }
    out += form->second;
    at += form->first.size();
  }
  // "CLA VE_API": a name written as code writes it, with an underscore, may
  // also have a space read between two of its letters.
  for (std::size_t from = 0; from <= alternation.size();) {
    std::size_t bar = alternation.find('|', from);
    if (bar == std::string_view::npos) bar = alternation.size();
    const std::string_view name = alternation.substr(from, bar - from);
    from = bar + 1;
    if (name.find('_') == std::string_view::npos ||
        !std::all_of(name.begin(), name.end(), [](char c) { return is_ascii_letter(c) || c == '_'; })) {
      continue;
    }
    out += '|';
    for (std::size_t i = 0; i < name.size(); ++i) {
      out += name[i] == '_' ? std::string(" ?_ ?") : std::string(1, name[i]);
      if (i + 1 < name.size() && is_ascii_letter(name[i]) && is_ascii_letter(name[i + 1])) out += " ?";
    }
  }
  return out;
}

std::span<const std::string_view> phone_labels() { return kPhoneLabels; }

std::span<const std::string_view> russian_street_types_read() { return kTypesBeforeRead; }

const Pattern& labelled_phone_pattern() {
  static const Pattern cell(cat(R"((?<![\p{L}\p{N}])(?i:)", read_label_forms(word_alternation(kPhoneLabels)),
                                R"()\s*:?\s*(\+?[0-9][0-9 ().\-/]{6,24}[0-9])(?![\p{L}\p{N}]))"),
                            "the labelled phone pattern compiles");
  return cell;
}

namespace {

// A secret's label and its colon or equals sign, as written or as a reader
// gives them. A Cyrillic label read as Latin letters may also have its colon
// read as an exclamation mark ("Krıoy! 7kVv…"); a label as written may not.
std::string secret_label() {
  return cat(R"((?<![\p{L}\p{N}])(?:(?i:)", read_label_forms(word_alternation(kSecretLabels)), R"()\s*[:=]|(?i:)",
             cyrillic_read_forms(kSecretLabels).substr(1), R"()\s*[:=!]))");
}

}  // namespace

const Pattern& labelled_secret_pattern() {
  static const Pattern cell(cat(secret_label(), R"(\s*["']?([^\s"',;]{8,}))"), "the labelled secret pattern compiles");
  return cell;
}

const Pattern& worded_secret_pattern() {
  // "Password Orchid!lumen42", "Пароль Cobalt.juniper962": the value after
  // a secret's word with no colon between, as a message or a reader gives
  // it; group 1 is the value.
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> all(std::begin(kSecretLabels), std::end(kSecretLabels));
    for (std::string_view w : {"password", "passwd", "pwd", "token", "secret"}) all.push_back(w);
    return all;
  }();
  static const Pattern cell(cat(R"((?<![\p{L}\p{N}])(?i:)", read_label_forms(word_alternation(words)),
                                R"()[ \t]+["']?([^\s"',;:=]{8,})(?=["']?(?:\s|$)))"),
                            "the worded secret pattern compiles");
  return cell;
}

const Pattern& read_credentials_pattern() {
  // A URL's scheme and its two slashes as a small or crisp line's reader
  // gives them: a space or a stray mark round the colon ("https: //",
  // "https B //"), or the slashes read as js ("postgres:jj"); what follows
  // up to the first at sign is group 1.
  static const Pattern cell(
      R"((?i)\b(?:https?|postgres(?:ql)?|mysql|redis|rediss|mongodb(?:\+srv)?|amqps?|s?ftp|ssh|smtps?|ldaps?))"
      R"((?:(?: ?[^\s\w/] ?| [^\s/] | )//|:(?:/j|j/|jj)) ?([^\s@][^@]{2,100}?)@)",
      "the read credentials pattern compiles");
  return cell;
}

const Pattern& split_labelled_value_pattern() {
  // "Schlüssel: TzBvfo YzDAs7u": a labelled value a reader parted with a
  // space at the line's end; the two parts are groups 1 and 2.
  static const Pattern cell(cat(secret_label(), R"(\s*([A-Za-z0-9]{3,16}) ([A-Za-z0-9]{3,16})\s*$)"),
                            "the split labelled value pattern compiles");
  return cell;
}

const Pattern& read_phone_pattern() {
  // "312.555.01 76": a reader's space inside the last group of the last
  // phone form, which keeps its separator; ten digits.
  static const Pattern cell(R"(\b[0-9]{3}([.\-])[0-9]{3}\1[0-9]{1,3} [0-9]{1,3}\b)", "the read phone pattern compiles");
  return cell;
}

const Pattern& date_pattern() {
  static const Pattern cell(R"(^[0-9]{1,2}[/.-][0-9]{1,2}[/.-][0-9]{4}\b)", "the date pattern compiles");
  return cell;
}

// ----------------------------------------------------- bank and card numbers

const Pattern& account_pattern() {
  static const Pattern cell(R"([A-Z]{2}[0-9]{2}(?:[ \-]?[A-Z0-9]){10,32})", "the account pattern compiles");
  return cell;
}

const Pattern& read_account_pattern() {
  // Also where a reader ran the label into it ("BenéficiaireNL07…").
  static const Pattern cell(R"((?:\b|(?<=\p{Ll}))[A-Z]{2}[0-9OIl]{2}(?:[ \-]?[A-Za-z0-9|]){10,32})",
                            "the read account pattern compiles");
  return cell;
}

const Pattern& digit_pattern() {
  static const Pattern cell("[0-9]+(?:[ -][0-9]+)*", "the digit pattern compiles");
  return cell;
}

// ----------------------------------------- values an edge cuts short

const Pattern& cut_card_pattern() {
  // Three or more groups of four from a card network's first digit.
  static const Pattern cell(R"((?:^|[^\p{L}\p{N}.,\-])([2-6][0-9]{3}(?:[ \-][0-9]{4}){2,3}(?:[ \-][0-9]{1,3})?)\s*$)",
                            "the cut card pattern compiles");
  return cell;
}

const Pattern& cut_account_pattern() {
  static const Pattern cell(R"((?:^|[^\p{L}\p{N}])([A-Z]{2}[0-9]{2}(?:[ \-]?[A-Z0-9]){8,33})\s*$)",
                            "the cut account pattern compiles");
  return cell;
}

const Pattern& cut_street_pattern() {
  // A house number, a name, and the first letters of an English street
  // type that are not a type already ("17 Harbour S", "5 Park Aven").
  static const Pattern cell(cat(kBoundary, "(", kHouseNumber, R"(\s+(?:)", kCapitalWord, R"(\s+){1,3})",
                                "(?:S|Str|Stre|Stree|R|Ro|Roa|A|Av|Aven|Avenu|L|La|Lan|D|Dri|Driv|B|Bl|Bo|Bou|Boul|"
                                "Boule|Boulev|Bouleva|Boulevar|P|Pla|Plac|Squ|Squa|Squar|Te|Ter|Terr|Terra|Terrac))"
                                R"(\s*$)"),
                            "the cut street pattern compiles");
  return cell;
}

// -------------------------------------------------------------- addresses

const Pattern& postcode_pattern() {
  static const Pattern cell(postcode_source(), "the postcode pattern compiles");
  return cell;
}

const Pattern& postcode_parts_pattern() {
  static const Pattern cell("([A-Z]{1,2})[0-9][A-Z0-9]? [0-9]([A-Z]{2})", "the postcode's parts compile");
  return cell;
}

const Pattern& zip_code_pattern() {
  static const Pattern cell(zip_code_source(), "the ZIP code pattern compiles");
  return cell;
}

const Pattern& town_pattern() {
  static const Pattern cell(town_source(), "the town pattern compiles");
  return cell;
}

const Pattern& joined_postcode_pattern() {
  static const Pattern cell(
      cat(postcode_pattern().source(), "|", zip_code_pattern().source(), "|", town_pattern().source()),
      "the postcode patterns compile as one");
  return cell;
}

const Pattern& town_after_street_pattern() {
  // "05009Muinchen": a reader may run the postcode into the town's name.
  static const Pattern cell(cat(kBoundary, "(?:(?:", kEuropeanCountries, ")-)?", kContinentalCode,
                                R"((?:\s+|(?=\p{Lu})))", kAnyWord, R"((?:[\s\-]+)", kAnyWord, "){0,2}"),
                            "the town after a street compiles");
  return cell;
}

const Pattern& zip_code_after_street_pattern() {
  static const Pattern cell(
      cat(kBoundary, kAnyWord, R"((?:\s+)", kAnyWord, R"(){0,2},?\s+(?i:)", kUsStates, R"()\s+[0-9]{5}(?:-[0-9]{4})?)"),
      "the ZIP code after a street compiles");
  return cell;
}

const Pattern& street_before_town_pattern() {
  static const Pattern cell(
      cat(kBoundary, "(?:", kCapitalWord, R"((?:\s+)", kCapitalWord, R"(){0,2}\s+)", kHouseNumber, "|", kHouseNumber,
          R"(\s+)", kCapitalWord, R"((?:\s+)", kCapitalWord, R"(){0,2}),\s*$)"),
      "the street before a town compiles");
  return cell;
}

std::span<const StreetPattern> street_patterns() {
  static const std::vector<StreetPattern> cells = build_street_patterns();
  return cells;
}

// -------------------------------------------- exclusions and shape tests

const Pattern& placeholder_pattern() {
  static const Pattern cell(R"(^(?:\$\{|\$[A-Za-z_]|%[A-Za-z_]\w*%|\{\{|\{[A-Za-z_][\w.]*\}$|<|\[.*\]$|\(.*\)$))",
                            "the placeholder pattern compiles");
  return cell;
}

const Pattern& word_pattern() {
  static const Pattern cell("^[A-Za-z][a-z]{2,}(?:-[a-z]{2,})*$", "the word pattern compiles");
  return cell;
}

const Pattern& words_pattern() {
  static const Pattern cell(R"(^[A-Za-z]+\d*(?:[_.-][A-Za-z]+\d*)*$)", "the words pattern compiles");
  return cell;
}

const Pattern& called_pattern() {
  static const Pattern cell(R"(^(?:[A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)+|[a-z]+(?:[A-Z][a-z]+|_[a-z]+)*\d*)$)",
                            "the called pattern compiles");
  return cell;
}

const Pattern& code_name_pattern() {
  static const Pattern cell(
      R"(^(?:[a-z]+(?:[A-Z][a-z]+)+|[a-z]+(?:_[a-z]+)+|[A-Z]+(?:_[A-Z]+)+|[A-Za-z_$][A-Za-z_$]*(?:\.[A-Za-z_$][A-Za-z_$]*)+)$)",
      "the code name pattern compiles");
  return cell;
}

const Pattern& shortcut_pattern() {
  static const Pattern cell(R"(^(?:[A-Za-z]+\+)+[A-Za-z0-9]+$)", "the shortcut pattern compiles");
  return cell;
}

}  // namespace recorder::masking::pii
