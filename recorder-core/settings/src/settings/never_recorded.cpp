#include "recorder/settings/never_recorded.hpp"

#include <algorithm>
#include <array>

#include "cache.hpp"

namespace recorder::settings {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool holds_path_or_package_mark(std::string_view text) { return text.find_first_of("!\\/") != std::string_view::npos; }

std::string_view file_name_of(std::string_view text) {
  std::size_t slash = text.find_last_of("\\/");
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

bool ends_in_exe(std::string_view text) {
  return text.size() >= 4 && same_ignoring_ascii_case(text.substr(text.size() - 4), ".exe");
}

// The program file name a bare name stands for.
std::string_view without_exe(std::string_view bare) {
  return ends_in_exe(bare) ? bare.substr(0, bare.size() - 4) : bare;
}

// Whether a bare name names the program file `name`.
bool names_program_file(std::string_view bare, std::string_view name) {
  return same_ignoring_ascii_case(bare, name) || same_ignoring_ascii_case(without_exe(bare), name);
}

struct DefaultApp {
  std::string_view entry;
  std::array<std::string_view, 3> aliases;
  std::size_t count;
};

// Each entry's program names, then the ids a flatpak ("<id>.desktop") and a
// snap ("<snap>_<app>.desktop") of it carry. KeePass runs under Mono, whose
// process is mono's own: its window's entry and its program's own name are
// what can be matched.
constexpr std::array<DefaultApp, 4> kDefaultApps{{
    {"1password.desktop", {"1password", "", ""}, 1},
    {"bitwarden.desktop", {"bitwarden", "com.bitwarden.desktop.desktop", "bitwarden_bitwarden.desktop"}, 3},
    {"keepass2.desktop", {"keepass2", "KeePass.exe", ""}, 2},
    {"org.keepassxc.KeePassXC.desktop", {"keepassxc", "keepassxc.desktop", "keepassxc_keepassxc.desktop"}, 3},
}};

// Whether `text` (an app key or a window's app id) is what `key` names.
bool key_matches(std::string_view key, std::string_view text) {
  if (same_ignoring_ascii_case(key, text)) return true;
  return is_bare_program_name(key) && names_program_file(key, file_name_of(text));
}

template <class F>
bool over_cached_list(F&& check) {
  bool answer = false;
  detail::read_cached([&](const Preferences& p) { answer = check(p.neverRecord); });
  return answer;
}

}  // namespace

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_bare_program_name(std::string_view text) {
  if (text.empty() || holds_path_or_package_mark(text)) return false;
  return ends_in_exe(text) || text.find('.') == std::string_view::npos;
}

bool is_app_id_entry(std::string_view bundle) {
  return !holds_path_or_package_mark(bundle) && !is_bare_program_name(bundle);
}

std::span<const std::string_view> default_app_aliases(std::string_view bundle) {
  for (const DefaultApp& app : kDefaultApps) {
    if (same_ignoring_ascii_case(app.entry, bundle)) return std::span(app.aliases).first(app.count);
  }
  return {};
}

namespace {

bool same_plain_key(std::string_view a, std::string_view b) {
  if (same_ignoring_ascii_case(a, b)) return true;
  return is_bare_program_name(a) && is_bare_program_name(b) &&
         same_ignoring_ascii_case(without_exe(a), without_exe(b));
}

bool alias_of(std::string_view entry, std::string_view key) {
  for (std::string_view alias : default_app_aliases(entry)) {
    if (same_plain_key(alias, key)) return true;
  }
  return false;
}

}  // namespace

bool same_never_recorded_key(std::string_view a, std::string_view b) {
  return same_plain_key(a, b) || alias_of(a, b) || alias_of(b, a);
}

bool matches_never_recorded_entry(std::span<const NeverApp> entries, std::string_view text) {
  for (const NeverApp& entry : entries) {
    if (key_matches(entry.bundle, text)) return true;
    for (std::string_view alias : default_app_aliases(entry.bundle)) {
      if (same_ignoring_ascii_case(alias, text)) return true;
      if (is_bare_program_name(alias) && same_plain_key(alias, file_name_of(text))) return true;
    }
  }
  return false;
}

void add_never_recorded_app(std::vector<NeverApp>& list, const NeverApp& app) {
  for (NeverApp& entry : list) {
    if (same_never_recorded_key(entry.bundle, app.bundle)) {
      entry.chosen = entry.chosen || app.chosen;
      return;
    }
  }
  list.push_back(app);
}

void remove_never_recorded_app(std::vector<NeverApp>& list, std::string_view bundle) {
  std::erase_if(list, [bundle](const NeverApp& entry) { return same_never_recorded_key(entry.bundle, bundle); });
}

bool never_recorded_list_empty() {
  return over_cached_list([](const std::vector<NeverApp>& list) { return list.empty(); });
}

bool never_recorded_has_app_names() {
  return over_cached_list([](const std::vector<NeverApp>& list) {
    return std::any_of(list.begin(), list.end(), [](const NeverApp& e) { return is_app_id_entry(e.bundle); });
  });
}

bool is_never_recorded_program(std::string_view key) {
  return over_cached_list([key](const std::vector<NeverApp>& list) { return matches_never_recorded_entry(list, key); });
}

bool window_app_never_recorded(const WindowLookup& lookup, std::uint64_t window) {
  if (!never_recorded_has_app_names()) return false;
  auto id = lookup.window_app_id(window);
  return id && is_never_recorded_program(*id);
}

bool foreground_app_never_recorded(const WindowLookup& lookup) {
  auto window = lookup.foreground_window();
  return window && window_app_never_recorded(lookup, *window);
}

bool process_never_recorded(const WindowLookup& lookup, std::uint32_t process) {
  if (never_recorded_list_empty()) return false;
  const auto key = lookup.app_identity_of_process(process);
  return key && is_never_recorded_program(*key);
}

bool click_hits_never_recorded_window(const WindowLookup& lookup, double x, double y,
                                      std::optional<std::uint32_t> process) {
  if (never_recorded_list_empty()) return false;
  // No lock is held from here on while windows and processes are looked up;
  // each check below takes the cache lock by itself.
  std::optional<WindowArea> found;
  for (const WindowArea& area : lookup.list_visible_windows()) {
    if (area.left <= x && x < area.left + area.width && area.top <= y && y < area.top + area.height) {
      found = area;
      break;
    }
  }
  if (process && process_never_recorded(lookup, *process)) return true;
  if (found && found->process && process_never_recorded(lookup, *found->process)) return true;
  return found && window_app_never_recorded(lookup, found->window);
}

}  // namespace recorder::settings
