#pragma once

// Facts and services of the operating system: the user's folders, locale
// and free disk space. Machine policy, the credential store, service
// discovery and the rest join as their callers arrive.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/result.hpp"

namespace platform::system {

// The program names its per-user and machine settings as the system it was
// first written for stores them: a hive, a key path and a value name.
enum class Hive { current_user, local_machine };
enum class ValueType { sz, expand_sz, multi_sz, dword, qword, binary };

// One stored value: its type and its bytes (texts in UTF-8, possibly with
// a terminating NUL and whatever follows it).
struct StoredValue {
  ValueType type = ValueType::sz;
  std::string bytes;
};

class System {
 public:
  virtual ~System() = default;
  // The per-user data folder of the program named `identifier`
  // ($XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>).
  virtual std::string app_data_folder(const std::string& identifier) const = 0;
  // The per-user settings folder of the program named `identifier`, the
  // one that follows the user from computer to computer
  // ($XDG_CONFIG_HOME/<identifier> when that is absolute, else
  // $HOME/.config/<identifier>); none when neither names a folder.
  virtual std::optional<std::string> roaming_data_folder(const std::string& identifier) const = 0;
  // The user's locale as the system gives it ("de_AT.UTF-8"), empty when unknown.
  virtual std::string user_locale() const = 0;
  // Bytes free for the user on the file system that holds `path`.
  virtual Result<std::uint64_t> free_space(const std::string& path) const = 0;
  // A stored value, read afresh on every call; none when it is not there.
  virtual std::optional<StoredValue> read_value(Hive hive, std::string_view key,
                                                std::string_view name) const = 0;
  // This process's own command line, the program first.
  virtual std::vector<std::string> command_line() const = 0;
  // Starts the program `args[0]` (searched on PATH when it holds no slash)
  // with `args` as its command line, in this process's working folder.
  virtual Status start_process(const std::vector<std::string>& args) const = 0;
  // The computer's name as the system gives it to programs (the host name
  // here); none when it has none. The bytes are passed on unchecked.
  virtual std::optional<std::string> computer_name() const = 0;
};

// The real system of this machine.
class LinuxSystem final : public System {
 public:
  std::string app_data_folder(const std::string& identifier) const override;
  std::optional<std::string> roaming_data_folder(const std::string& identifier) const override;
  std::string user_locale() const override;
  Result<std::uint64_t> free_space(const std::string& path) const override;
  // Answers HKCU `Control Panel\\International` `LocaleName` from the first
  // non-empty of LC_ALL, LC_MESSAGES and LANG, without codeset and modifier
  // (de_AT.UTF-8@euro gives de_AT); C and POSIX give no value.
  std::optional<StoredValue> read_value(Hive hive, std::string_view key,
                                        std::string_view name) const override;
  std::vector<std::string> command_line() const override;
  Status start_process(const std::vector<std::string>& args) const override;
  std::optional<std::string> computer_name() const override;
};

// A system whose facts a test sets.
class MemorySystem final : public System {
 public:
  std::string data_home = "/tmp/quellmark-test-data";
  // None: the system names no roaming settings folder.
  std::optional<std::string> roaming_home = std::string("/tmp/quellmark-test-roaming");
  std::string locale = "en_US.UTF-8";
  std::uint64_t free_bytes = 100ull << 30;
  bool free_space_fails = false;
  std::map<std::tuple<Hive, std::string, std::string>, StoredValue> values;
  std::vector<std::string> arguments;
  bool start_fails = false;
  // Every command line start_process was asked to start.
  mutable std::vector<std::vector<std::string>> started;
  std::optional<std::string> host_name = std::string("test-computer");

  std::string app_data_folder(const std::string& identifier) const override;
  std::optional<std::string> roaming_data_folder(const std::string& identifier) const override;
  std::string user_locale() const override;
  Result<std::uint64_t> free_space(const std::string& path) const override;
  std::optional<StoredValue> read_value(Hive hive, std::string_view key,
                                        std::string_view name) const override;
  std::vector<std::string> command_line() const override;
  Status start_process(const std::vector<std::string>& args) const override;
  std::optional<std::string> computer_name() const override;
};

Status install(std::unique_ptr<System> system);
bool installed();
System& get();
void uninstall_for_tests();

}  // namespace platform::system
