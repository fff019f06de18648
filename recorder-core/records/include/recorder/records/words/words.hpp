#pragma once

// The one word look-up of the native side: a word key in a language, then
// in English, then the key itself, with its placeholders filled from the
// caller's pairs, the product name and the system's own words, and the
// contractions of a preposition and an article before an inserted system
// word, object or place.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "contracts/embedded.hpp"
#include "contracts/language.hpp"
#include "json/result.hpp"

namespace recorder::words {

using contracts::UiLanguage;

// One caller value for a `{name}` placeholder. The first pair of a name wins.
struct WordPair {
  std::string_view name;
  std::string_view value;
};
using WordPairs = std::span<const WordPair>;

struct WordKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// Word key to word text, the union of one language's tables.
using WordCatalog = std::unordered_map<std::string, std::string, WordKeyHash, std::equal_to<>>;
using WordCatalogs = std::array<WordCatalog, contracts::kUiLanguageCount>;

inline constexpr std::string_view kCatalogStop = "a catalog file reads";

// One language's catalog from its five table texts in namespace order; a
// table that is not a JSON object of texts fails with the reader's error.
json::Result<WordCatalog> build_word_catalog(
    std::span<const std::string_view, contracts::kWordNamespaceCount> tables);
// The five catalogs from the embedded tables, by language index.
json::Result<WordCatalogs> build_word_catalogs();
// The embedded catalogs, built on the first call; stops over broken tables.
const WordCatalogs& word_catalogs();

std::string look_up_word(std::string_view key, UiLanguage language, WordPairs pairs = {});
// The same over given catalogs.
std::string look_up_word_in(const WordCatalogs& catalogs, std::string_view key, UiLanguage language,
                            WordPairs pairs = {});
std::string look_up_word(std::string_view key, UiLanguage language,
                         std::initializer_list<WordPair> pairs);

// `key` without its plural suffix: "tray.steps" gives tray.steps_one or
// tray.steps_other with {count} filled.
std::string look_up_counted_word(std::string_view key, std::uint64_t count, UiLanguage language);

// The placeholder filling that the look-up applies to the text it found.
std::string fill_word_template(std::string_view text, WordPairs pairs, UiLanguage language);

// The text with its first character upper-cased by the full mapping of the
// root locale ("ß" gives "SS"); the rest stays byte for byte.
std::string capitalize_first_letter(std::string_view text);

// ------------------------------------------------------------ identity

// The application's name, identifier, release and version: stored once at
// start-up and read by `{product}` and the code that names the program.
struct AppIdentity {
  std::string name = "Quellmark";
  std::string identifier = "io.quellmark";
  std::string release = "quellmark@1.5.1";
  std::string version = "1.5.1";
  friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

// What start-up hands over from the application context.
struct IdentityFields {
  std::string product_name;
  std::string identifier;
  std::string package_name;
  std::string version;
};

// Stores the identity unless one is stored already. The first of a store
// and a read wins: a read before any store keeps the defaults for good.
void set_app_identity(const IdentityFields& context);
const AppIdentity& product_name();

}  // namespace recorder::words
