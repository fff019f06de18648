#include "contracts/embedded.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/embed.hpp"

VORSEL_DECLARE_EMBEDDED(words_en_tray);
VORSEL_DECLARE_EMBEDDED(words_en_menu);
VORSEL_DECLARE_EMBEDDED(words_en_capture);
VORSEL_DECLARE_EMBEDDED(words_en_steps);
VORSEL_DECLARE_EMBEDDED(words_en_native);
VORSEL_DECLARE_EMBEDDED(words_de_tray);
VORSEL_DECLARE_EMBEDDED(words_de_menu);
VORSEL_DECLARE_EMBEDDED(words_de_capture);
VORSEL_DECLARE_EMBEDDED(words_de_steps);
VORSEL_DECLARE_EMBEDDED(words_de_native);
VORSEL_DECLARE_EMBEDDED(words_fr_tray);
VORSEL_DECLARE_EMBEDDED(words_fr_menu);
VORSEL_DECLARE_EMBEDDED(words_fr_capture);
VORSEL_DECLARE_EMBEDDED(words_fr_steps);
VORSEL_DECLARE_EMBEDDED(words_fr_native);
VORSEL_DECLARE_EMBEDDED(words_es_tray);
VORSEL_DECLARE_EMBEDDED(words_es_menu);
VORSEL_DECLARE_EMBEDDED(words_es_capture);
VORSEL_DECLARE_EMBEDDED(words_es_steps);
VORSEL_DECLARE_EMBEDDED(words_es_native);
VORSEL_DECLARE_EMBEDDED(words_it_tray);
VORSEL_DECLARE_EMBEDDED(words_it_menu);
VORSEL_DECLARE_EMBEDDED(words_it_capture);
VORSEL_DECLARE_EMBEDDED(words_it_steps);
VORSEL_DECLARE_EMBEDDED(words_it_native);
VORSEL_DECLARE_EMBEDDED(os_words);
VORSEL_DECLARE_EMBEDDED(os_words_de);
VORSEL_DECLARE_EMBEDDED(os_words_fr);
VORSEL_DECLARE_EMBEDDED(os_words_es);
VORSEL_DECLARE_EMBEDDED(os_words_it);
VORSEL_DECLARE_EMBEDDED(capture_environment);

namespace contracts {

#define VORSEL_LANGUAGE_TABLES(lang)                                                   \
  std::array<std::string_view, kWordNamespaceCount> {                                  \
    VORSEL_EMBEDDED(words_##lang##_tray), VORSEL_EMBEDDED(words_##lang##_menu),        \
        VORSEL_EMBEDDED(words_##lang##_capture), VORSEL_EMBEDDED(words_##lang##_steps), \
        VORSEL_EMBEDDED(words_##lang##_native)                                         \
  }

std::array<std::string_view, kWordNamespaceCount> word_table_texts(UiLanguage language) {
  switch (language) {
    case UiLanguage::en: return VORSEL_LANGUAGE_TABLES(en);
    case UiLanguage::de: return VORSEL_LANGUAGE_TABLES(de);
    case UiLanguage::fr: return VORSEL_LANGUAGE_TABLES(fr);
    case UiLanguage::es: return VORSEL_LANGUAGE_TABLES(es);
    case UiLanguage::it: return VORSEL_LANGUAGE_TABLES(it);
  }
  return {};
}

#undef VORSEL_LANGUAGE_TABLES

std::string_view os_words_text() { return VORSEL_EMBEDDED(os_words); }

std::string_view os_words_translation_text(UiLanguage language) {
  switch (language) {
    case UiLanguage::en: return {};
    case UiLanguage::de: return VORSEL_EMBEDDED(os_words_de);
    case UiLanguage::fr: return VORSEL_EMBEDDED(os_words_fr);
    case UiLanguage::es: return VORSEL_EMBEDDED(os_words_es);
    case UiLanguage::it: return VORSEL_EMBEDDED(os_words_it);
  }
  return {};
}

std::string_view capture_environment_text() { return VORSEL_EMBEDDED(capture_environment); }

void stop_for_broken_data(std::string_view message, std::string_view error) {
  std::string line(message);
  if (!error.empty()) {
    line += ": ";
    line += error;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace contracts
