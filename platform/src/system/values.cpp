// The stored form of values, and the XDG autostart entry that stands for
// the start-at-login values on this system.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/system/color_scheme.hpp"
#include "platform/system/files.hpp"
#include "platform/system/system.hpp"
#include "system/login_entry.hpp"

namespace platform::system {

namespace {

void append_utf16(std::string& out, char32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>((unit >> 8) & 0xFF);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next code point of UTF-8 text; an invalid sequence gives U+FFFD and
// moves on by one byte.
char32_t next_utf8(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  std::size_t extra = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 0;
  char32_t c = b & (0x3F >> extra);
  bool valid = extra > 0 && i + extra < text.size();
  for (std::size_t k = 1; valid && k <= extra; ++k) {
    if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) valid = false;
    else c = (c << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (!valid || c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += extra + 1;
  return c;
}

// The entry file's escapes of a string value: \s \n \t \r \\.
std::string unescape_entry_value(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    char next = raw[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += next; break;
    }
  }
  return out;
}

std::string escape_entry_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == ' ' && i == 0) out += "\\s";
    else out += c;
  }
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool is_group_header(std::string_view bare) { return !bare.empty() && bare.front() == '['; }

// The key of a `key=value` line (blanks around the = are ignored), empty
// for headers, comments and other lines.
std::string_view key_of(std::string_view bare) {
  if (bare.empty() || bare.front() == '#' || is_group_header(bare)) return {};
  auto eq = bare.find('=');
  return eq == std::string_view::npos ? std::string_view() : trim_blanks(bare.substr(0, eq));
}

// A key's value in the [Desktop Entry] group, its escapes undone.
std::optional<std::string> main_value(std::string_view text, std::string_view key) {
  bool main_group = false;
  for (std::string_view line : split_lines(text)) {
    std::string_view bare = trim_blanks(line);
    if (is_group_header(bare)) {
      main_group = bare == "[Desktop Entry]";
    } else if (main_group && key_of(bare) == key) {
      return unescape_entry_value(trim_blanks(bare.substr(bare.find('=') + 1)));
    }
  }
  return std::nullopt;
}

// The entry with its Exec line replaced by `exec_line` (added at the end of
// the [Desktop Entry] group when it had none); none without that group.
std::optional<std::string> with_exec_line(std::string_view text, const std::string& exec_line) {
  std::string out;
  bool main_group = false;
  bool seen_main = false;
  bool written = false;
  for (std::string_view line : split_lines(text)) {
    std::string_view bare = trim_blanks(line);
    if (is_group_header(bare)) {
      if (main_group && !written) {
        out += exec_line + "\n";
        written = true;
      }
      main_group = bare == "[Desktop Entry]" && !seen_main;
      seen_main = seen_main || main_group;
    } else if (main_group && key_of(bare) == "Exec") {
      if (!written) out += exec_line + "\n";
      written = true;
      continue;
    }
    out += line;
    out += '\n';
  }
  if (main_group && !written) {
    out += exec_line + "\n";
    written = true;
  }
  if (!written) return std::nullopt;
  return out;
}

std::string entry_error(const std::string& what, std::error_code error) {
  return "the start-at-login entry could not be " + what + ": " + error.message();
}

// Written under a temporary name, flushed and moved over the old file, so a
// half-written entry is never read at the next login.
Status write_entry_file(const std::string& path, const std::string& text) {
  Files& files = platform::system::files();
  std::string folder = path.substr(0, path.rfind('/'));
  if (auto error = files.create_folders(folder)) return Error{entry_error("written", error)};
  std::string partial = path + ".partial";
  std::error_code error;
  int fd = files.open(partial, O_WRONLY | O_CREAT | O_TRUNC, error);
  if (fd < 0) return Error{entry_error("written", error)};
  error = files.write_all(fd, text);
  if (!error) error = files.flush(fd);
  if (auto closed = files.close(fd); !error) error = closed;
  if (!error) error = files.rename(partial, path);
  if (error) {
    files.remove(partial);
    return Error{entry_error("written", error)};
  }
  files.flush_folder(folder);
  return done();
}

}  // namespace

StoredValue text_value(std::string_view utf8, ValueType type) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = next_utf8(utf8, i);
    if (c >= 0x10000) {
      append_utf16(bytes, 0xD800 + ((c - 0x10000) >> 10));
      append_utf16(bytes, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      append_utf16(bytes, c);
    }
  }
  append_utf16(bytes, 0);
  return StoredValue{type, std::move(bytes)};
}

StoredValue dword_value(std::uint32_t number) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((number >> (8 * i)) & 0xFF);
  return StoredValue{ValueType::dword, std::move(bytes)};
}

