#include "contracts/os_words.hpp"

#include "contracts/embedded.hpp"
#include "json/parse.hpp"
#include "platform/running_system.hpp"

namespace contracts {

namespace {

using json::field;
using json::read_string;

constexpr json::Field<ClickKeys> kClickKeyFields[] = {
    field<&ClickKeys::Ctrl, read_string>("Ctrl"),
    field<&ClickKeys::Alt, read_string>("Alt"),
    field<&ClickKeys::Shift, read_string>("Shift"),
    field<&ClickKeys::Cmd, read_string>("Cmd"),
};
constexpr json::Record<ClickKeys> kClickKeys{"ClickKeys", kClickKeyFields};

constexpr json::Field<OsWords> kOsWordFields[] = {
    field<&OsWords::recordShortcut, read_string>("recordShortcut"),
    field<&OsWords::pauseShortcut, read_string>("pauseShortcut"),
    field<&OsWords::thisComputer, read_string>("thisComputer"),
    field<&OsWords::computer, read_string>("computer"),
    field<&OsWords::system, read_string>("system"),
    field<&OsWords::fileManager, read_string>("fileManager"),
    field<&OsWords::credentialStore, read_string>("credentialStore"),
    field<&OsWords::trayPlace, read_string>("trayPlace"),
    field<&OsWords::trayItem, read_string>("trayItem"),
    field<&OsWords::launcher, read_string>("launcher"),
    field<&OsWords::launcherItem, read_string>("launcherItem"),
    field<&OsWords::clickKeys, read_click_keys>("clickKeys"),
    field<&OsWords::clickJoin, read_string>("clickJoin"),
    field<&OsWords::keys, read_click_keys>("keys"),
    field<&OsWords::keysJoin, read_string>("keysJoin"),
};
constexpr json::Record<OsWords> kOsWords{"OsWords", kOsWordFields};

constexpr json::Field<Translated> kTranslatedFields[] = {
    field<&Translated::language, read_string>("language"),
    field<&Translated::from, read_string>("from"),
};
constexpr json::Record<Translated> kTranslated{"Translated", kTranslatedFields};

const json::Value& member_or_null(const json::Value& value, std::string_view name) {
  static const json::Value null;
  if (!value.is_object()) return null;
  auto it = value.find(name);
  return it == value.end() ? null : *it;
}

}  // namespace

json::Result<ClickKeys> read_click_keys(json::Input& in) { return json::read_struct(in, kClickKeys); }
json::Result<OsWords> read_os_words_record(json::Input& in) { return json::read_struct(in, kOsWords); }
json::Result<Translated> read_translated(json::Input& in) { return json::read_struct(in, kTranslated); }

std::string_view name_of(OsRow row) { return row == OsRow::linux ? "linux" : "windows"; }

OsRow running_os_row() { return platform::running_system() == "linux" ? OsRow::linux : OsRow::windows; }

OsWordsBuild build_os_words(std::string_view text, OsRow row) {
  auto tree = json::parse_tree(text);
  if (!tree) return {std::nullopt, kOsWordsReadStop, tree.error()};
  auto words = json::read_tree(member_or_null(*tree, name_of(row)), read_os_words_record);
  // The row's own error is not shown: the stop names what is wrong.
  if (!words) return {std::nullopt, row == OsRow::linux ? kOsWordsLinuxRowStop : kOsWordsRowStop, {}};
  return {std::move(*words), {}, {}};
}

json::Result<json::Value> build_os_word_translation(std::string_view text) {
  return json::parse_tree(text);
}

const OsWords& read_os_differences(OsRow row) {
  auto build = [](OsRow of) {
    OsWordsBuild built = build_os_words(os_words_text(), of);
    if (!built.words) stop_for_broken_data(built.stop, built.error);
    return std::move(*built.words);
  };
  if (row == OsRow::linux) {
    static const OsWords linux_words = build(OsRow::linux);
    return linux_words;
  }
  static const OsWords windows_words = build(OsRow::windows);
  return windows_words;
}

const OsWords& os_words(OsRow row) { return read_os_differences(row); }
const OsWords& os_words() { return read_os_differences(running_os_row()); }

const std::array<json::Value, 4>& load_os_word_translations() {
  static const std::array<json::Value, 4> translations = [] {
    std::array<json::Value, 4> parsed;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      auto language = static_cast<UiLanguage>(i + 1);
      parsed[i] = built_or_stop(build_os_word_translation(os_words_translation_text(language)),
                                kTranslationStop);
    }
    return parsed;
  }();
  return translations;
}

const json::Value& os_word_translation(UiLanguage language) {
  static const json::Value none;
  if (language == UiLanguage::en) return none;
  return load_os_word_translations()[index_of(language) - 1];
}

const json::Value& translated_os_row(UiLanguage language, OsRow row) {
  return member_or_null(os_word_translation(language), name_of(row));
}

std::optional<std::string> translated_key_name(UiLanguage language, std::string_view name) {
  if (language == UiLanguage::en) return std::nullopt;
  const json::Value& keys = member_or_null(translated_os_row(language, running_os_row()), "keys");
  const json::Value& found = member_or_null(keys, name);
  if (!found.is_string()) return std::nullopt;
  return found.get<std::string>();
}

ClickKeys modifier_key_names(UiLanguage language) {
  const ClickKeys& english = os_words().keys;
  auto pick = [&](std::string_view name, const std::string& fallback) {
    return translated_key_name(language, name).value_or(fallback);
  };
  return {pick("Ctrl", english.Ctrl), pick("Alt", english.Alt), pick("Shift", english.Shift),
          pick("Cmd", english.Cmd)};
}

}  // namespace contracts
