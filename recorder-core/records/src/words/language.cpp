#include "recorder/records/words/language.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "contracts/environment.hpp"
#include "contracts/measures.hpp"
#include "contracts/os_words.hpp"
#include "platform/shell/shell.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/system/stored_text.hpp"

namespace recorder::words {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr std::string_view kInternational = "Control Panel\\International";

std::once_flag language_once;
std::atomic<bool> language_settled{false};
UiLanguage settled_language = UiLanguage::en;

}  // namespace

std::optional<std::string> normalize_locale_tag(std::string_view text) {
  std::string tag(contracts::trim_white_space(text));
  if (tag.empty()) return std::nullopt;
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  if (contracts::utf16_length(tag) > contracts::environment_contract().languageMax) return std::nullopt;

  std::string out;
  std::vector<std::string> subtags;
  std::size_t start = 0;
  bool primary = true;
  for (;;) {
    std::size_t dash = tag.find('-', start);
    std::string_view part = std::string_view(tag).substr(
        start, dash == std::string::npos ? std::string::npos : dash - start);
    if (primary) {
      if (part.size() < 2 || part.size() > 3) return std::nullopt;
      for (char c : part) {
        if (!ascii_letter(c)) return std::nullopt;
        out += ascii_lower(c);
      }
      primary = false;
    } else {
      if (part.empty() || part.size() > 8) return std::nullopt;
      for (char c : part) {
        if (!ascii_letter(c) && !ascii_digit(c)) return std::nullopt;
      }
      subtags.emplace_back(part);
    }
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  for (const std::string& subtag : uppercase_region_subtags(std::move(subtags))) {
    out += '-';
    out += subtag;
  }
  return out;
}

std::vector<std::string> uppercase_region_subtags(std::vector<std::string> subtags) {
  // Two bytes is a region; the caller has checked the tag already.
  for (std::string& subtag : subtags) {
    if (subtag.size() != 2) continue;
    for (char& c : subtag) c = ascii_upper(c);
  }
  return subtags;
}

std::optional<UiLanguage> language_of_tag(std::string_view tag) {
  std::string_view primary = tag.substr(0, tag.find_first_of("-_"));
  if (primary.size() != 2) return std::nullopt;
  std::string code{ascii_lower(primary[0]), ascii_lower(primary[1])};
  return contracts::ui_language_of_code(code);
}

std::vector<std::string> user_locale_name() {
  auto text = recorder::system::read_registry_string(platform::system::Hive::current_user, kInternational, "LocaleName");
  if (!text) return {};
  if (auto tag = normalize_locale_tag(*text)) return {*tag};
  return {};
}

UiLanguage system_ui_language() {
  for (const std::string& tag : user_locale_name()) {
    if (auto language = language_of_tag(tag)) return *language;
  }
  return UiLanguage::en;
}

UiLanguage process_language() {
  return language_settled.load(std::memory_order_acquire) ? settled_language : UiLanguage::en;
}

bool process_language_settled() { return language_settled.load(std::memory_order_acquire); }

UiLanguage settle_process_language(AppLanguage chosen) {
  std::call_once(language_once, [chosen] {
    settled_language = contracts::chosen_ui_language(chosen).value_or(system_ui_language());
    language_settled.store(true, std::memory_order_release);
  });
  return settled_language;
}

LanguageView language_view_of(AppLanguage chosen) {
  LanguageView view;
  view.chosen = chosen;
  view.in_use = process_language();
  view.system = system_ui_language();
  view.next = contracts::chosen_ui_language(chosen).value_or(view.system);
  return view;
}

json::Ordered write_language_view(const LanguageView& view) {
  json::Ordered out = json::Ordered::object();
  out["chosen"] = contracts::name_of(view.chosen);
  out["inUse"] = contracts::code_of(view.in_use);
  out["system"] = contracts::code_of(view.system);
  out["next"] = contracts::code_of(view.next);
  return out;
}

ShellPlugin make_language_plugin(UiLanguage language) {
  return make_language_plugin(language, contracts::running_os_row());
}

ShellPlugin make_language_plugin(UiLanguage language, contracts::OsRow system) {
  std::string code(contracts::code_of(language));
  return {"language",
          {"globalThis.__QUELLMARK_LANGUAGE__ = '" + code + "';globalThis.__QUELLMARK_SYSTEM__ = '" +
           std::string(contracts::name_of(system)) +
           "';if (document.documentElement) document.documentElement.lang = '" + code + "';"}};
}

void register_plugin(platform::shell::Shell& shell, const ShellPlugin& plugin) {
  for (const std::string& script : plugin.init_scripts) shell.add_init_script(script);
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& own) {
  std::vector<std::string> args;
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (i > 0 && own[i] == "--at-login") continue;
    args.push_back(own[i]);
  }
  return args;
}

void restart_process() { restart_process(platform::system::get().command_line()); }

void restart_process(const std::vector<std::string>& own_arguments) {
  auto& shell = platform::shell::get();
  // The claim must be gone before the new process looks for it, or that
  // process hands its launch to this one, which is about to end, and exits.
  shell.single_instance().release();
  auto started = platform::system::get().start_process(restart_arguments(own_arguments));
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return;
  }
  if (!platform::shell::post_main_task([] { platform::shell::get().quit(0); })) shell.quit(0);
}

}  // namespace recorder::words
