// The credential store of the real system: libsecret on the secret service
// of the private session bus (e2e/run --secrets), and a system with no
// secret service at all, where every call fails at once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/system/system.hpp"

namespace secret_service_test {

using platform::system::LinuxSystem;

constexpr const char* kService = "io.quellmark.vorsel.e2e";

TEST(SecretService, WritesReadsReplacesAndDeletesAnEntry) {
  if (!std::getenv("VORSEL_E2E_SECRETS")) GTEST_SKIP() << "needs e2e/run --secrets";
  LinuxSystem system;
  auto before = system.read_secret(kService, "ai-groq");
  ASSERT_TRUE(before.ok()) << before.error().message;
  EXPECT_FALSE(before->has_value());

  ASSERT_TRUE(system.write_secret(kService, "ai-groq", "gsk first").ok());
  ASSERT_TRUE(system.write_secret(kService, "ai-groq", "gsk second é").ok());
  ASSERT_TRUE(system.write_secret(kService, "ai-local", "local").ok());
  EXPECT_EQ(system.read_secret(kService, "ai-groq").value(), "gsk second é");
  EXPECT_EQ(system.read_secret(kService, "ai-local").value(), "local");
  // Another service's entry of the same name is another item.
  EXPECT_FALSE(system.read_secret("someone.else", "ai-groq")->has_value());

  ASSERT_TRUE(system.delete_secret(kService, "ai-groq").ok());
  EXPECT_FALSE(system.read_secret(kService, "ai-groq")->has_value());
  EXPECT_EQ(system.read_secret(kService, "ai-local").value(), "local");
  EXPECT_TRUE(system.delete_secret(kService, "ai-groq").ok());
  ASSERT_TRUE(system.delete_secret(kService, "ai-local").ok());
}

// In a process of its own: the session bus address is fixed at the first
// call, and this one leads nowhere.
TEST(SecretServiceDeathTest, WithoutASessionBusEveryCallFailsAndNoneHangs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorsel-bus", 1);
        LinuxSystem system;
        int failed = 0;
        failed += !system.read_secret(kService, "ai-openai").ok();
        failed += !system.write_secret(kService, "ai-openai", "k").ok();
        failed += !system.delete_secret(kService, "ai-openai").ok();
        std::exit(failed);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace secret_service_test
