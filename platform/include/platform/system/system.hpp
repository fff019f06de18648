#pragma once

// Facts and services of the operating system: the user's folders, locale,
// free disk space and the credential store. Machine policy, service
// discovery and the rest join as their callers arrive.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "platform/system/discovery.hpp"

namespace platform::system {

// The program names its per-user and machine settings as the system it was
// first written for stores them: a hive, a key path and a value name.
enum class Hive { current_user, local_machine };
enum class ValueType { sz, expand_sz, multi_sz, dword, qword, binary };

// One stored value: its type and its bytes as the registry keeps them:
// texts in UTF-16 (little-endian) with their terminating NUL, numbers
// little-endian.
struct StoredValue {
  ValueType type = ValueType::sz;
  std::string bytes;
};

// The keys the program reads and writes.
inline constexpr std::string_view kInternationalKey = "Control Panel\\International";
inline constexpr std::string_view kPersonalizeKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kStartupApprovedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// A text value of `utf8` in the stored form, its NUL added.
StoredValue text_value(std::string_view utf8, ValueType type = ValueType::sz);
StoredValue dword_value(std::uint32_t number);
// UTF-16 bytes as UTF-8: an odd trailing byte is dropped, an invalid
// sequence becomes U+FFFD, and trailing NULs are dropped (inner ones stay).
std::string text_of_utf16(std::string_view bytes);
// Whether a `StartupApproved\\Run` value leaves its entry switched on: a
// value shorter than 8 bytes does, else its last 8 bytes must all be zero.
bool startup_switch_on(std::string_view approved);

// One argument of a desktop entry's Exec line in double quotes, with the
// characters reserved inside them (", `, $, \) escaped and % doubled. This
// is the line's own form, before the entry file escapes its backslashes.
std::string desktop_exec_quote(std::string_view argument);
// A whole Exec line: the program always quoted, each argument only when it
// holds a blank or a reserved character.
std::string desktop_exec_line(const std::vector<std::string>& command);

// The program's start-at-login entry. Read back through read_value: `Run`
// `<identifier>` holds its command line, `StartupApproved\Run` its switch.
struct LoginEntry {
  std::string identifier;            // names the entry
  std::string name;                  // shown in the desktop's start-up list
  std::vector<std::string> command;  // the program first
};

// A watch on one key: `wait` blocks until a value under the key changed
// since the watch was made or the last wait returned. A wait fails when the
// watch broke; it will not recover then.
class KeyWatch {
 public:
  virtual ~KeyWatch() = default;
  virtual Status wait() = 0;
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
  // Stores a value. Only the command line of an existing start-at-login
  // entry (`Run` `<identifier>`, a text) can be written on this system.
  virtual Status write_value(Hive hive, std::string_view key, std::string_view name,
                             const StoredValue& value) = 0;
  // Watches the values of one key (not its sub-keys) for changes; an error
  // when the key cannot be watched.
  virtual Result<std::unique_ptr<KeyWatch>> watch_key(Hive hive, std::string_view key) = 0;
  // Creates or replaces the start-at-login entry, switched on.
  virtual Status add_login_entry(const LoginEntry& entry) = 0;
  // Removes it; an entry that is not there is no failure.
  virtual Status remove_login_entry(const std::string& identifier) = 0;
  // This process's own command line, the program first.
  virtual std::vector<std::string> command_line() const = 0;
  // The full path of the running program's file; none when it cannot be had.
  virtual std::optional<std::string> program_path() const = 0;
  // Starts the program `args[0]` (searched on PATH when it holds no slash)
  // with `args` as its command line, in this process's working folder.
  virtual Status start_process(const std::vector<std::string>& args) const = 0;
  // The computer's name as the system gives it to programs (the host name
  // here); none when it has none. The bytes are passed on unchecked.
  virtual std::optional<std::string> computer_name() const = 0;
  // The user's own folder; none when it cannot be had.
  virtual std::optional<std::string> profile_folder() const = 0;
  // The folder that lists the installed apps and the folder of programs
  // installed by hand; a folder that is not there is the failure.
  virtual Result<std::string> installed_apps_folder() const = 0;
  virtual Result<std::string> program_files_folder() const = 0;
  // The credential store: one secret text per entry of a service (the
  // program's identifier). Its calls may wait on the desktop's unlock
  // prompt for as long as the user takes, so they never run on the main
  // thread. A read answers the text, none when there is no such entry, or
  // an error; a write creates or replaces; deleting a missing entry is no
  // failure.
  virtual Result<std::optional<std::string>> read_secret(const std::string& service, const std::string& entry) = 0;
  virtual Status write_secret(const std::string& service, const std::string& entry, const std::string& secret) = 0;
  virtual Status delete_secret(const std::string& service, const std::string& entry) = 0;
  // Service discovery on the local network and the network facts the
  // search for library servers needs (discovery.hpp).
  // Starts a browse for `type` (such as "_quellmark-lib._tcp.local");
  // answers at once whether it is under way.
  virtual Result<std::unique_ptr<ServiceBrowse>> browse_services(const std::string& type,
                                                                 BrowseCallback on_records) = 0;
  // The A or the AAAA addresses of a host name, names under "local"
  // included, in answer order.
  virtual Result<std::vector<IpAddress>> query_host(const std::string& name, IpFamily family) = 0;
  // Every IPv4 address of the computer's interfaces with its netmask,
  // those of 127.0.0.0/8 left out.
  virtual Result<std::vector<Ipv4Network>> ipv4_networks() const = 0;
  // The local IPv4 address the system would send from to reach the
  // internet; none when there is no such route.
  virtual std::optional<IpAddress> default_route_ipv4() const = 0;
  // Per address, in order: whether a TCP connection to it and `port` was
  // made within `limit`. A connection is closed at once; nothing is sent.
  virtual std::vector<bool> probe_tcp(const std::vector<IpAddress>& addresses, std::uint16_t port,
                                      std::chrono::milliseconds limit) = 0;
};

// The real system of this machine.
class LinuxSystem final : public System {
 public:
  std::string app_data_folder(const std::string& identifier) const override;
  std::optional<std::string> roaming_data_folder(const std::string& identifier) const override;
  std::string user_locale() const override;
  Result<std::uint64_t> free_space(const std::string& path) const override;
  // Answers, from the desktop's own settings:
  // - HKCU `Control Panel\\International` `LocaleName` from the first
  //   non-empty of LC_ALL, LC_MESSAGES and LANG, without codeset and
  //   modifier (de_AT.UTF-8@euro gives de_AT); C and POSIX give no value;
  // - HKCU `Themes\\Personalize` `AppsUseLightTheme` and
  //   `SystemUsesLightTheme`, both from the desktop's one colour scheme:
  //   0 for dark, 1 otherwise, none without a source;
  // - HKCU `Run` `<identifier>`: while the XDG autostart entry
  //   <config home>/autostart/<identifier>.desktop exists, its Exec line
  //   with the entry file's escapes undone;
  // - HKCU `StartupApproved\\Run` `<identifier>`: 12 bytes for the same
  //   entry, 2 and eleven zeros while it is on, 3, three zeros and the
  //   file's time once the desktop switched it off (Hidden=true or
  //   X-GNOME-Autostart-enabled=false).
  // The Windows version values have no source here. HKLM `kPolicyKey`
  // answers from the policy file (read_policy_file_value).
  std::optional<StoredValue> read_value(Hive hive, std::string_view key,
                                        std::string_view name) const override;
  // Replaces the Exec line of the entry in one step (a new file moved over
  // the old one); fails when there is no entry.
  Status write_value(Hive hive, std::string_view key, std::string_view name,
                     const StoredValue& value) override;
  // Only HKCU `Themes\\Personalize` can be watched: a wait wakes when the
  // desktop reports a new colour scheme, on a main context of the watch's
  // own that `wait` runs. Any other key, or a desktop with no colour
  // scheme to watch, is refused; a wait fails once no source is left.
  Result<std::unique_ptr<KeyWatch>> watch_key(Hive hive, std::string_view key) override;
  Status add_login_entry(const LoginEntry& entry) override;
  Status remove_login_entry(const std::string& identifier) override;
  // Where the entry named `identifier` lives, worked out on each call from
  // $XDG_CONFIG_HOME (absolute) or $HOME/.config; none without either.
  std::optional<std::string> login_entry_path(const std::string& identifier) const;
  std::vector<std::string> command_line() const override;
  // /proc/self/exe resolved.
  std::optional<std::string> program_path() const override;
  Status start_process(const std::vector<std::string>& args) const override;
  std::optional<std::string> computer_name() const override;
  // $HOME, else the password entry's folder.
  std::optional<std::string> profile_folder() const override;
  // `applications` in the first folder of $XDG_DATA_DIRS (unset or empty:
  // /usr/local/share:/usr/share) that holds one.
  Result<std::string> installed_apps_folder() const override;
  // /opt.
  Result<std::string> program_files_folder() const override;
  // The freedesktop secret service, through libsecret: items of the schema
  // "io.quellmark.vorsel.Credential" with the attributes `service` and
  // `entry`, new ones in the default collection. Without a secret service
  // every call fails.
  Result<std::optional<std::string>> read_secret(const std::string& service, const std::string& entry) override;
  Status write_secret(const std::string& service, const std::string& entry, const std::string& secret) override;
  Status delete_secret(const std::string& service, const std::string& entry) override;
  // Avahi: a threaded poll and a client of the Avahi daemon per browse; no
  // daemon, no browse. `type` is the service type and its domain in one
  // ("_quellmark-lib._tcp.local").
  Result<std::unique_ptr<ServiceBrowse>> browse_services(const std::string& type,
                                                         BrowseCallback on_records) override;
  // Names under "local" through Avahi, others through the system's
  // resolver; each gives up after 1 s.
  Result<std::vector<IpAddress>> query_host(const std::string& name, IpFamily family) override;
  Result<std::vector<Ipv4Network>> ipv4_networks() const override;
  // The source address of a UDP socket connected to 192.0.2.1 port 9 (no
  // datagram is sent).
  std::optional<IpAddress> default_route_ipv4() const override;
  // Non-blocking connects, all at once, and one wait.
  std::vector<bool> probe_tcp(const std::vector<IpAddress>& addresses, std::uint16_t port,
                              std::chrono::milliseconds limit) override;
};

// A system whose facts a test sets.
class MemorySystem final : public System {
 public:
  // Empty: the system names no data folder.
  std::string data_home = "/tmp/quellmark-test-data";
  // None: the system names no roaming settings folder.
  std::optional<std::string> roaming_home = std::string("/tmp/quellmark-test-roaming");
  std::string locale = "en_US.UTF-8";
  std::uint64_t free_bytes = 100ull << 30;
  bool free_space_fails = false;
  std::map<std::tuple<Hive, std::string, std::string>, StoredValue> values;
  // Reads of these fail (and so answer none) even when the value is there.
  std::set<std::tuple<Hive, std::string, std::string>> unreadable;
  bool write_fails = false;
  std::optional<std::string> program = std::string("/usr/bin/quellmark-vorsel");
  std::vector<std::string> arguments;
  bool start_fails = false;
  // Every command line start_process was asked to start.
  mutable std::vector<std::vector<std::string>> started;
  std::optional<std::string> host_name = std::string("test-computer");
  std::optional<std::string> profile = std::string("/tmp/quellmark-test-profile");

