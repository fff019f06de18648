#pragma once

// The JSON texts compiled into the program: the word tables, the system
// words and their translations, and the contracts shared with the pages.
// Each is parsed once, on first use; a text that does not read is broken
// embedded data and stops the program (`stop_for_broken_data`).

#include <array>
#include <cstddef>
#include <string_view>

#include <utility>

#include "contracts/language.hpp"
#include "json/result.hpp"

namespace contracts {

// The word tables' namespaces, in the order a language's tables are merged.
inline constexpr std::size_t kWordNamespaceCount = 5;
inline constexpr std::array<std::string_view, kWordNamespaceCount> kWordNamespaces = {
    "tray", "menu", "capture", "steps", "native"};

// The five tables of one language, in namespace order.
std::array<std::string_view, kWordNamespaceCount> word_table_texts(UiLanguage language);

std::string_view os_words_text();
// The system words in German, French, Spanish or Italian; English has none
// (its words are `os_words_text`), and gives an empty text.
std::string_view os_words_translation_text(UiLanguage language);

std::string_view capture_environment_text();

// Ends the program over embedded data that does not read: the message,
// followed by ": " and the reader's error when there is one, goes to
// standard error, and the process aborts. Nothing can go on without the
// data, and the data cannot change while the program runs.
[[noreturn]] void stop_for_broken_data(std::string_view message, std::string_view error = {});

// The value of a reader's result, or the stop with `message` and its error.
template <class T>
T built_or_stop(json::Result<T> result, std::string_view message) {
  if (!result) stop_for_broken_data(message, result.error());
  return std::move(result).value();
}

}  // namespace contracts
