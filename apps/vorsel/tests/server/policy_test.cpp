// The machine policy over the memory system's values: which root wins, the
// value rules, and the parsed record.

#include "vorsel/server/policy.hpp"

#include <gtest/gtest.h>

#include "platform/system/system.hpp"
#include "testkit/case_name.hpp"

namespace vorsel::server {
namespace policy_test {

using platform::system::Hive;
using platform::system::StoredValue;

const std::string kPin = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

struct PolicyCase {
  std::string description;
  std::vector<std::tuple<Hive, std::string, StoredValue>> values;
  std::optional<std::string> address;      // formatted
  std::optional<std::string> fingerprint;  // grouped
  std::optional<std::string> code;         // normalised
};

StoredValue sz(std::string_view text) { return platform::system::text_value(text); }
StoredValue raw_sz(std::string bytes) { return StoredValue{platform::system::ValueType::sz, std::move(bytes)}; }

class Policy : public ::testing::TestWithParam<PolicyCase> {
 protected:
  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto owned = std::make_unique<platform::system::MemorySystem>();
    for (const auto& [hive, name, value] : GetParam().values) {
      owned->values[{hive, std::string(platform::system::kPolicyKey), name}] = value;
    }
    ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
    reset_machine_policy_for_tests();
  }
  void TearDown() override {
    platform::system::uninstall_for_tests();
    reset_machine_policy_for_tests();
  }
};

TEST_P(Policy, ReadsTheValuesByTheirRules) {
  const auto& c = GetParam();
  const auto& policy = read_machine_policy();
  EXPECT_EQ(policy.address ? std::optional(libclient::format_server_address(*policy.address)) : std::nullopt,
            c.address);
  EXPECT_EQ(policy.fingerprint ? std::optional(libclient::format_fingerprint_groups(*policy.fingerprint))
                               : std::nullopt,
            c.fingerprint);
  EXPECT_EQ(policy.enrollment_code ? std::optional(policy.enrollment_code->text()) : std::nullopt, c.code);
  // Read once: later changes wait for the next process.
  EXPECT_EQ(&read_machine_policy(), &policy);
}

const auto kMachine = Hive::local_machine;
const auto kUser = Hive::current_user;

INSTANTIATE_TEST_SUITE_P(
    MachinePolicy, Policy,
    ::testing::Values(
        PolicyCase{"no values name no server", {}, std::nullopt, std::nullopt, std::nullopt},
        PolicyCase{"all three from the machine",
                   {{kMachine, "LibraryAddress", sz("  Lab.Example:9000 ")},
                    {kMachine, "LibraryFingerprint", sz(kPin)},
                    {kMachine, "LibraryEnrollmentCode", sz("abcd-efgh-jkmn")}},
                   "lab.example:9000",
                   "0011 2233 4455 6677 8899 AABB CCDD EEFF 0011 2233 4455 6677 8899 AABB CCDD EEFF",
                   "ABCDEFGHJKMN"},
        PolicyCase{"a value only the user has is used",
                   {{kUser, "LibraryAddress", sz("user.example")}},
                   "user.example:7443", std::nullopt, std::nullopt},
        PolicyCase{"a blank machine value hides the user's",
                   {{kMachine, "LibraryAddress", sz("   ")}, {kUser, "LibraryAddress", sz("user.example")}},
                   std::nullopt, std::nullopt, std::nullopt},
        PolicyCase{"a machine number neither counts nor hides",
                   {{kMachine, "LibraryAddress", platform::system::dword_value(7)},
                    {kUser, "LibraryAddress", sz("user.example")}},
                   "user.example:7443", std::nullopt, std::nullopt},
        PolicyCase{"an address that does not parse names no server",
                   {{kMachine, "LibraryAddress", sz("no spaces allowed")}}, std::nullopt, std::nullopt,
                   std::nullopt},
        PolicyCase{"a fingerprint of 63 digits is no pin",
                   {{kMachine, "LibraryFingerprint", sz(kPin.substr(1))}}, std::nullopt, std::nullopt,
                   std::nullopt},
        PolicyCase{"a code that does not parse is no code",
                   {{kMachine, "LibraryEnrollmentCode", sz("ABCD-EFGH-IJKL")}}, std::nullopt, std::nullopt,
                   std::nullopt},
        PolicyCase{"an unpaired surrogate is no value",
                   {{kMachine, "LibraryAddress", raw_sz(std::string("a\0\x00\xD8\0\0", 6))}}, std::nullopt,
                   std::nullopt, std::nullopt},
        PolicyCase{"a value too short to hold its end is none",
                   {{kMachine, "LibraryAddress", raw_sz("a")}, {kUser, "LibraryAddress", sz("user.example")}},
                   "user.example:7443", std::nullopt, std::nullopt},
        PolicyCase{"a value over 64 KiB is none",
                   {{kMachine, "LibraryAddress", raw_sz(std::string(65'538, 'a'))}}, std::nullopt, std::nullopt,
                   std::nullopt},
        PolicyCase{"the text ends at its first nul",
                   {{kMachine, "LibraryAddress", raw_sz(std::string("a\0\0\0b\0\0\0", 8))}}, "a:7443",
                   std::nullopt, std::nullopt}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

TEST(PolicyAddress, NamesOnlyTheSameHostAndPort) {
  MachinePolicy policy;
  EXPECT_FALSE(policy_names(policy, {"lab.example", 7443}));
  policy.address = libclient::ServerAddress{"lab.example", 7443};
  EXPECT_TRUE(policy_names(policy, {"lab.example", 7443}));
  EXPECT_FALSE(policy_names(policy, {"lab.example", 7444}));
  EXPECT_FALSE(policy_names(policy, {"lab.example.", 7443}));
}

}  // namespace policy_test
}  // namespace vorsel::server