  std::string app_data_folder(const std::string& identifier) const override;
  std::optional<std::string> roaming_data_folder(const std::string& identifier) const override;
  std::string user_locale() const override;
  Result<std::uint64_t> free_space(const std::string& path) const override;
  std::optional<StoredValue> read_value(Hive hive, std::string_view key,
                                        std::string_view name) const override;
  Status write_value(Hive hive, std::string_view key, std::string_view name,
                     const StoredValue& value) override;
  // Any key can be watched; its watches wake on `touch_key`.
  Result<std::unique_ptr<KeyWatch>> watch_key(Hive hive, std::string_view key) override;
  // Tells the key's watches that a value under it changed (change `values`
  // first).
  void touch_key(std::string_view key, Hive hive = Hive::current_user);
  // Later watches are refused.
  void refuse_key_watches(bool refuse);
  // Every wait, under way or later, fails.
  void break_key_watches();
  // Waits begun so far, so a test knows when its watcher listens again.
  int key_waits_begun() const;
  // Sets `Run` to the entry's Exec line and `StartupApproved\\Run` to on.
  Status add_login_entry(const LoginEntry& entry) override;
  Status remove_login_entry(const std::string& identifier) override;
  std::vector<std::string> command_line() const override;
  std::optional<std::string> program_path() const override;
  Status start_process(const std::vector<std::string>& args) const override;
  std::optional<std::string> computer_name() const override;
  std::optional<std::string> profile_folder() const override;
  // None: the folder is missing.
  std::optional<std::string> apps_folder = std::string("/usr/share/applications");
  std::optional<std::string> programs_folder = std::string("/opt");
  Result<std::string> installed_apps_folder() const override;
  Result<std::string> program_files_folder() const override;
  // The credential store as a map of (service, entry) to secret. Safe to
  // call from several threads; set the failures before the calls begin.
  Result<std::optional<std::string>> read_secret(const std::string& service, const std::string& entry) override;
  Status write_secret(const std::string& service, const std::string& entry, const std::string& secret) override;
  Status delete_secret(const std::string& service, const std::string& entry) override;
  // The stored secrets, read under the store's lock.
  std::map<std::pair<std::string, std::string>, std::string> secrets() const;
  // Every call fails.
  bool secrets_fail = false;
  // Reads, writes or deletes of these entries (any service) fail.
  std::set<std::string> unreadable_secrets;
  std::set<std::string> unwritable_secrets;
  std::set<std::string> undeletable_secrets;
  // Service discovery and the network, as `discovery` scripts them.
  ScriptedDiscovery discovery;
  Result<std::unique_ptr<ServiceBrowse>> browse_services(const std::string& type,
                                                         BrowseCallback on_records) override;
  Result<std::vector<IpAddress>> query_host(const std::string& name, IpFamily family) override;
  Result<std::vector<Ipv4Network>> ipv4_networks() const override;
  std::optional<IpAddress> default_route_ipv4() const override;
  std::vector<bool> probe_tcp(const std::vector<IpAddress>& addresses, std::uint16_t port,
                              std::chrono::milliseconds limit) override;
  // What the key watches share with the system; a watch may outlive it.
  struct Watches;

 private:
  static std::shared_ptr<Watches> make_watches();
  std::shared_ptr<Watches> watches_ = make_watches();
  mutable std::mutex secrets_mutex_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

// Machine policy. The key the program's policy values live under; on this
// system they come from one file, an object of strings (and numbers):
// QUELLMARK_POLICY_FILE when set (tests), else
// /etc/quellmark-vorsel/policy.json. Only the local machine has policy;
// the user has none that they could not write themselves.
inline constexpr std::string_view kPolicyKey = "SOFTWARE\\Policies\\Quellmark\\Vorsel";
std::string policy_file_path();
// The member `name` of the file: a string as a text value, a number from 0
// to 2^32 - 1 as a DWORD, anything else as a value of another type. None
// when the file is missing, unreadable, over 1 MiB, not one JSON object
// (a repeated name included), or has no such member.
std::optional<StoredValue> read_policy_file_value(const std::string& file, std::string_view name);

Status install(std::unique_ptr<System> system);
bool installed();
System& get();
void uninstall_for_tests();

}  // namespace platform::system
