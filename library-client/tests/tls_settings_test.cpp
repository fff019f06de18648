#include "libclient/fingerprint.hpp"

#include <gtest/gtest.h>

#include <string>

#include "libclient/body.hpp"
#include "libclient/client.hpp"
#include "libclient/tls.hpp"
#include "libclient/watch.hpp"
#include "testkit/case_name.hpp"
#include "testkit/tls.hpp"

namespace tls_settings_test {

using namespace libclient;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------ fingerprints

struct FingerprintRow {
  std::string what;
  std::string text;
  bool parses;
};

class LibclientParseFingerprint : public ::testing::TestWithParam<FingerprintRow> {};

const std::string kDigits = "00112233445566778899aabbccddeeff0123456789abcdefFEDCBA9876543210";

TEST_P(LibclientParseFingerprint, DropsOnlyColonsAndSpaces) {
  const auto& row = GetParam();
  auto parsed = parse_fingerprint(row.text);
  EXPECT_EQ(parsed.has_value(), row.parses) << row.text;
  if (parsed) {
    EXPECT_EQ(*parsed, *parse_fingerprint(kDigits));
  }
}

std::string with_colons(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 2) out += (i ? ":" : "") + digits.substr(i, 2);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Libclient, LibclientParseFingerprint,
    ::testing::Values(FingerprintRow{"plain digits of both cases", kDigits, true},
                      FingerprintRow{"colons between the bytes", with_colons(kDigits), true},
                      FingerprintRow{"the grouped display form",
                                     "0011 2233 4455 6677 8899 AABB CCDD EEFF 0123 4567 89AB CDEF FEDC BA98 7654 3210",
                                     true},
                      FingerprintRow{"spaces around", "  " + kDigits + " ", true},
                      FingerprintRow{"63 digits", kDigits.substr(1), false},
                      FingerprintRow{"65 digits", kDigits + "0", false},
                      FingerprintRow{"a g", "g" + kDigits.substr(1), false},
                      FingerprintRow{"a tab", kDigits.substr(0, 32) + "\t" + kDigits.substr(32), false},
                      FingerprintRow{"a line break", kDigits + "\n", false}),
    testkit::named_by_what);

TEST(LibclientFingerprint, IsTheKeysDigestAndSurvivesARenewal) {
  auto key = testkit::tls::make_key();
  auto first = testkit::tls::self_signed(key);
  testkit::tls::CertificateOptions renewal;
  renewal.serial = 9;
  renewal.not_after = -std::chrono::hours(1);
  renewal.names = {"other.example"};
  auto renewed = testkit::tls::self_signed(key, renewal);
  auto fingerprint = fingerprint_of_certificate(first.der);
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(fingerprint->bytes, first.key_digest());
  EXPECT_NE(fingerprint->bytes, first.certificate_digest());
  EXPECT_TRUE(verify_pinned_fingerprint(*fingerprint, renewed.der));
  EXPECT_FALSE(verify_pinned_fingerprint(*fingerprint, testkit::tls::self_signed(testkit::tls::make_key()).der));

  std::vector<std::uint8_t> broken = first.der;
  broken.resize(broken.size() / 2);
  EXPECT_FALSE(fingerprint_of_certificate(broken));
  EXPECT_FALSE(fingerprint_of_certificate(std::vector<std::uint8_t>{0x30, 0x03, 0x02, 0x01, 0x01}));
  EXPECT_FALSE(verify_pinned_fingerprint(*fingerprint, broken));
}

TEST(LibclientFingerprint, HasItsTextForms) {
  auto fingerprint = *parse_fingerprint(kDigits);
  const std::string groups = format_fingerprint_groups(fingerprint);
  EXPECT_EQ(groups, "0011 2233 4455 6677 8899 AABB CCDD EEFF 0123 4567 89AB CDEF FEDC BA98 7654 3210");
  EXPECT_EQ(groups.size(), 79u);
  EXPECT_EQ(parse_fingerprint(groups), fingerprint);
  EXPECT_EQ(PinnedVerifier(fingerprint).debug_text(), "PinnedVerifier(Fingerprint(" + groups + "))");
  EXPECT_EQ(new_capture_verifier()->debug_text(), "CaptureVerifier");
  EXPECT_FALSE(take_captured_certificate(*new_capture_verifier()));
}

