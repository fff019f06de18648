#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "contracts/os_words.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::words {

namespace {

// Case mapping with the root locale: the process's locale must not change
// the words (a Turkish locale would turn "I" into a dotless "ı").
const UCaseMap* root_case_map() {
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) contracts::stop_for_broken_data("the case mapping of the root locale opens");
    return m;
  }();
  return map;
}

template <class Map>
std::string map_case(std::string_view text, Map map) {
  if (text.empty()) return {};
  std::string out(text.size() + 8, '\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = map(root_case_map(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                    static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}

std::string lower_case(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }
std::string upper_case(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

// What each language adds to the look-up from its system-word translation:
// its words by name and its contractions in ascending byte order of their
// probes. English has neither.
struct LanguageSystemWords {
  std::vector<std::pair<std::string, std::string>> words;  // sorted by name
  std::vector<std::pair<std::string, std::string>> contractions;
};

std::vector<std::pair<std::string, std::string>> string_members(const json::Value& object) {
  std::vector<std::pair<std::string, std::string>> members;
  if (!object.is_object()) return members;
  // Objects hold their members sorted as unsigned bytes already.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it->is_string()) members.emplace_back(it.key(), it->get<std::string>());
  }
  return members;
}

using SystemWordsByLanguage = std::array<LanguageSystemWords, contracts::kUiLanguageCount>;

// The words of each system's row; the contractions belong to the language
// and are the same in every row.
const SystemWordsByLanguage& language_system_words(contracts::OsRow row) {
  static const auto all = [] {
    std::array<SystemWordsByLanguage, contracts::kOsRows.size()> built;
    for (contracts::OsRow of : contracts::kOsRows) {
      for (UiLanguage language : contracts::kUiLanguages) {
        if (language == UiLanguage::en) continue;
        const json::Value& translation = contracts::os_word_translation(language);
        auto& into = built[static_cast<std::size_t>(of)][contracts::index_of(language)];
        into.words = string_members(contracts::translated_os_row(language, of));
        if (auto c = translation.find("contractions"); c != translation.end()) {
          into.contractions = string_members(*c);
        }
      }
    }
    return built;
  }();
  return all[static_cast<std::size_t>(row)];
}

std::optional<std::string_view> english_system_word(std::string_view name, contracts::OsRow row) {
  const contracts::OsWords& w = contracts::os_words(row);
  if (name == "thisComputer") return w.thisComputer;
  if (name == "computer") return w.computer;
  if (name == "system") return w.system;
  if (name == "fileManager") return w.fileManager;
  if (name == "credentialStore") return w.credentialStore;
  if (name == "trayPlace") return w.trayPlace;
  if (name == "trayItem") return w.trayItem;
  if (name == "launcher") return w.launcher;
  if (name == "launcherItem") return w.launcherItem;
  return std::nullopt;
}

std::optional<std::string_view> system_word(std::string_view name, UiLanguage language) {
  const contracts::OsRow row = contracts::running_os_row();
  if (language != UiLanguage::en) {
    const auto& words = language_system_words(row)[contracts::index_of(language)].words;
    auto it = std::lower_bound(words.begin(), words.end(), name,
                               [](const auto& member, std::string_view n) { return member.first < n; });
    if (it != words.end() && it->first == name) return it->second;
  }
  return english_system_word(name, row);
}

// `out` ends with a space. The word before that space, lower-cased and
// followed by the value, is tried against the language's contractions; the
// first probe that matches replaces the word and the start of the value.
void append_contracted(std::string& out, std::string_view value, UiLanguage language) {
  const auto final_space = static_cast<int32_t>(out.size() - 1);
  int32_t word_start = 0;
  for (int32_t i = final_space; i > 0;) {
    int32_t after = i;
    UChar32 c;
    U8_PREV(out.data(), 0, i, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      word_start = after;
      break;
    }
  }
  if (word_start == final_space) {
    out.append(value);
    return;
  }
  std::string_view word(out.data() + word_start, static_cast<std::size_t>(final_space - word_start));
  std::string probe = lower_case(word);
  probe += ' ';
  probe.append(value);

  const auto& contractions = language_system_words(contracts::OsRow::windows)[contracts::index_of(language)].contractions;
  for (const auto& [key, replacement] : contractions) {
    if (!std::string_view(probe).starts_with(key)) continue;
    int32_t at = 0;
    UChar32 first;
    U8_NEXT(word.data(), at, static_cast<int32_t>(word.size()), first);
    bool lower = first >= 0 && u_isULowercase(first);
    std::string written = lower ? replacement : capitalize_first_letter(replacement);
    out.resize(static_cast<std::size_t>(word_start));
    out += written;
    out.append(probe, key.size());
    return;
  }
  out.append(value);
}

bool contracts_before(std::string_view name) {
  return name == "place" || name == "object" || name.starts_with("os.");
}

}  // namespace

std::string fill_word_template(std::string_view text, WordPairs pairs, UiLanguage language) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, open - pos));
    std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      return out;
    }
    std::string_view name = text.substr(open + 1, close - open - 1);
    pos = close + 1;

    std::optional<std::string_view> value;
    for (const WordPair& pair : pairs) {
      if (pair.name == name) {
        value = pair.value;
        break;
      }
    }
    if (!value && name == "product") value = product_name().name;
    if (!value && name.starts_with("os.")) value = system_word(name.substr(3), language);

    if (!value) {
      out += '{';
      out.append(name);
      out += '}';
    } else if (contracts_before(name) && language != UiLanguage::en && !out.empty() &&
               out.back() == ' ') {
      append_contracted(out, *value, language);
    } else {
      out.append(*value);
    }
  }
}

std::string capitalize_first_letter(std::string_view text) {
  if (text.empty()) return {};
  int32_t end = 0;
  UChar32 first;
  U8_NEXT(text.data(), end, static_cast<int32_t>(text.size()), first);
  if (first < 0) return std::string(text);
  std::string out = upper_case(text.substr(0, static_cast<std::size_t>(end)));
  out.append(text.substr(static_cast<std::size_t>(end)));
  return out;
}

}  // namespace recorder::words
