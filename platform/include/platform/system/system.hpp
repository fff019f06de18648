#pragma once

// Facts and services of the operating system: the user's folders, locale
// and free disk space. Machine policy, the credential store, service
// discovery and the rest join as their callers arrive.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.hpp"

namespace platform::system {

class System {
 public:
  virtual ~System() = default;
  // The per-user data folder of the program named `identifier`
  // ($XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>).
  virtual std::string app_data_folder(const std::string& identifier) const = 0;
  // The user's locale as the system gives it ("de_AT.UTF-8"), empty when unknown.
  virtual std::string user_locale() const = 0;
  // Bytes free for the user on the file system that holds `path`.
  virtual Result<std::uint64_t> free_space(const std::string& path) const = 0;
};

// The real system of this machine.
class LinuxSystem final : public System {
 public:
  std::string app_data_folder(const std::string& identifier) const override;
  std::string user_locale() const override;
  Result<std::uint64_t> free_space(const std::string& path) const override;
};

// A system whose facts a test sets.
class MemorySystem final : public System {
 public:
  std::string data_home = "/tmp/quellmark-test-data";
  std::string locale = "en_US.UTF-8";
  std::uint64_t free_bytes = 100ull << 30;
  bool free_space_fails = false;

  std::string app_data_folder(const std::string& identifier) const override;
  std::string user_locale() const override;
  Result<std::uint64_t> free_space(const std::string& path) const override;
};

Status install(std::unique_ptr<System> system);
bool installed();
System& get();
void uninstall_for_tests();

}  // namespace platform::system
