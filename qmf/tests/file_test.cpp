#include <gtest/gtest.h>

#include "qmf/file.hpp"
#include "support/fixtures.hpp"

TEST(QmfFile, RoundTrip) {
  std::vector<qmf::FileGuide> guides{qmftest::base_file_guide(qmftest::guide_id(1))};
  auto bytes = qmf::write_qmf_bytes(guides, qmftest::creator(), qmftest::fixed_now());
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  auto contents = qmf::read_qmf_from_bytes(*bytes);
  ASSERT_TRUE(contents.ok()) << contents.error();
  EXPECT_EQ(contents->guides.size(), 1u);
}
