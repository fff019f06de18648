// The credential-store handle over the memory system: entries are kept per
// service, and each kind of failure reaches the caller.

#include "platform/system/credentials.hpp"

#include <gtest/gtest.h>

#include "platform/system/system.hpp"

namespace credentials_test {

using platform::system::CredentialStore;
using platform::system::MemorySystem;

class Credentials : public ::testing::Test {
 protected:
  MemorySystem* system = nullptr;
  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto owned = std::make_unique<MemorySystem>();
    system = owned.get();
    ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
  }
  void TearDown() override { platform::system::uninstall_for_tests(); }
};

TEST_F(Credentials, WriteReadReplaceAndDeleteStayWithinTheirService) {
  const CredentialStore store("io.quellmark.vorsel");
  const CredentialStore other("someone.else");
  auto missing = store.read("ai-groq");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(store.write("ai-groq", "first").ok());
  ASSERT_TRUE(store.write("ai-groq", "second").ok());
  ASSERT_TRUE(other.write("ai-groq", "theirs").ok());
  EXPECT_EQ(store.read("ai-groq").value(), "second");
  EXPECT_EQ(other.read("ai-groq").value(), "theirs");

  ASSERT_TRUE(store.remove("ai-groq").ok());
  EXPECT_FALSE(store.read("ai-groq")->has_value());
  EXPECT_EQ(other.read("ai-groq").value(), "theirs");
  // Gone already: still a success.
  EXPECT_TRUE(store.remove("ai-groq").ok());
}

TEST_F(Credentials, EachCallCanBeMadeToFail) {
  const CredentialStore store("io.quellmark.vorsel");
  ASSERT_TRUE(store.write("ai-local", "k").ok());
  system->unreadable_secrets = {"ai-local"};
  system->unwritable_secrets = {"ai-gemini"};
  system->undeletable_secrets = {"ai-custom"};
  EXPECT_FALSE(store.read("ai-local").ok());
  EXPECT_TRUE(store.read("ai-gemini").ok());
  EXPECT_FALSE(store.write("ai-gemini", "k").ok());
  EXPECT_FALSE(store.remove("ai-custom").ok());
  system->secrets_fail = true;
  EXPECT_FALSE(store.read("ai-gemini").ok());
  EXPECT_FALSE(store.write("ai-openai", "k").ok());
  EXPECT_FALSE(store.remove("ai-openai").ok());
}

}  // namespace credentials_test
