#pragma once

// The language of the process: the user's locale read through the system
// seam, tag normalisation, the set-once language cell, the page-language
// plug-in and the restart that a language change asks for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/language.hpp"
#include "json/value.hpp"

namespace platform::shell {
class Shell;
class SingleInstance;
}  // namespace platform::shell
namespace platform::system {
class System;
}  // namespace platform::system

namespace contracts {
enum class OsRow : std::uint8_t;
}  // namespace contracts

namespace recorder::words {

using contracts::AppLanguage;
using contracts::UiLanguage;

// The user's locale as normalised tags: empty, or one tag.
std::vector<std::string> user_locale_name();

// "de_AT" gives "de-AT"; an unusable tag gives nothing. The length limit is
// the environment contract's `languageMax`, counted in UTF-16 units.
std::optional<std::string> normalize_locale_tag(std::string_view text);
// The subtags after the language subtag as the tag writes them: a subtag of
// exactly two bytes is a region and has its ASCII letters upper-cased; any
// other is kept as it is.
std::vector<std::string> uppercase_region_subtags(std::vector<std::string> subtags);

// The UI language of a tag's two-letter primary subtag, if it is one of ours.
std::optional<UiLanguage> language_of_tag(std::string_view tag);

// The language of the user's locale, English when it is none of the five.
// Reads the locale on every call.
UiLanguage system_ui_language();

// The language of this process, English until it is settled.
UiLanguage process_language();
bool process_language_settled();
// Settles the language once from the preference: `system` takes the
// locale's language. A later call changes nothing and answers the settled
// language.
UiLanguage settle_process_language(AppLanguage chosen);

// What the Settings page shows about the language.
struct LanguageView {
  AppLanguage chosen = AppLanguage::system;
  UiLanguage in_use = UiLanguage::en;  // this process
  UiLanguage system = UiLanguage::en;  // the locale's, now
  UiLanguage next = UiLanguage::en;    // what the next start will use
};
// The view for a preference, with this process's and the locale's language.
LanguageView language_view_of(AppLanguage chosen);
// {"chosen":…,"inUse":…,"system":…,"next":…}, members in that order.
json::Ordered write_language_view(const LanguageView& view);

// A shell plug-in: a name and the scripts it runs in every page before the
// page's own.
struct ShellPlugin {
  std::string name;
  std::vector<std::string> init_scripts;
};
// The `language` plug-in: tells every page the language, and the system
// whose words it shows (the running desktop's), before it runs.
ShellPlugin make_language_plugin(UiLanguage language);
ShellPlugin make_language_plugin(UiLanguage language, contracts::OsRow system);
void register_plugin(platform::shell::Shell& shell, const ShellPlugin& plugin);

// The command line a restart starts: the program kept, every later
// "--at-login" dropped, the rest kept in order.
std::vector<std::string> restart_arguments(const std::vector<std::string>& own);

// Starts the program again: releases the single instance and waits for
// that, starts the new process, then asks the shell to quit through its
// ordinary exit path. Returns once the quit is asked for; the process ends
// when the loop does. A start that fails leaves this process running.
void restart_process();
void restart_process(const std::vector<std::string>& own_arguments);

}  // namespace recorder::words
