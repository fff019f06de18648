#include <map>
#include <mutex>

#include "json/read.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::words {

namespace {

json::Status fill_word_catalog(std::span<const std::string_view, contracts::kWordNamespaceCount> tables,
                               WordCatalog& catalog) {
  for (std::string_view text : tables) {
    auto table = json::read_text(text, json::read_map<json::read_string>);
    if (!table) return std::move(table).failure();
    for (auto& [key, word] : *table) catalog.insert_or_assign(key, std::move(word));
  }
  return json::Ok{};
}

}  // namespace

json::Result<WordCatalog> build_word_catalog(
    std::span<const std::string_view, contracts::kWordNamespaceCount> tables) {
  WordCatalog catalog;
  if (auto s = fill_word_catalog(tables, catalog); !s) return std::move(s).failure();
  return catalog;
}

json::Result<WordCatalogs> build_word_catalogs() {
  WordCatalogs catalogs;
  for (UiLanguage language : contracts::kUiLanguages) {
    auto texts = contracts::word_table_texts(language);
    auto s = fill_word_catalog(texts, catalogs[contracts::index_of(language)]);
    if (!s) return std::move(s).failure();
  }
  return catalogs;
}

const WordCatalogs& word_catalogs() {
  static const WordCatalogs catalogs = contracts::built_or_stop(build_word_catalogs(), kCatalogStop);
  return catalogs;
}

std::string look_up_word(std::string_view key, UiLanguage language, WordPairs pairs) {
  return look_up_word_in(word_catalogs(), key, language, pairs);
}

std::string look_up_word_in(const WordCatalogs& catalogs, std::string_view key, UiLanguage language,
                            WordPairs pairs) {
  std::string_view text = key;
  const WordCatalog& own = catalogs[contracts::index_of(language)];
  if (auto it = own.find(key); it != own.end()) {
    text = it->second;
  } else {
    const WordCatalog& english = catalogs[contracts::index_of(UiLanguage::en)];
    if (auto en = english.find(key); en != english.end()) text = en->second;
  }
  return fill_word_template(text, pairs, language);
}

std::string look_up_word(std::string_view key, UiLanguage language,
                         std::initializer_list<WordPair> pairs) {
  return look_up_word(key, language, WordPairs(pairs.begin(), pairs.size()));
}

std::string look_up_counted_word(std::string_view key, std::uint64_t count, UiLanguage language) {
  bool one = language == UiLanguage::fr ? count <= 1 : count == 1;
  std::string full(key);
  full += one ? "_one" : "_other";
  std::string digits = std::to_string(count);
  const WordPair pair{"count", digits};
  return look_up_word(full, language, WordPairs(&pair, 1));
}

// ------------------------------------------------------------ identity

namespace {
std::once_flag identity_once;
AppIdentity identity;
}  // namespace

void set_app_identity(const IdentityFields& context) {
  std::call_once(identity_once, [&] {
    identity = AppIdentity{context.product_name, context.identifier,
                           context.package_name + "@" + context.version, context.version};
  });
}

const AppIdentity& product_name() {
  std::call_once(identity_once, [] { identity = AppIdentity{}; });
  return identity;
}

}  // namespace recorder::words
