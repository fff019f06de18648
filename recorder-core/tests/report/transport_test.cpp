// The report transport against a stand-in service on loopback TLS: the
// address and the auth header it makes from a DSN, what one post carries,
// and that no post outlives its time-out or is sent with reports off.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>

#include "recorder/session/report/client.hpp"
#include "stand_in_report_service.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace recorder::report {
namespace transport_test {

using namespace std::chrono_literals;
using stand_in::kPublicKey;
using stand_in::ReportService;

struct DsnCase {
  const char* what;
  const char* dsn;
  const char* url;  // null: not a DSN the client starts with
};

class ParsedDsn : public ::testing::TestWithParam<DsnCase> {};

TEST_P(ParsedDsn, GivesTheEnvelopeAddress) {
  const auto& c = GetParam();
  auto dsn = parse_dsn(c.dsn);
  if (!c.url) {
    EXPECT_FALSE(dsn.has_value()) << envelope_url(*dsn);
    return;
  }
  ASSERT_TRUE(dsn.has_value());
  EXPECT_EQ(dsn->public_key, "0123456789abcdef0123456789ABCDEF");
  EXPECT_EQ(envelope_url(*dsn), c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ParsedDsn,
    ::testing::Values(
        DsnCase{"a plain project", "https://0123456789abcdef0123456789ABCDEF@o1.ingest.example.io/4501",
                "https://o1.ingest.example.io/api/4501/envelope/"},
        DsnCase{"a port of its own", "https://0123456789abcdef0123456789ABCDEF@127.0.0.1:8443/7",
                "https://127.0.0.1:8443/api/7/envelope/"},
        DsnCase{"the scheme's own port is left out", "https://0123456789abcdef0123456789ABCDEF@example.io:443/7",
                "https://example.io/api/7/envelope/"},
        DsnCase{"a path before the project", "https://0123456789abcdef0123456789ABCDEF@example.io/reports/eu/7",
                "https://example.io/reports/eu/api/7/envelope/"},
        DsnCase{"a key of 31 digits", "https://0123456789abcdef0123456789ABCDE@example.io/7", nullptr},
        DsnCase{"plain http", "http://0123456789abcdef0123456789ABCDEF@example.io/7", nullptr},
        DsnCase{"no project", "https://0123456789abcdef0123456789ABCDEF@example.io/", nullptr},
        DsnCase{"a project that is not a number", "https://0123456789abcdef0123456789ABCDEF@example.io/x7", nullptr},
        DsnCase{"a password", "https://0123456789abcdef0123456789ABCDEF:secret@example.io/7", nullptr},
        DsnCase{"a key that is not hexadecimal", "https://0123456789abcdef0123456789ABCDEG@example.io/7", nullptr},
        DsnCase{"no host", "https://0123456789abcdef0123456789ABCDEF@/7", nullptr},
        DsnCase{"a query", "https://0123456789abcdef0123456789ABCDEF@example.io/7?x=1", nullptr},
        DsnCase{"an empty text", "", nullptr}),
    testkit::named_by_what);

TEST(ReportTransport, TheAuthHeaderNamesKeyVersionTimeAndClient) {
  const auto dsn = *parse_dsn(std::string("https://") + kPublicKey + "@example.io/7");
  EXPECT_EQ(auth_header(dsn, 1700000000.25),
            std::string("Sentry sentry_key=") + kPublicKey +
                ", sentry_version=7, sentry_timestamp=1700000000.250000, sentry_client=" + report_sdk().name + "/" +
                report_sdk().version);
}

class Posts : public ::testing::Test {
 protected:
  void SetUp() override { set_report_timings_for_tests({2'000ms, 3'000ms}); }
  void TearDown() override { set_report_timings_for_tests({}); }
  ReportClientOptions options_for(const std::string& dsn) {
    ReportClientOptions o;
    o.dsn = parse_dsn(dsn);
    return o;
  }
  static Envelope envelope(const std::string& id) {
    return Envelope{id, json::Ordered{{"event_id", id}, {"message", "usage.polished"}}};
  }

  testkit::TempFolder folder;
  stand_in::TrustedCa trust{folder.path()};
  ReportService service{trust.ca};
  std::atomic<bool> on{true};
};

TEST_F(Posts, OnePostCarriesTheEnvelopeToItsAddress) {
  ReportTransport transport(options_for(service.dsn("/eu/")), on);
  transport.send(envelope("00112233445566778899aabbccddeeff"));
  ASSERT_TRUE(transport.flush(5s));
  ASSERT_EQ(service.posts().size(), 1u);
  const auto post = service.posts()[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/eu/api/42/envelope/");
  EXPECT_EQ(post.header("X-Sentry-Auth"), transport.auth_header());
  EXPECT_EQ(post.header("Content-Type"), "application/x-sentry-envelope");
  const auto lines = ReportService::envelope(post.body);
  ASSERT_EQ(lines.size(), 3u) << post.body;
  EXPECT_EQ(lines[0]["event_id"], "00112233445566778899aabbccddeeff");
  EXPECT_TRUE(std::regex_match(lines[0]["sent_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << lines[0].dump();
  const std::string event = post.body.substr(post.body.rfind('\n') + 1);
  EXPECT_EQ(lines[1], json::Value({{"type", "event"}, {"length", event.size()}}));
  EXPECT_EQ(lines[2], json::Value({{"event_id", "00112233445566778899aabbccddeeff"}, {"message", "usage.polished"}}));
}

TEST_F(Posts, NothingIsPostedWithReportsOffOrWithoutAnAddressOrUnwritable) {
  ReportTransport transport(options_for(service.dsn()), on);
  on = false;
  transport.send(envelope("a"));
  on = true;
  ReportTransport without(ReportClientOptions{}, on);
  without.send(envelope("b"));
  // Text that is not UTF-8 cannot be written as JSON.
  transport.send(Envelope{"c", json::Ordered{{"message", std::string("\xff\xfe")}}});
  EXPECT_EQ(transport.pending_posts(), 0u);
  transport.send(envelope("d"));
  ASSERT_TRUE(transport.flush(5s));
  ASSERT_EQ(service.posts().size(), 1u);
  EXPECT_EQ(ReportService::event_of(service.posts()[0])["event_id"], "d");
}

TEST_F(Posts, AnErrorOrAClosedPortEndsThePostSilently) {
  service.set_mode(ReportService::Mode::error);
  ReportTransport transport(options_for(service.dsn()), on);
  transport.send(envelope("a"));
  ASSERT_TRUE(transport.flush(5s));
  EXPECT_EQ(service.posts().size(), 1u);
  ReportTransport refused(
      options_for(std::string("https://") + kPublicKey + "@127.0.0.1:" + std::to_string(testkit::tls::closed_port()) +
                  "/42"),
      on);
  refused.send(envelope("b"));
  EXPECT_TRUE(refused.flush(5s));
  EXPECT_EQ(service.posts().size(), 1u);
}

TEST_F(Posts, AHangingServiceLetsThePostGoAtItsTimeOut) {
  service.set_mode(ReportService::Mode::hang);
  ReportTransport transport(options_for(service.dsn()), on);
  transport.send(envelope("a"));
  ASSERT_TRUE(service.wait_for(1, 5s));
  EXPECT_EQ(transport.pending_posts(), 1u);
  EXPECT_FALSE(transport.flush(200ms));
  EXPECT_TRUE(transport.flush(5s));
  EXPECT_EQ(transport.pending_posts(), 0u);
}

}  // namespace transport_test
}  // namespace recorder::report