std::string text_of_utf16(std::string_view bytes) {
  std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t k) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  while (units > 0 && unit(units - 1) == 0) --units;
  std::string out;
  for (std::size_t k = 0; k < units; ++k) {
    char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

bool startup_switch_on(std::string_view approved) {
  if (approved.size() < 8) return true;
  return std::all_of(approved.end() - 8, approved.end(), [](char b) { return b == 0; });
}

std::string desktop_exec_quote(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A lone % would start one of the launcher's field codes.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string desktop_exec_line(const std::vector<std::string>& command) {
  std::string line;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const std::string& arg = command[i];
    bool plain = i > 0 && !arg.empty() &&
                 arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string::npos;
    if (i > 0) line += ' ';
    line += plain ? arg : desktop_exec_quote(arg);
  }
  return line;
}

std::optional<std::string> LinuxSystem::login_entry_path(const std::string& identifier) const {
  auto home = config_home();
  if (!home || identifier.empty() || identifier.find('/') != std::string::npos) return std::nullopt;
  return *home + "/autostart/" + identifier + ".desktop";
}

std::optional<StoredValue> read_login_value(const LinuxSystem& system, std::string_view key,
                                            std::string_view name) {
  auto path = system.login_entry_path(std::string(name));
  if (!path) return std::nullopt;
  std::string text;
  if (files().read_file(*path, text)) return std::nullopt;
  if (key == kRunKey) return text_value(main_value(text, "Exec").value_or(""));
  bool off = main_value(text, "Hidden") == "true" || main_value(text, "X-GNOME-Autostart-enabled") == "false";
  std::string bytes(12, '\0');
  if (!off) {
    bytes[0] = 2;
    return StoredValue{ValueType::binary, bytes};
  }
  // When the switch was turned off, as a file time (100 ns since 1601).
  bytes[0] = 3;
  struct stat st {};
  std::uint64_t when = 1;
  if (::stat(path->c_str(), &st) == 0 && st.st_mtime > 0) {
    when = (static_cast<std::uint64_t>(st.st_mtime) + 11644473600ull) * 10000000ull;
  }
  for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<char>((when >> (8 * i)) & 0xFF);
  return StoredValue{ValueType::binary, bytes};
}

std::optional<StoredValue> read_theme_value() {
  auto scheme = read_color_scheme();
  if (!scheme) return std::nullopt;
  return dword_value(*scheme == ColorScheme::prefer_dark ? 0 : 1);
}

std::optional<StoredValue> read_panel_theme_value() {
  // The tray's icon sits on the panel: its own dark mode, where it has one,
  // decides over the apps' colour scheme.
  if (auto dark = read_panel_dark()) return dword_value(*dark ? 0 : 1);
  return read_theme_value();
}

Status LinuxSystem::write_value(Hive hive, std::string_view key, std::string_view name,
                                const StoredValue& value) {
  if (hive != Hive::current_user || key != kRunKey) {
    return Error{"this system keeps no value " + std::string(name) + " under " + std::string(key)};
  }
  if (value.type != ValueType::sz && value.type != ValueType::expand_sz) {
    return Error{"a start-at-login command line is a text"};
  }
  auto path = login_entry_path(std::string(name));
  if (!path) return Error{"there is no folder for start-at-login entries"};
  std::string old;
  // An entry removed meanwhile stays removed: writing it anew would turn
  // start at login back on behind the user's back.
  if (auto error = files().read_file(*path, old)) return Error{entry_error("read", error)};
  std::string exec = text_of_utf16(value.bytes);
  exec = exec.substr(0, exec.find('\0'));
  auto text = with_exec_line(old, "Exec=" + escape_entry_value(exec));
  if (!text) return Error{"the start-at-login entry has no [Desktop Entry] group"};
  return write_entry_file(*path, *text);
}

Status LinuxSystem::add_login_entry(const LoginEntry& entry) {
  auto path = login_entry_path(entry.identifier);
  if (!path) return Error{"there is no folder for start-at-login entries"};
  std::string name = entry.name;
  for (char& c : name) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::string text = "[Desktop Entry]\nType=Application\nName=" + escape_entry_value(name) +
                     "\nExec=" + escape_entry_value(desktop_exec_line(entry.command)) +
                     "\nX-GNOME-Autostart-enabled=true\n";
  return write_entry_file(*path, text);
}

Status LinuxSystem::remove_login_entry(const std::string& identifier) {
  auto path = login_entry_path(identifier);
  if (!path) return done();
  if (auto error = files().remove(*path); error && error != std::errc::no_such_file_or_directory) {
    return Error{entry_error("removed", error)};
  }
  return done();
}

}  // namespace platform::system
