#include "testkit/case_name.hpp"

#include <gtest/gtest.h>

TEST(CaseName, KeepsLettersAndDigitsAndJoinsTheRestWithOneUnderscore) {
  EXPECT_EQ(testkit::case_name("bool from 1"), "bool_from_1");
  EXPECT_EQ(testkit::case_name("missing field `tone`"), "missing_field_tone");
  EXPECT_EQ(testkit::case_name("\"quoted\" -- and (bracketed)."), "quoted_and_bracketed");
  EXPECT_EQ(testkit::case_name("1280 \xC3\x97 720, caf\xC3\xA9"), "1280_720_caf");
  EXPECT_EQ(testkit::case_name("snake_case stays apart"), "snake_case_stays_apart");
  EXPECT_EQ(testkit::case_name("--"), "");
}
