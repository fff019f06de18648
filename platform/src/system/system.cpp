#include "platform/system/system.hpp"

#include <pwd.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/seam.hpp"
#include "system/login_entry.hpp"

namespace platform::system {

namespace {
// Kept until exit on purpose, like the process runtime: work on its pools
// may still be asking the system when main returns, and must never meet it
// torn down by the exit's static destructors.
Seam<System>& seam() {
  static Seam<System>& instance = *new Seam<System>("system");
  return instance;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The locale's name as the system's own settings would hold it: de_AT for
// de_AT.UTF-8@euro; nothing for the portable C locale.
std::optional<std::string> locale_name_from_environment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = env(name);
    if (v.empty()) continue;
    v = v.substr(0, v.find_first_of(".@"));
    if (v.empty() || v == "C" || v == "POSIX") return std::nullopt;
    return v;
  }
  return std::nullopt;
}
}  // namespace

Status install(std::unique_ptr<System> system) { return seam().install(std::move(system)); }
bool installed() { return seam().installed(); }
System& get() { return *seam().get(); }
void uninstall_for_tests() { seam().uninstall_for_tests(); }

std::string LinuxSystem::app_data_folder(const std::string& identifier) const {
  std::string base = env("XDG_DATA_HOME");
  // The XDG base-directory rules say relative values are to be ignored.
  if (base.empty() || base[0] != '/') {
    std::string home = env("HOME");
    base = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
  }
  return base + "/" + identifier;
}

std::optional<std::string> config_home() {
  std::string base = env("XDG_CONFIG_HOME");
  if (!base.empty() && base[0] == '/') return base;
  std::string home = env("HOME");
  if (home.empty()) return std::nullopt;
  return home + "/.config";
}

std::optional<std::string> LinuxSystem::roaming_data_folder(const std::string& identifier) const {
  auto base = config_home();
  if (!base) return std::nullopt;
  return *base + "/" + identifier;
}

std::string LinuxSystem::user_locale() const {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = env(name);
    if (!v.empty() && v != "C" && v != "POSIX") return v;
  }
  return "";
}

