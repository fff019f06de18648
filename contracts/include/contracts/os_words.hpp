#pragma once

// The words that differ between the systems the recorders run on: names of
// the computer, the file manager, the notification area and the taskbar,
// the default shortcuts and the modifier keys. The native side reads the
// row of `os-words.json` for the system whose apps the desktop shows:
// `linux` on the X11 desktop, `windows` on the simulated one (and before
// any desktop is installed). Four translations give the same words in
// German, French, Spanish and Italian with their contractions, a row per
// system too.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/language.hpp"
#include "json/read.hpp"
#include "json/value.hpp"

namespace contracts {

// One name per modifier key.
struct ClickKeys {
  std::string Ctrl;
  std::string Alt;
  std::string Shift;
  std::string Cmd;  // the system's logo key: "Win" on Windows, "Super" on Linux
  friend bool operator==(const ClickKeys&, const ClickKeys&) = default;
};

struct OsWords {
  std::string recordShortcut;
  std::string pauseShortcut;
  std::string thisComputer;
  std::string computer;
  std::string system;
  std::string fileManager;
  std::string credentialStore;
  std::string trayPlace;
  std::string trayItem;
  std::string launcher;
  std::string launcherItem;
  ClickKeys clickKeys;
  std::string clickJoin;
  ClickKeys keys;
  std::string keysJoin;
  friend bool operator==(const OsWords&, const OsWords&) = default;
};

// The translation mark of a guide.
struct Translated {
  std::string language;
  std::string from;
  friend bool operator==(const Translated&, const Translated&) = default;
};

// The rows of the contract this program reads, one per system it runs on.
enum class OsRow : std::uint8_t { windows, linux };
inline constexpr std::array<OsRow, 2> kOsRows{OsRow::windows, OsRow::linux};
// The row's member name in the contract: "windows", "linux".
std::string_view name_of(OsRow row);
// The row of the installed desktop's system; `windows` while none is.
OsRow running_os_row();

// Readers from a parsed value or from text (object or array form).
json::Result<ClickKeys> read_click_keys(json::Input& in);
json::Result<OsWords> read_os_words_record(json::Input& in);
json::Result<Translated> read_translated(json::Input& in);

// Stop messages of the system words.
inline constexpr std::string_view kOsWordsReadStop = "the table of words reads";
inline constexpr std::string_view kOsWordsRowStop = "the table of words has a windows row";
inline constexpr std::string_view kOsWordsLinuxRowStop = "the table of words has a linux row";
inline constexpr std::string_view kTranslationStop = "a language's system words read";

// What building the system row can give: the row, or which stop applies
// (with the parser's error for an unreadable text).
struct OsWordsBuild {
  std::optional<OsWords> words;
  std::string_view stop;
  std::string error;
};
OsWordsBuild build_os_words(std::string_view text, OsRow row = OsRow::windows);

// The parsed translation, or its failure; text only.
json::Result<json::Value> build_os_word_translation(std::string_view text);

// The English words of the running system's row, and of a given row
// (shared, each built on first use; stops over broken data).
const OsWords& os_words();
const OsWords& os_words(OsRow row);
const OsWords& read_os_differences(OsRow row = OsRow::windows);

// German, French, Spanish, Italian, each parsed once.
const std::array<json::Value, 4>& load_os_word_translations();
// The translation of a language other than English; null for English.
const json::Value& os_word_translation(UiLanguage language);
// A row of that translation (its words for one system); null for English
// or where the translation has no such row.
const json::Value& translated_os_row(UiLanguage language, OsRow row);

// The name of one modifier (`Ctrl`, `Alt`, `Shift`, `Cmd`) on the running
// system in a language other than English; none in English or when the
// translation lacks it.
std::optional<std::string> translated_key_name(UiLanguage language, std::string_view name);
// The four modifier names on the running system in a language, its
// English `keys` filling gaps.
ClickKeys modifier_key_names(UiLanguage language);

}  // namespace contracts
