#include "recorder/capture/support/support_email.hpp"

#include <gtest/gtest.h>

#include "contracts/feedback.hpp"
#include "testkit/testkit.hpp"

namespace support_email_test {

using namespace recorder::capture::support;
using recorder::words::UiLanguage;

const std::string kSubject = "?subject=Feedback%20about%20Quellmark&body=";

TEST(SupportEmail, TheDraftAddressIsEncodedExactly) {
  struct Case {
    const char* what;
    std::optional<std::string> message;
    std::string body;
  };
  const Case cases[] = {
      {"no message", std::nullopt, "%0D%0A%0D%0AQuellmark%201.5.1%2C%20Linux"},
      {"a blank message", " \n\t", "%0D%0A%0D%0AQuellmark%201.5.1%2C%20Linux"},
      {"mixed line breaks", "  one\r\ntwo\nthree\r\n ",
       "one%0D%0Atwo%0D%0Athree%0D%0A%0D%0AQuellmark%201.5.1%2C%20Linux"},
      {"a letter outside ASCII", "\xC3\xA4-._~!", "%C3%A4-._~%21%0D%0A%0D%0AQuellmark%201.5.1%2C%20Linux"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(support_email_address("help@example.com", c.message, "Quellmark 1.5.1, Linux", UiLanguage::en),
              "mailto:help@example.com" + kSubject + c.body)
        << c.what;
  EXPECT_EQ(support_email_address("a@b", std::nullopt, "", UiLanguage::de),
            "mailto:a@b?subject=Feedback%20zu%20Quellmark&body=%0D%0A%0D%0A");
}

TEST(SupportEmail, TheAnswerSaysWhetherTheSystemTookTheDraft) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  EXPECT_TRUE(compose_support_email({&shell}, std::string("It works")));
  {
    std::lock_guard lock(shell.plugins().opener.mutex);
    ASSERT_EQ(shell.plugins().opener.opened.size(), 1u);
    EXPECT_TRUE(shell.plugins().opener.opened[0].starts_with(
        "mailto:" + contracts::feedback_contract().supportEmail + kSubject + "It%20works%0D%0A%0D%0A"));
  }
  // The opener refuses what is no web or mail address.
  EXPECT_FALSE(open_on_main_thread(shell, "ftp://example.com"));
  loop.stop();
  // With the loop gone the task cannot run.
  EXPECT_FALSE(compose_support_email({&shell}, std::nullopt));
}

}  // namespace support_email_test
