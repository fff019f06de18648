// The shared reader of stored texts: plain texts only, up to the first NUL
// or the end of the data, blank ones none.

#include "recorder/records/system/stored_text.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace recorder::system {
namespace stored_text_test {

using platform::system::Hive;
using platform::system::MemorySystem;
using platform::system::StoredValue;
using platform::system::ValueType;

constexpr std::string_view kKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

TEST(StoredText, ReadsPlainTextsUntrimmedUpToTheirFirstNul) {
  auto owned = std::make_unique<MemorySystem>();
  MemorySystem& stored = *owned;
  ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
  auto set = [&](std::string name, StoredValue value) {
    stored.values[{Hive::local_machine, std::string(kKey), std::move(name)}] = std::move(value);
  };
  set("Plain", platform::system::text_value(" 23H2 "));
  // UTF-16 "22631" without its NUL.
  set("NoNul", StoredValue{ValueType::sz, std::string("2\0"
                                                      "2\0"
                                                      "6\0"
                                                      "3\0"
                                                      "1\0",
                                                      10)});
  set("Inner", platform::system::text_value(std::string("en\0junk", 7)));
  set("Blank", platform::system::text_value(" \t"));
  set("Number", platform::system::dword_value(22631));
  set("Expand", platform::system::text_value("%SystemRoot%", ValueType::expand_sz));

  EXPECT_EQ(read_registry_string(Hive::local_machine, kKey, "Plain"), " 23H2 ");
  EXPECT_EQ(read_registry_string(Hive::local_machine, kKey, "NoNul"), "22631");
  EXPECT_EQ(read_registry_string(Hive::local_machine, kKey, "Inner"), "en");
  EXPECT_EQ(read_registry_string(Hive::local_machine, kKey, "Blank"), std::nullopt);
  EXPECT_EQ(read_registry_string(Hive::local_machine, kKey, "Number"), std::nullopt);
  EXPECT_EQ(read_registry_string(Hive::local_machine, kKey, "Expand"), std::nullopt);
  EXPECT_EQ(read_registry_string(Hive::local_machine, kKey, "Missing"), std::nullopt);
  EXPECT_EQ(read_registry_string(Hive::current_user, kKey, "Plain"), std::nullopt);
  platform::system::uninstall_for_tests();
  EXPECT_EQ(read_registry_string(Hive::local_machine, kKey, "Plain"), std::nullopt);
}

}  // namespace stored_text_test
}  // namespace recorder::system
