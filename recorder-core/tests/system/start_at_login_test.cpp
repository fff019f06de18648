#include "recorder/system/start_at_login.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/system/system.hpp"

namespace recorder::system {
namespace start_at_login_test {

using platform::system::Hive;
using platform::system::kRunKey;
using platform::system::kStartupApprovedKey;
using platform::system::MemorySystem;
using platform::system::StoredValue;
using platform::system::text_of_utf16;
using platform::system::text_value;
using platform::system::ValueType;

constexpr const char* kId = "io.quellmark.vorsel";

class StartAtLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<MemorySystem>();
    system_ = owned.get();
    ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
  }
  void TearDown() override { platform::system::uninstall_for_tests(); }

  std::tuple<Hive, std::string, std::string> at(std::string_view key) const {
    return {Hive::current_user, std::string(key), kId};
  }
  void set(std::string_view key, std::optional<StoredValue> value) {
    if (value) {
      system_->values[at(key)] = *value;
    } else {
      system_->values.erase(at(key));
    }
  }
  std::string entry_text() const { return text_of_utf16(system_->values.at(at(kRunKey)).bytes); }

  MemorySystem* system_ = nullptr;
};

StoredValue binary(std::string bytes) { return StoredValue{ValueType::binary, std::move(bytes)}; }

TEST_F(StartAtLogin, StateFollowsTheEntryAndTheDesktopsSwitch) {
  const std::string zeros(12, '\0');
  std::string off_late = zeros;
  off_late[11] = 1;
  std::string off_early = zeros;
  off_early[0] = 3;  // only the last eight bytes count
  struct Row {
    const char* what;
    std::optional<StoredValue> entry;
    std::optional<StoredValue> approved;
    bool unreadable_entry;
    AtLogin state;
  };
  const Row rows[] = {
      {"entry, no switch", text_value("/q --at-login"), std::nullopt, false, AtLogin::on},
      {"entry, switch on", text_value("/q"), binary(zeros), false, AtLogin::on},
      {"entry, switch off", text_value("/q"), binary(off_late), false, AtLogin::off},
      {"entry, non-zero head", text_value("/q"), binary(off_early), false, AtLogin::on},
      {"entry, 4-byte switch", text_value("/q"), binary("\x03\x01\x01\x01"), false, AtLogin::on},
      {"entry, 8-byte switch off", text_value("/q"), binary(std::string(7, '\0') + "\x01"), false, AtLogin::off},
      {"no entry, switch on", std::nullopt, binary(zeros), false, AtLogin::off},
      {"no entry, no switch", std::nullopt, std::nullopt, false, AtLogin::off},
      {"empty entry", binary(""), std::nullopt, false, AtLogin::on},
      {"unreadable entry", text_value("/q"), binary(zeros), true, AtLogin::off},
  };
  for (const Row& row : rows) {
    set(kRunKey, row.entry);
    set(kStartupApprovedKey, row.approved);
    system_->unreadable.clear();
    if (row.unreadable_entry) system_->unreadable.insert(at(kRunKey));
    EXPECT_EQ(startup_registry_keys(kId), row.state) << row.what;
  }
}

TEST_F(StartAtLogin, RepairQuotesAnUnquotedProgramPath) {
  struct Row {
    std::optional<std::string> program;
    std::string entry;
    std::string repaired;
  };
  const Row rows[] = {
      {"C:\\Apps\\x.exe", "C:\\Apps\\x.exe --at-login", "\"C:\\\\Apps\\\\x.exe\" --at-login"},
      {"C:\\Apps\\x.exe", "\"C:\\Apps\\x.exe\" --at-login", "\"C:\\Apps\\x.exe\" --at-login"},
      {"C:\\Apps\\x.exe", "C:\\Apps\\x.exe.old --at-login", "C:\\Apps\\x.exe.old --at-login"},
      {"/opt/Quellmark Vorsel/q", "/opt/Quellmark Vorsel/q --at-login", "\"/opt/Quellmark Vorsel/q\" --at-login"},
      {"/home/a$b/q", "/home/a$b/q --at-login", "\"/home/a\\$b/q\" --at-login"},
      {"/usr/bin/q", "/usr/bin/q", "\"/usr/bin/q\""},
      {"/usr/bin/q", "/usr/bin/other --at-login", "/usr/bin/other --at-login"},
      {std::nullopt, "/usr/bin/q --at-login", "/usr/bin/q --at-login"},
  };
  for (const Row& row : rows) {
    system_->program = row.program;
    set(kRunKey, text_value(row.entry));
    set_start_at_login(kId);
    EXPECT_EQ(entry_text(), row.repaired) << row.entry;
    EXPECT_EQ(system_->values.at(at(kRunKey)).type, ValueType::sz);
  }

  system_->program = "/usr/bin/q";
  set(kRunKey, text_value("/usr/bin/q --at-login"));
  system_->write_fails = true;
  refresh_start_at_login(kId);
  EXPECT_EQ(entry_text(), "/usr/bin/q --at-login") << "a failed write leaves the entry";

  system_->write_fails = false;
  set(kRunKey, std::nullopt);
  refresh_start_at_login(kId);
  EXPECT_FALSE(system_->values.count(at(kRunKey))) << "no entry is made";
}

TEST_F(StartAtLogin, OpenStateRepairsThenAnswers) {
  EXPECT_EQ(open_at_login_state(kId), AtLogin::off);

  system_->program = "/opt/Q V/q";
  set(kRunKey, text_value("/opt/Q V/q --at-login"));
  EXPECT_EQ(open_at_login_state(kId), AtLogin::on);
  EXPECT_EQ(entry_text(), "\"/opt/Q V/q\" --at-login");

  system_->roaming_home.reset();
  EXPECT_EQ(open_at_login_state(kId), AtLogin::off) << "no home folder";

  EXPECT_EQ(make_autostart_plugin(words::AppIdentity{}).arguments, std::vector<std::string>{"--at-login"});
  EXPECT_EQ(make_autostart_plugin(words::AppIdentity{}).entry_name, "io.quellmark");
}

}  // namespace start_at_login_test
}  // namespace recorder::system
