#include "libclient/values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qmf/contract.hpp"

namespace values_test {

const std::string kEtag = std::string(60, '0') + "beef";
const std::string kGuideId = "0123456789abcdef0123456789abcdef";

TEST(LibclientValues, Etags) {
  EXPECT_EQ(libclient::quote_etag(kEtag), "\"" + kEtag + "\"");
  const auto read = libclient::parse_etag(kEtag);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, kEtag);
  for (const std::string& bad :
       {std::string(64, 'A'), kEtag.substr(1), kEtag + "0", std::string(), "\"" + kEtag + "\""}) {
    const auto refused = libclient::parse_etag(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "not an etag");
  }
}

TEST(LibclientValues, GuideIds) {
  EXPECT_EQ(libclient::format_guide_path(kGuideId), "/v1/guides/" + kGuideId);
  EXPECT_EQ(libclient::to_guide_id(kGuideId), kGuideId);
  ASSERT_TRUE(libclient::read_guide_id(kGuideId));
  EXPECT_EQ(*libclient::read_guide_id(kGuideId), kGuideId);
  for (const std::string& bad : {kGuideId.substr(1), kGuideId + "a", kGuideId.substr(0, 31) + "A", std::string()}) {
    EXPECT_FALSE(libclient::to_guide_id(bad)) << bad;
    const auto refused = libclient::read_guide_id(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "not a guide id");
  }
}

TEST(LibclientValues, BearerTokens) {
  EXPECT_TRUE(libclient::is_bearer_token(kEtag));
  EXPECT_FALSE(libclient::is_bearer_token(kEtag.substr(1)));
  EXPECT_FALSE(libclient::is_bearer_token(kEtag + "0"));
  EXPECT_FALSE(libclient::is_bearer_token(std::string(63, 'a') + "A"));
}

TEST(LibclientValues, ErrorCodes) {
  for (const std::string& good :
       std::vector<std::string>{"rate-limited", "device-name-taken", "a", "a-", std::string(40, 'z')}) {
    EXPECT_TRUE(libclient::is_error_code(good)) << good;
  }
  for (const std::string& bad :
       std::vector<std::string>{"", "-a", "A", "a1", "rate_limited", "rate limited", std::string(41, 'z')}) {
    EXPECT_FALSE(libclient::is_error_code(bad)) << bad;
  }
}

TEST(LibclientValues, GuideFileMimetypeIsTheContracts) {
  EXPECT_EQ(libclient::guide_file_mimetype(), qmf::qmf_contract().mimetype);
  EXPECT_EQ(libclient::guide_file_mimetype(), "application/vnd.quellmark.qmf+zip");
}

}  // namespace values_test
