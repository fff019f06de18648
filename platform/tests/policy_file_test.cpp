// The machine policy file as the local machine's policy values: which
// members give which values, and which files give none at all.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/system/system.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace platform::system {
namespace policy_file_test {

struct FileCase {
  std::string description;
  std::string text;
  std::optional<ValueType> type;  // of LibraryAddress; none: no value
  std::string bytes;              // when a value
};

class PolicyFile : public ::testing::TestWithParam<FileCase> {
 protected:
  testkit::TempFolder folder;
  std::string file() const { return (folder.path() / "policy.json").string(); }
  void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
};

TEST_P(PolicyFile, AnswersTheMemberAsAStoredValue) {
  const auto& c = GetParam();
  write(c.text);
  auto value = read_policy_file_value(file(), "LibraryAddress");
  ASSERT_EQ(value.has_value(), c.type.has_value());
  if (!value) return;
  EXPECT_EQ(value->type, *c.type);
  if (*c.type != ValueType::binary) {
    EXPECT_EQ(value->bytes, c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MachinePolicy, PolicyFile,
    ::testing::Values(
        FileCase{"a string is a text value", R"({"LibraryAddress":"lab.example","Other":1})", ValueType::sz,
                 text_value("lab.example").bytes},
        FileCase{"a number is a dword", R"({"LibraryAddress":7})", ValueType::dword, dword_value(7).bytes},
        FileCase{"an array is another type", R"({"LibraryAddress":["a"]})", ValueType::binary, ""},
        FileCase{"a negative number is another type", R"({"LibraryAddress":-1})", ValueType::binary, ""},
        FileCase{"an unpaired surrogate reads nothing", R"({"LibraryAddress":"\ud800"})", std::nullopt, ""},
        FileCase{"a repeated name reads nothing", R"({"LibraryAddress":"a","LibraryAddress":"b"})", std::nullopt,
                 ""},
        FileCase{"a repeated other name reads nothing too", R"({"X":1,"X":2,"LibraryAddress":"a"})", std::nullopt,
                 ""},
        FileCase{"an array file reads nothing", R"(["LibraryAddress"])", std::nullopt, ""},
        FileCase{"text after the object reads nothing", R"({"LibraryAddress":"a"} x)", std::nullopt, ""},
        FileCase{"a member that is not there is none", R"({"LibraryFingerprint":"a"})", std::nullopt, ""}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

TEST(PolicyFileEdges, AMissingOrOversizedFileGivesNothing) {
  testkit::TempFolder folder;
  const std::string file = (folder.path() / "policy.json").string();
  EXPECT_FALSE(read_policy_file_value(file, "LibraryAddress"));
  std::string big = R"({"LibraryAddress":"a","Pad":")" + std::string(1 << 20, 'x') + "\"}";
  std::ofstream(file, std::ios::binary) << big;
  EXPECT_FALSE(read_policy_file_value(file, "LibraryAddress"));
}

TEST(PolicyFileEdges, TheLinuxSystemAnswersTheMachineKeyFromTheChosenFile) {
  testkit::TempFolder folder;
  const std::string file = (folder.path() / "policy.json").string();
  std::ofstream(file, std::ios::binary) << R"({"LibraryAddress":"lab.example"})";
  ::setenv("QUELLMARK_POLICY_FILE", file.c_str(), 1);
  LinuxSystem linux_system;
  auto value = linux_system.read_value(Hive::local_machine, kPolicyKey, "LibraryAddress");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->bytes, text_value("lab.example").bytes);
  // The user has no policy of their own, and other machine keys have no source.
  EXPECT_FALSE(linux_system.read_value(Hive::current_user, kPolicyKey, "LibraryAddress"));
  EXPECT_FALSE(linux_system.read_value(Hive::local_machine, "SOFTWARE\\Other", "LibraryAddress"));
  ::unsetenv("QUELLMARK_POLICY_FILE");
  EXPECT_EQ(policy_file_path(), "/etc/quellmark-vorsel/policy.json");
}

}  // namespace policy_file_test
}  // namespace platform::system
