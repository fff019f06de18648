#include "recorder/settings/preferences.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "contracts/os_words.hpp"
#include "json/input.hpp"
#include "json/print.hpp"
#include "json/read.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/storage/atomic.hpp"

namespace recorder::settings {

namespace {

using tables::UnblurredSet;

constexpr std::string_view kFileName = "preferences.json";
constexpr std::size_t kFieldCount = 12;

// The lenient reader's verdict: read, or the whole record is the defaults.
using Read = bool;

// Any value; true only for exactly `true`.
Read read_only_true(json::Input& in, bool& out) {
  auto value = json::read_any(in);
  if (!value) return false;
  out = value->is_boolean() && value->get<bool>();
  return true;
}

// Any value; false only for exactly `false`.
Read read_only_false(json::Input& in, bool& out) {
  auto value = json::read_any(in);
  if (!value) return false;
  out = !(value->is_boolean() && !value->get<bool>());
  return true;
}

// Any well-formed value. An array of kind names sets the bits of the kinds
// that have a switch; anything else, or an element that is no kind, leaves
// every kind blurred and the other fields standing.
Read read_unblurred(json::Input& in, UnblurredSet& out) {
  auto value = json::read_any(in);
  if (!value) return false;
  out = 0;
  if (!value->is_array()) return true;
  std::vector<records::MarkKind> kinds;
  for (const json::Value& element : *value) {
    auto kind = json::read_tree(element, records::read_mark_kind);
    if (!kind) return true;
    kinds.push_back(*kind);
  }
  out = tables::unblurred_set_of_kinds(kinds);
  return true;
}

template <auto Reader, class T>
Read read_strict(json::Input& in, T& out) {
  auto value = Reader(in);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

// One field by its position in declared order.
Read read_field(json::Input& in, std::size_t index, Preferences& p) {
  switch (index) {
    case 0: return read_strict<json::read_list<read_never_app>>(in, p.neverRecord);
    case 1: return read_strict<json::read_string>(in, p.recordKeys);
    case 2: return read_strict<json::read_string>(in, p.pauseKeys);
    case 3: return read_strict<json::read_bool>(in, p.railShown);
    case 4: return read_strict<json::read_bool>(in, p.shortcutSteps);
    case 5: return read_unblurred(in, p.unblurred);
    case 6: return read_only_true(in, p.dataMasking);
    case 7: return read_only_true(in, p.fullResolution);
    case 8: return read_only_false(in, p.reportsOff);
    case 9: return read_only_false(in, p.updatesOff);
    case 10: return read_strict<read_app_language>(in, p.language);
    case 11: return read_strict<read_appearance>(in, p.appearance);
  }
  return false;
}

constexpr std::string_view kKeys[kFieldCount] = {
    "neverRecord", "recordKeys",     "pauseKeys",  "railShown",  "shortcutSteps", "unblurred",
    "dataMasking", "fullResolution", "reportsOff", "updatesOff", "language",      "appearance"};

Read read_object_form(json::TextInput& in, Preferences& p) {
  if (!in.begin_object()) return false;
  bool seen[kFieldCount] = {};
  for (;;) {
    auto key = in.next_key();
    if (!key) return false;
    if (!*key) return true;
    std::size_t index = kFieldCount;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (kKeys[i] == **key) index = i;
    }
    if (index == kFieldCount) {
      // A key of no field is skipped, given once or many times, but its
      // value must still be JSON.
      if (!in.skip()) return false;
      continue;
    }
    if (seen[index]) return false;
    seen[index] = true;
    if (!read_field(in, index, p)) return false;
  }
}

Read read_array_form(json::TextInput& in, Preferences& p) {
  if (!in.begin_array()) return false;
  for (std::size_t index = 0;; ++index) {
    auto more = in.next_element();
    if (!more) return false;
    if (!*more) return true;
    if (index == kFieldCount) return false;
    if (!read_field(in, index, p)) return false;
  }
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\n\r") == std::string_view::npos; }

// The file's bytes; none when it cannot be read whole (missing, no access,
// a folder).
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

WriteFailure io_error(std::string what, const std::filesystem::path& path, int error) {
  return {what + " " + path.string() + ": " + std::strerror(error), error == ENOSPC || error == EDQUOT};
}

}  // namespace

std::vector<NeverApp> default_never_recorded_apps() {
  // The password managers by their desktop entries, which give the list
  // their names and icons; the program files and package ids they also run
  // under are matched through `default_app_aliases`.
  return {{"1password.desktop", "1Password", false},
          {"bitwarden.desktop", "Bitwarden", false},
          {"keepass2.desktop", "KeePass", false},
          {"org.keepassxc.KeePassXC.desktop", "KeePassXC", false}};
}

Preferences default_preferences() {
  Preferences p;
  p.neverRecord = default_never_recorded_apps();
  const auto& words = ::contracts::os_words();
  p.recordKeys = words.recordShortcut;
  p.pauseKeys = words.pauseShortcut;
  return p;
}

std::optional<std::filesystem::path> preferences_path(std::string_view identifier) {
  if (!platform::system::installed()) return std::nullopt;
  auto folder = platform::system::get().roaming_data_folder(std::string(identifier));
  if (!folder) return std::nullopt;
  return std::filesystem::path(*folder) / kFileName;
}

std::optional<Preferences> parse_preferences(std::string_view text) {
  Preferences p = default_preferences();
  json::TextInput in(text);
  Read read = false;
  switch (in.peek()) {
    case json::Kind::object: read = read_object_form(in, p); break;
    case json::Kind::array: read = read_array_form(in, p); break;
    default: break;
  }
  if (!read || !in.finish()) return std::nullopt;
  return p;
}

PreferencesRead read_preferences_found(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text || blank(*text)) return {default_preferences(), false};
  if (auto record = parse_preferences(*text)) return {std::move(*record), false};
  return {default_preferences(), true};
}

Preferences read_preferences_at(const std::filesystem::path& path) { return read_preferences_found(path).record; }

std::string preferences_text(const Preferences& p) {
  json::Ordered out = json::Ordered::object();
  json::Ordered apps = json::Ordered::array();
  for (const NeverApp& app : p.neverRecord) apps.push_back(build_json(app));
  out["neverRecord"] = std::move(apps);
  out["recordKeys"] = p.recordKeys;
  out["pauseKeys"] = p.pauseKeys;
  out["railShown"] = p.railShown;
  out["shortcutSteps"] = p.shortcutSteps;
  json::Ordered kinds = json::Ordered::array();
  for (records::MarkKind kind : tables::unblurred_kinds_of_set(p.unblurred)) kinds.push_back(records::name_of(kind));
  out["unblurred"] = std::move(kinds);
  if (p.dataMasking) out["dataMasking"] = true;
  if (p.fullResolution) out["fullResolution"] = true;
  if (p.reportsOff) out["reportsOff"] = true;
  if (p.updatesOff) out["updatesOff"] = true;
  if (p.language != AppLanguage::system) out["language"] = name_of(p.language);
  if (p.appearance != Appearance::system) out["appearance"] = name_of(p.appearance);
  return json::indented_text(out);
}

WriteStatus write_preferences(const std::filesystem::path& path, const Preferences& record) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return io_error("could not create", path.parent_path(), ec.value());
  }
  std::filesystem::path temporary = path;
  temporary += ".partial";
  // The storage's atomic path: flushed before the rename, the folder after it.
  if (auto error = storage::write_file_through(temporary, path, preferences_text(record), false))
    return io_error("could not write", path, error.value());
  // The file is in place already; a folder that cannot be flushed only
  // weakens what survives a power cut.
  (void)storage::flush_folder(path.parent_path());
  return platform::Done{};
}

bool load_preferences(std::string_view identifier) {
  const bool by_default = !default_preferences().reportsOff;
  auto path = preferences_path(identifier);
  if (!path) return by_default;
  auto text = read_whole_file(*path);
  if (!text) {
    // A file that is there but cannot be read may hold `reportsOff`:
    // reports stay off rather than go out against the user's choice.
    std::error_code ec;
    const auto type = std::filesystem::status(*path, ec).type();
    return type == std::filesystem::file_type::not_found ? by_default : false;
  }
  if (blank(*text)) return by_default;
  auto record = parse_preferences(*text);
  return record ? !record->reportsOff : false;
}

AppLanguage read_language_preference(std::string_view identifier) {
  auto path = preferences_path(identifier);
  return path ? read_preferences_at(*path).language : AppLanguage::system;
}

}  // namespace recorder::settings
