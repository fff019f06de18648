#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recorder/records/manifest/frame_names.hpp"

namespace recorder::manifest {
namespace frame_names_test {

struct NameCase {
  const char* name;
  bool plain;
  std::optional<CoveredFrame> covered;
};

TEST(FrameNames, PlainAndCoveredForms) {
  const NameCase cases[] = {
      {"step-000007.webp", true, std::nullopt},
      {"step-1.webp", true, std::nullopt},
      {"step-0001-covered-0.webp", false, CoveredFrame{"step-0001.webp", 0}},
      {"step-12-covered-4294967295.webp", false, CoveredFrame{"step-12.webp", 4294967295u}},
      {"step-12-covered-4294967296.webp", false, std::nullopt},
      {"step-1-covered-01.webp", false, std::nullopt},
      {"step-1-covered-+1.webp", false, std::nullopt},
      {"step-1-covered--1.webp", false, std::nullopt},
      {"step-1-covered-.webp", false, std::nullopt},
      {"step-1-covered-1x.webp", false, std::nullopt},
      {"step-x-covered-1.webp", false, std::nullopt},
      {"step--covered-1.webp", false, std::nullopt},
      {"step-.webp", false, std::nullopt},
      {"step-1.png", false, std::nullopt},
      {"Step-1.webp", false, std::nullopt},
      {"step-1.WEBP", false, std::nullopt},
      {"step-1a.webp", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const NameCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_plain_frame_name(row.name), row.plain);
    EXPECT_EQ(parse_covered_frame_name(row.name), row.covered);
    EXPECT_EQ(is_frame_name(row.name), row.plain || row.covered.has_value());
  }
}

TEST(FrameNames, CoveredNameIsBuiltFromThePlainOne) {
  EXPECT_EQ(covered_frame_name("step-000007.webp", 3), "step-000007-covered-3.webp");
  auto back = parse_covered_frame_name(covered_frame_name("step-9.webp", 0));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->plain, "step-9.webp");
}

}  // namespace frame_names_test
}  // namespace recorder::manifest
