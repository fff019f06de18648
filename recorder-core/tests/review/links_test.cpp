#include <gtest/gtest.h>

#include <string>

#include "recorder/records/review/links.hpp"
#include "testkit/case_name.hpp"

namespace links_test {

struct LinkCase {
  const char* what;
  std::string url;
  bool accepted;
};

class LinkUrls : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkUrls, AreAcceptedByScheme_LengthAndCharacters) {
  EXPECT_EQ(recorder::review::is_link_url(GetParam().url), GetParam().accepted) << GetParam().url;
}

std::string of_length(std::string start, std::size_t length) {
  start.resize(length, 'a');
  return start;
}

INSTANTIATE_TEST_SUITE_P(
    Review, LinkUrls,
    ::testing::Values(LinkCase{"https address", "https://example.com/a?b=c", true},
                    LinkCase{"http in capitals", "HTTP://EXAMPLE.COM", true},
                    LinkCase{"mailto in mixed case", "MailTo:someone@example.com", true},
                    LinkCase{"ftp address", "ftp://example.com", false},
                    LinkCase{"javascript address", "javascript:alert(1)", false},
                    LinkCase{"scheme alone", "https://", true},
                    LinkCase{"2048 characters", of_length("https://", 2048), true},
                    LinkCase{"2049 characters", of_length("https://", 2049), false},
                    LinkCase{"2048 characters with a two byte letter", of_length("https://\u00e9", 2047), true},
                    LinkCase{"inner blank", "https://exa mple.com", false},
                    LinkCase{"no break space", "https://exa\u00a0mple.com", false},
                    LinkCase{"control character", "https://example.com/\x01", false},
                    LinkCase{"C1 control character", "https://example.com/\u0085", false},
                    LinkCase{"empty text", "", false}),
    testkit::named_by_what);

}  // namespace links_test
