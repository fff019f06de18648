#include "platform/system/system.hpp"

#include <sys/statvfs.h>

#include <cstdlib>

#include "platform/seam.hpp"

namespace platform::system {

namespace {
Seam<System>& seam() {
  static Seam<System> instance("system");
  return instance;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

Status install(std::unique_ptr<System> system) { return seam().install(std::move(system)); }
bool installed() { return seam().installed(); }
System& get() { return *seam().get(); }
void uninstall_for_tests() { seam().uninstall_for_tests(); }

std::string LinuxSystem::app_data_folder(const std::string& identifier) const {
  std::string base = env("XDG_DATA_HOME");
  // The base directory spec says relative values are to be ignored.
  if (base.empty() || base[0] != '/') {
    std::string home = env("HOME");
    base = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
  }
  return base + "/" + identifier;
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

std::string MemorySystem::app_data_folder(const std::string& identifier) const {
  return data_home + "/" + identifier;
}
std::string MemorySystem::user_locale() const { return locale; }
Result<std::uint64_t> MemorySystem::free_space(const std::string& path) const {
  if (free_space_fails) return Error{"the free space of " + path + " could not be read"};
  return free_bytes;
}

}  // namespace platform::system
