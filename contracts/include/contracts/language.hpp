#pragma once

// The five languages the program speaks, and the language preference.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/read.hpp"

namespace contracts {

// By index: every word table, system word and modifier name is kept in
// this order.
enum class UiLanguage : std::uint8_t { en = 0, de = 1, fr = 2, es = 3, it = 4 };

inline constexpr std::size_t kUiLanguageCount = 5;
inline constexpr std::array<UiLanguage, kUiLanguageCount> kUiLanguages = {
    UiLanguage::en, UiLanguage::de, UiLanguage::fr, UiLanguage::es, UiLanguage::it};

constexpr std::size_t index_of(UiLanguage language) { return static_cast<std::size_t>(language); }

// "en", "de", "fr", "es", "it".
std::string_view code_of(UiLanguage language);
// "English", "German", "French", "Spanish", "Italian".
std::string_view english_name_of(UiLanguage language);
// The language whose code is exactly `code`.
std::optional<UiLanguage> ui_language_of_code(std::string_view code);

// The `language` preference: the system's language, or one of the five.
enum class AppLanguage : std::uint8_t { system = 0, en, de, fr, es, it };

extern const json::Names kAppLanguageNames;
std::string_view name_of(AppLanguage language);
json::Result<AppLanguage> read_app_language(json::Input& in);

// The language a choice names; none for `system`.
std::optional<UiLanguage> chosen_ui_language(AppLanguage language);

}  // namespace contracts