Result<std::uint64_t> LinuxSystem::free_space(const std::string& path) const {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return Error{"the free space of " + path + " could not be read"};
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::optional<StoredValue> LinuxSystem::read_value(Hive hive, std::string_view key,
                                                   std::string_view name) const {
  if (hive == Hive::local_machine) {
    if (key != kPolicyKey) return std::nullopt;
    return read_policy_file_value(policy_file_path(), name);
  }
  if (key == kInternationalKey && name == "LocaleName") {
    if (auto locale = locale_name_from_environment()) return text_value(*locale);
    return std::nullopt;
  }
  // The desktop has one colour scheme for its apps and its own shell,
  // unless its panel keeps a dark mode of its own.
  if (key == kPersonalizeKey && name == "AppsUseLightTheme") return read_theme_value();
  if (key == kPersonalizeKey && name == "SystemUsesLightTheme") return read_panel_theme_value();
  if (key == kRunKey || key == kStartupApprovedKey) return read_login_value(*this, key, name);
  return std::nullopt;
}

std::vector<std::string> LinuxSystem::command_line() const {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::optional<std::string> LinuxSystem::program_path() const {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(n));
  // A program file replaced while it runs (an update) is named as deleted;
  // the path is still where the program lives.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

Status LinuxSystem::start_process(const std::vector<std::string>& args) const {
  if (args.empty()) return Error{"no program to start"};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error{"the program " + args[0] + " could not be started: " + std::strerror(rc)};
  return done();
}

std::optional<std::string> LinuxSystem::computer_name() const {
  // Host names are limited to 64 bytes on Linux; the room to spare keeps
  // the terminating byte in the buffer whatever the limit.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

std::optional<std::string> LinuxSystem::profile_folder() const {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::string MemorySystem::app_data_folder(const std::string& identifier) const {
  if (data_home.empty()) return {};
  return data_home + "/" + identifier;
}
std::optional<std::string> MemorySystem::roaming_data_folder(const std::string& identifier) const {
  if (!roaming_home) return std::nullopt;
  return *roaming_home + "/" + identifier;
}

std::string MemorySystem::user_locale() const { return locale; }
Result<std::uint64_t> MemorySystem::free_space(const std::string& path) const {
  if (free_space_fails) return Error{"the free space of " + path + " could not be read"};
  return free_bytes;
}

std::optional<StoredValue> MemorySystem::read_value(Hive hive, std::string_view key,
                                                    std::string_view name) const {
  std::tuple<Hive, std::string, std::string> at{hive, std::string(key), std::string(name)};
  if (unreadable.count(at)) return std::nullopt;
  auto it = values.find(at);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

struct MemorySystem::Watches {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::pair<Hive, std::string>, std::uint64_t> touches;
  bool refused = false;
  bool broken = false;
  int begun = 0;
};

std::shared_ptr<MemorySystem::Watches> MemorySystem::make_watches() { return std::make_shared<Watches>(); }

namespace {
class MemoryKeyWatch final : public KeyWatch {
 public:
  MemoryKeyWatch(std::shared_ptr<MemorySystem::Watches> watches, std::pair<Hive, std::string> key, std::uint64_t seen)
      : watches_(std::move(watches)), key_(std::move(key)), seen_(seen) {}
  Status wait() override;

 private:
  std::shared_ptr<MemorySystem::Watches> watches_;
  std::pair<Hive, std::string> key_;
  std::uint64_t seen_;
};
}  // namespace

Status MemoryKeyWatch::wait() {
  std::unique_lock lock(watches_->mutex);
  ++watches_->begun;
  watches_->changed.wait(lock, [&] { return watches_->broken || watches_->touches[key_] != seen_; });
  if (watches_->broken) return Error{"the watch on " + key_.second + " broke"};
  seen_ = watches_->touches[key_];
  return done();
}

Result<std::unique_ptr<KeyWatch>> MemorySystem::watch_key(Hive hive, std::string_view key) {
  std::lock_guard lock(watches_->mutex);
  if (watches_->refused) return Error{"the key " + std::string(key) + " cannot be watched"};
  std::pair<Hive, std::string> at{hive, std::string(key)};
  return std::unique_ptr<KeyWatch>(std::make_unique<MemoryKeyWatch>(watches_, at, watches_->touches[at]));
}

void MemorySystem::touch_key(std::string_view key, Hive hive) {
  {
    std::lock_guard lock(watches_->mutex);
    ++watches_->touches[{hive, std::string(key)}];
  }
  watches_->changed.notify_all();
}

void MemorySystem::refuse_key_watches(bool refuse) {
  std::lock_guard lock(watches_->mutex);
  watches_->refused = refuse;
}

void MemorySystem::break_key_watches() {
  {
    std::lock_guard lock(watches_->mutex);
    watches_->broken = true;
  }
  watches_->changed.notify_all();
}

int MemorySystem::key_waits_begun() const {
  std::lock_guard lock(watches_->mutex);
  return watches_->begun;
}

Status MemorySystem::write_value(Hive hive, std::string_view key, std::string_view name,
                                 const StoredValue& value) {
  if (write_fails) return Error{"the value " + std::string(name) + " could not be written"};
  values[{hive, std::string(key), std::string(name)}] = value;
  return done();
}

Status MemorySystem::add_login_entry(const LoginEntry& entry) {
  if (write_fails) return Error{"the start-at-login entry could not be written"};
  values[{Hive::current_user, std::string(kRunKey), entry.identifier}] =
      text_value(desktop_exec_line(entry.command));
  values[{Hive::current_user, std::string(kStartupApprovedKey), entry.identifier}] =
      StoredValue{ValueType::binary, std::string("\x02") + std::string(11, '\0')};
  return done();
}

Status MemorySystem::remove_login_entry(const std::string& identifier) {
  if (write_fails) return Error{"the start-at-login entry could not be removed"};
  values.erase({Hive::current_user, std::string(kRunKey), identifier});
  values.erase({Hive::current_user, std::string(kStartupApprovedKey), identifier});
  return done();
}

std::vector<std::string> MemorySystem::command_line() const { return arguments; }
std::optional<std::string> MemorySystem::program_path() const { return program; }

Status MemorySystem::start_process(const std::vector<std::string>& args) const {
  if (start_fails) return Error{"the program could not be started"};
  started.push_back(args);
  return done();
}

std::optional<std::string> MemorySystem::computer_name() const { return host_name; }
std::optional<std::string> MemorySystem::profile_folder() const { return profile; }

}  // namespace platform::system