TEST(LibclientClientLimits, ComeFromTheGuideFileContract) {
  auto limits = default_client_limits();
  EXPECT_EQ(limits.body_limit, 2'159'936'764u);
  EXPECT_EQ(body_limit_for(10'000, 2'147'483'648u), 2'159'936'764u);
  EXPECT_EQ(limits.connect_timeout, milliseconds(10'000));
  EXPECT_EQ(limits.transfer_idle_timeout, milliseconds(30'000));
  EXPECT_EQ(limits.answer_timeout, milliseconds(600'000));
  auto client = new_library_client({"library.example", 7443}, PinnedTrust{}, std::string("token"));
  EXPECT_EQ(client.body_limit, limits.body_limit);
  EXPECT_EQ(client.connect_timeout, limits.connect_timeout);
  EXPECT_EQ(client.transfer_idle_timeout, limits.transfer_idle_timeout);
  EXPECT_EQ(client.answer_timeout, limits.answer_timeout);
  EXPECT_EQ(client.tls->verifier->debug_text().rfind("PinnedVerifier(", 0), 0u);
  EXPECT_EQ(new_library_client({"a", 1}, SystemTrust{}, std::nullopt).tls->verifier->debug_text(), "SystemVerifier");
}

// ------------------------------------------------------------ bodies

BodyReader reader_of(std::string content, std::size_t* reads = nullptr) {
  auto source = std::make_shared<std::string>(std::move(content));
  auto offset = std::make_shared<std::size_t>(0);
  return [=](std::span<std::uint8_t> buffer, std::error_code&) -> std::size_t {
    if (reads) ++*reads;
    std::size_t n = std::min(buffer.size(), source->size() - *offset);
    std::copy_n(source->data() + *offset, n, buffer.data());
    *offset += n;
    return n;
  };
}

TEST(LibclientBody, StreamsExactlyTheDeclaredLengthInFramesOf64KiB) {
  std::string content(100'000, 'x');
  RequestBody body = make_stream_body(reader_of(content + "beyond"), content.size());
  EXPECT_EQ(body_size_hint(body), 100'000u);
  std::string sent;
  int frames = 0;
  auto now = Clock::now();
  for (;;) {
    auto frame = poll_body_frame(body, now);
    if (frame.state != BodyFrame::State::data) {
      EXPECT_EQ(frame.state, BodyFrame::State::end);
      break;
    }
    EXPECT_LE(frame.data.size(), kLargestBodyFrame);
    sent += frame.data;
    ++frames;
  }
  EXPECT_GE(frames, 2);
  EXPECT_EQ(sent, content);
  EXPECT_TRUE(body.ended->load());
  EXPECT_TRUE(body_is_end(body));

  RequestBody shorter = make_stream_body(reader_of("short"), 10);
  EXPECT_EQ(poll_body_frame(shorter, now).state, BodyFrame::State::data);
  auto broken = poll_body_frame(shorter, now);
  EXPECT_EQ(broken.state, BodyFrame::State::failed);
  EXPECT_EQ(broken.error.message(), "unexpected end of file");
  EXPECT_FALSE(shorter.ended->load());

  RequestBody failing = make_stream_body(
      [](std::span<std::uint8_t>, std::error_code& error) -> std::size_t {
        error = std::make_error_code(std::errc::io_error);
        return 0;
      },
      5);
  EXPECT_EQ(poll_body_frame(failing, now).error, std::errc::io_error);
}

TEST(LibclientBody, EmptyBodiesHaveNoData) {
  auto now = Clock::now();
  for (RequestBody body : {make_empty_body(), make_bytes_body("")}) {
    EXPECT_TRUE(body_is_end(body));
    EXPECT_EQ(body_size_hint(body), 0u);
    EXPECT_FALSE(body.bytes);
  }
  RequestBody zero = make_stream_body(reader_of(""), 0);
  EXPECT_EQ(poll_body_frame(zero, now).state, BodyFrame::State::end);
  EXPECT_TRUE(zero.ended->load());

  RequestBody bytes = make_bytes_body("{}");
  auto frame = poll_body_frame(bytes, now);
  EXPECT_EQ(frame.data, "{}");
  EXPECT_TRUE(bytes.ended->load());
  EXPECT_EQ(poll_body_frame(bytes, now).state, BodyFrame::State::end);
}

TEST(LibclientBody, AGateWaitsForTheContinueAtMostTwoSecondsFromTheFirstAsk) {
  const auto start = Clock::now();
  RequestBody body = make_bytes_body("data");
  attach_continue_gate(body);
  auto gate = body.gate;
  EXPECT_EQ(poll_body_frame(body, start).state, BodyFrame::State::pending);
  EXPECT_EQ(poll_body_frame(body, start + milliseconds(1999)).state, BodyFrame::State::pending);
  EXPECT_EQ(gate->gives_way_at(), start + kContinueWait);
  EXPECT_EQ(poll_body_frame(body, start + milliseconds(2000)).state, BodyFrame::State::data);

  RequestBody opened = make_bytes_body("data");
  attach_continue_gate(opened);
  bool woken = false;
  opened.gate->set_waker([&] { woken = true; });
  EXPECT_EQ(poll_body_frame(opened, start).state, BodyFrame::State::pending);
  open_continue_gate(*opened.gate);
  EXPECT_TRUE(woken);
  EXPECT_EQ(poll_body_frame(opened, start + milliseconds(300)).state, BodyFrame::State::data);

  // Opened before anyone asked: no wait at all.
  RequestBody early = make_bytes_body("data");
  attach_continue_gate(early);
  open_continue_gate(*early.gate);
  EXPECT_EQ(poll_body_frame(early, start).state, BodyFrame::State::data);
}

// ------------------------------------------------------------ stall guard

TEST(LibclientWatchedStream, AllowsTheLongWaitOnlyOnceTheBodyHasBeenHandedOver) {
  const auto t0 = Clock::now();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  WatchedStream guard(milliseconds(30), milliseconds(600), ended, t0);
  EXPECT_FALSE(guard.stalled(0, 0, t0 + milliseconds(29)));
  EXPECT_FALSE(guard.stalled(10, 0, t0 + milliseconds(29)));  // a write re-arms
  EXPECT_TRUE(guard.stalled(10, 0, t0 + milliseconds(59)));

  WatchedStream waiting(milliseconds(30), milliseconds(600), ended, t0);
  ended->store(true);
  EXPECT_FALSE(waiting.stalled(10, 0, t0 + milliseconds(10)));
  EXPECT_EQ(waiting.phase(), 1);
  EXPECT_FALSE(waiting.stalled(10, 0, t0 + milliseconds(600)));
  EXPECT_TRUE(waiting.stalled(10, 0, t0 + milliseconds(610)));

  WatchedStream answered(milliseconds(30), milliseconds(600), ended, t0);
  EXPECT_FALSE(answered.stalled(10, 0, t0));
  EXPECT_FALSE(answered.stalled(10, 5, t0 + milliseconds(100)));  // the answer comes
  EXPECT_EQ(answered.phase(), 0);
  EXPECT_TRUE(answered.stalled(10, 5, t0 + milliseconds(131)));

  // An empty body never ends, so the short allowance holds to the end.
  auto never = std::make_shared<std::atomic<bool>>(false);
  WatchedStream get(milliseconds(30), milliseconds(600), never, t0);
  EXPECT_TRUE(get.stalled(0, 0, t0 + milliseconds(31)));
}

}  // namespace tls_settings_test
