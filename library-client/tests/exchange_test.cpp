#include "libclient/transport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "libclient/pairing.hpp"
#include "libclient/transfer.hpp"
#include "stand_in.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace exchange_test {

using namespace libclient;
using standin::LibraryServer;
using standin::Presented;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

ClientErrorKind kind_of(const ClientResult<Response>& result) {
  return result ? ClientErrorKind::BadAnswer : result.error().kind;
}

ClientResult<std::string> get_body(const LibraryClient& client, std::string_view path,
                                   std::initializer_list<std::uint16_t> accepted, std::uint64_t limit = 1 << 20) {
  auto response = send_request(client, Method::get, path, {}, make_empty_body());
  if (!response) return response.error();
  auto checked = check_response_status(std::move(*response), accepted);
  if (!checked) return checked.error();
  return read_response_body(*checked, limit);
}

// ------------------------------------------------------------ statuses

struct StatusRow {
  std::string what;
  int status;
  std::string body;
  std::vector<std::uint16_t> accepted;
  std::string outcome;  // "passes" or the error as describe() writes it
};

class LibclientStatus : public ::testing::TestWithParam<StatusRow> {};

TEST_P(LibclientStatus, MapsTheFinalStatus) {
  const auto& row = GetParam();
  LibraryServer server;
  server.script_next("GET", "/v1/x", standin::answer(row.status, {}, row.body));
  auto response = send_request(standin::client_for(server), Method::get, "/v1/x", {}, make_empty_body());
  ASSERT_TRUE(response) << describe(response.error());
  ClientResult<Response> checked = client_error(ClientErrorKind::Io);
  if (row.accepted.size() == 1) checked = check_response_status(std::move(*response), {row.accepted[0]});
  if (row.accepted.size() == 2) checked = check_response_status(std::move(*response), {row.accepted[0], row.accepted[1]});
  EXPECT_EQ(checked ? "passes" : describe(checked.error()), row.outcome);
}

std::string error_body(const std::string& code) { return R"({"code":")" + code + R"(","detail":"for people"})"; }

INSTANTIATE_TEST_SUITE_P(
    Libclient, LibclientStatus,
    ::testing::Values(
        StatusRow{"401 not accepted", 401, "", {200}, "Unauthorized"},
        StatusRow{"401 accepted", 401, "", {200, 401}, "passes"},
        StatusRow{"404 not accepted", 404, "", {200}, "NotFound"},
        StatusRow{"404 accepted", 404, "", {404}, "passes"},
        StatusRow{"412 not accepted", 412, "", {200}, "PreconditionFailed"},
        StatusRow{"412 accepted", 412, "", {412, 200}, "passes"},
        StatusRow{"403 with a hyphenated code", 403, error_body("device-name-taken"), {200}, "Refused device-name-taken"},
        StatusRow{"403 with one letter", 403, error_body("x"), {200}, "Refused x"},
        StatusRow{"403 with a letter and a hyphen", 403, error_body("x-"), {200}, "Refused x-"},
        StatusRow{"403 with an upper case letter", 403, error_body("Rate-limited"), {200}, "UnexpectedStatus 403"},
        StatusRow{"403 with a leading hyphen", 403, error_body("-limited"), {200}, "UnexpectedStatus 403"},
        StatusRow{"403 with an empty code", 403, error_body(""), {200}, "UnexpectedStatus 403"},
        StatusRow{"403 with 41 letters", 403, error_body(std::string(41, 'a')), {200}, "UnexpectedStatus 403"},
        StatusRow{"403 with 40 letters", 403, error_body(std::string(40, 'a')), {200}, "Refused " + std::string(40, 'a')},
        StatusRow{"403 with a body that is no error body", 403, "not json", {200}, "UnexpectedStatus 403"},
        StatusRow{"403 with a 5000 byte body", 403,
                  R"({"code":"rate-limited","detail":")" + std::string(4960, 'x') + R"("})", {200}, "UnexpectedStatus 403"},
        StatusRow{"500 with an error body", 500, error_body("rate-limited"), {200}, "UnexpectedStatus 500"},
        StatusRow{"a redirect", 302, "", {200}, "UnexpectedStatus 302"},
        StatusRow{"204 where 200 is wanted", 204, "", {200}, "UnexpectedStatus 204"}),
    testkit::named_by_what);

// ------------------------------------------------------------ form

TEST(LibclientExchange, WritesTheHeadsByteForByte) {
  LibraryServer server;
  const std::string token(64, 'a');
  auto client = standin::client_for(server, token);
  server.script_next("PUT", "/v1/guides/", standin::answer(201, {}, "{}"));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  server.script_next("GET", "/v1/guides", standin::answer(200, {}, R"({"guides":[]})"));
  ASSERT_TRUE(list_guides(client));
  server.script_next("POST", "/v1/x", standin::answer(200, {}, "{}"));
  ASSERT_TRUE(send_request(client, Method::post, "/v1/x", {{"Content-Type", "application/json"}},
                           make_bytes_body(R"({"a":"b"})")));
  const std::string id(32, 'c');
  // The scripted answer is no guide summary: only the request matters here.
  EXPECT_EQ(upload_guide(client, id, std::nullopt, std::make_shared<const std::string>("zip bytes")).error().kind,
            ClientErrorKind::BadAnswer);

  auto seen = server.wait_requests(3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].raw_head, "GET /v1/guides HTTP/1.1\r\n" + host + "Content-Length: 0\r\nAuthorization: Bearer " +
                                  token + "\r\n\r\n");
  EXPECT_EQ(seen[1].raw_head, "POST /v1/x HTTP/1.1\r\n" + host + "Content-Length: 9\r\nAuthorization: Bearer " + token +
                                  "\r\nContent-Type: application/json\r\n\r\n");
  EXPECT_EQ(seen[1].body, R"({"a":"b"})");
  EXPECT_EQ(seen[2].raw_head, "PUT /v1/guides/" + id + " HTTP/1.1\r\n" + host +
                                  "Content-Length: 9\r\nAuthorization: Bearer " + token +
                                  "\r\nIf-None-Match: *\r\nContent-Type: application/vnd.quellmark.qmf+zip\r\n"
                                  "Expect: 100-continue\r\n\r\n");
  EXPECT_EQ(seen[2].body, "zip bytes");
  EXPECT_FALSE(seen[2].chunked);
}

TEST(LibclientExchange, ChecksTheTokenByteByByteBeforeConnecting) {
  LibraryServer server;
  auto client = standin::client_for(server, std::string("abc\ndef"));
  auto refused = send_request(client, Method::get, "/v1/guides", {}, make_empty_body());
  EXPECT_EQ(kind_of(refused), ClientErrorKind::Unauthorized);
  client.token = std::string("abc\x7f");
  EXPECT_EQ(kind_of(send_request(client, Method::get, "/v1/guides", {}, make_empty_body())),
            ClientErrorKind::Unauthorized);
  EXPECT_EQ(server.connections(), 0u);

  client.token = "t\tok\xC3\xA9n\xD0\xB6";
  server.script_next("GET", "/v1/x", standin::answer(200));
  ASSERT_TRUE(send_request(client, Method::get, "/v1/x", {}, make_empty_body()));
  ASSERT_EQ(server.wait_requests(1).size(), 1u);
  EXPECT_NE(server.requests()[0].raw_head.find("Authorization: Bearer t\tok\xC3\xA9n\xD0\xB6\r\n"), std::string::npos);
}

TEST(LibclientExchange, WritesTheHostWithItsPortAndBracketsIpv6) {
  LibraryClient client = new_library_client({"fe80::1", 7443}, SystemTrust{}, std::nullopt);
  auto lines = request_header_lines(client, {}, make_empty_body());
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->at(0), "Host: [fe80::1]:7443");
  client.address = {"library.example", 7443};
  EXPECT_EQ(request_header_lines(client, {}, make_empty_body())->at(0), "Host: library.example:7443");
  EXPECT_EQ(request_header_lines(client, {{"X-Bad", "a\r\nb"}}, make_empty_body()).error().kind,
            ClientErrorKind::BadAnswer);
  EXPECT_EQ(kind_of(send_request(client, Method::get, "/v1/a b", {}, make_empty_body())), ClientErrorKind::BadAnswer);
}

TEST(LibclientExchange, RefusesAnswersThatAreNotHttp11) {
  LibraryServer server;
  server.script_next("GET", "/v1/x", [](testkit::tls::Connection& c, testkit::tls::Request&) {
    c.write("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  EXPECT_EQ(kind_of(send_request(standin::client_for(server), Method::get, "/v1/x", {}, make_empty_body())),
            ClientErrorKind::Unreachable);
}

// ------------------------------------------------------------ gate

RequestBody gated(std::string bytes) {
  RequestBody body = make_bytes_body(std::move(bytes));
  attach_continue_gate(body);
  return body;
}

TEST(LibclientExchange, SendsTheBodyWhenTheContinueComesOrAfterTwoSeconds) {
  LibraryServer server;
  auto client = standin::client_for(server);
  server.script_next("PUT", "/v1/x", [](testkit::tls::Connection& c, testkit::tls::Request& r) {
    std::this_thread::sleep_for(milliseconds(300));
    c.write("HTTP/1.1 100 Continue\r\n\r\n");
    c.read_body(r);
    c.write(testkit::tls::http_response(200, "OK"));
  });
  auto start = Clock::now();
  ASSERT_TRUE(send_request(client, Method::put, "/v1/x", {}, gated("body")));
  auto took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(1500));

  server.script_next("PUT", "/v1/x", [](testkit::tls::Connection& c, testkit::tls::Request& r) {
    c.read_body(r);  // no 100 at all
    c.write(testkit::tls::http_response(200, "OK"));
  });
  start = Clock::now();
  ASSERT_TRUE(send_request(client, Method::put, "/v1/x", {}, gated("body")));
  took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(1900));
  EXPECT_LT(took, milliseconds(3500));
  auto seen = server.wait_requests(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, "body");
  EXPECT_EQ(seen[1].body, "body");
}

TEST(LibclientExchange, SendsNoBodyAfterAFinalAnswerBeforeTheContinue) {
  LibraryServer server;
  const std::string id(32, 'd');
  server.store_guide(id, "on the server");
  auto client = standin::client_for(server, server.add_device("laptop"));
  auto stored = upload_guide(client, id, std::nullopt, std::make_shared<const std::string>(std::string(200'000, 'z')));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, ClientErrorKind::PreconditionFailed);
  ASSERT_EQ(server.wait_requests(1).size(), 1u);
  EXPECT_EQ(server.requests()[0].body, "");
  EXPECT_EQ(server.guide(id), "on the server");
}

// ------------------------------------------------------------ stalls and deadlines

TEST(LibclientExchange, HoldsBodilessRequestsToTheIdleAllowanceAndAnsweredBodiesToTheLongOne) {
  LibraryServer server;
  auto client = standin::client_for(server);
  client.transfer_idle_timeout = milliseconds(300);
  client.answer_timeout = milliseconds(5000);
  server.script_next("GET", "/v1/x", standin::silence(milliseconds(5000)));
  auto start = Clock::now();
  EXPECT_EQ(kind_of(send_request(client, Method::get, "/v1/x", {}, make_empty_body())), ClientErrorKind::Unreachable);
  EXPECT_LT(Clock::now() - start, milliseconds(2000));

  server.script_next("POST", "/v1/x", [](testkit::tls::Connection& c, testkit::tls::Request& r) {
    c.read_body(r);
    std::this_thread::sleep_for(milliseconds(1200));
    c.write(testkit::tls::http_response(200, "OK", {}, "late"));
  });
  auto late = send_request(client, Method::post, "/v1/x", {}, make_bytes_body("{}"));
  ASSERT_TRUE(late) << describe(late.error());
  EXPECT_EQ(*read_response_body(*late, 100), "late");

  // A trickling answer keeps its bytes moving, so it is not a stall.
  server.script_next("GET", "/v1/x", [](testkit::tls::Connection& c, testkit::tls::Request&) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n");
    for (char ch : std::string("trickled")) {
      std::this_thread::sleep_for(milliseconds(150));
      c.write(std::string(1, ch));
    }
  });
  EXPECT_EQ(*get_body(client, "/v1/x", {200}), "trickled");
}

// A server that keeps a byte moving now and then is held to the overall
// deadline, wherever it trickles: in the head or in the body.
TEST(LibclientExchange, EndsATrickleAtTheRequestDeadline) {
  LibraryServer server;
  auto client = standin::client_for(server);
  client.request_deadline = milliseconds(600);
  for (const std::string& head : {std::string(), std::string("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n")}) {
    server.script_next("GET", "/v1/x", [head](testkit::tls::Connection& c, testkit::tls::Request&) {
      c.write(head);
      const std::string drip = head.empty() ? "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(100, 'a') : std::string(500, 'b');
      for (char ch : drip) {
        if (c.wait_closed(milliseconds(150))) return;
        c.write(std::string(1, ch));
      }
    });
    const auto start = Clock::now();
    auto body = get_body(client, "/v1/x", {200});
    const auto took = Clock::now() - start;
    ASSERT_FALSE(body) << (head.empty() ? "in the head" : "in the body");
    EXPECT_EQ(body.error().kind, ClientErrorKind::Unreachable);
    EXPECT_GE(took, milliseconds(550));
    EXPECT_LT(took, milliseconds(2500));
  }
}

// A client's cancellation ends its exchange under way and refuses the next.
TEST(LibclientExchange, ACancelledClientStopsAtOnce) {
  LibraryServer server;
  auto client = standin::client_for(server);
  client.cancel = std::make_shared<Cancel>();
  server.script_next("GET", "/v1/x", standin::silence(milliseconds(5000)));
  std::thread later([cancel = client.cancel] {
    std::this_thread::sleep_for(milliseconds(300));
    cancel->cancel();
  });
  const auto start = Clock::now();
  EXPECT_EQ(kind_of(send_request(client, Method::get, "/v1/x", {}, make_empty_body())), ClientErrorKind::Unreachable);
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  later.join();
  const auto connections = server.connections();
  EXPECT_EQ(kind_of(send_request(client, Method::get, "/v1/x", {}, make_empty_body())), ClientErrorKind::Unreachable);
  EXPECT_EQ(server.connections(), connections);
}

TEST(LibclientExchange, FailedConnectionsAreUnreachable) {
  LibraryServer server;
  auto client = standin::client_for(server);
  client.connect_timeout = milliseconds(500);

  server.accept_without_handshake();
  auto start = Clock::now();
  EXPECT_EQ(kind_of(send_request(client, Method::get, "/v1/x", {}, make_empty_body())), ClientErrorKind::Unreachable);
  EXPECT_LT(Clock::now() - start, milliseconds(2000));

  server.answer_with_junk();
  EXPECT_EQ(kind_of(send_request(client, Method::get, "/v1/x", {}, make_empty_body())), ClientErrorKind::Unreachable);
  server.serve_tls();

  LibraryClient closed = client;
  closed.address.port = testkit::tls::closed_port();
  EXPECT_EQ(kind_of(send_request(closed, Method::get, "/v1/x", {}, make_empty_body())), ClientErrorKind::Unreachable);
}

TEST(LibclientExchange, GoesStraightToTheServerWhateverTheEnvironmentNamesAsAProxy) {
  LibraryServer server;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(testkit::tls::closed_port());
  ::setenv("https_proxy", proxy.c_str(), 1);
  ::setenv("HTTPS_PROXY", proxy.c_str(), 1);
  ::setenv("ALL_PROXY", proxy.c_str(), 1);
  server.script_next("GET", "/v1/x", standin::answer(200, {}, "direct"));
  auto body = get_body(standin::client_for(server), "/v1/x", {200});
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("ALL_PROXY");
  EXPECT_EQ(body ? *body : describe(body.error()), "direct");
}

TEST(LibclientExchange, TriesTheNextAddressWhenTheFirstRefuses) {
  LibraryServer server;
  auto client = standin::client_for(server);
  client.address = {"library.test", server.port()};
  client.resolve = {"library.test:" + std::to_string(server.port()) + ":127.0.0.2,127.0.0.1"};
  server.script_next("GET", "/v1/x", standin::answer(200, {}, "reached"));
  EXPECT_EQ(*get_body(client, "/v1/x", {200}), "reached");
}

// ------------------------------------------------------------ limits

TEST(LibclientExchange, ReadsBodiesUnderTheirLimit) {
  LibraryServer server;
  auto client = standin::client_for(server);
  server.script_next("GET", "/v1/declared", [](testkit::tls::Connection& c, testkit::tls::Request&) {
    // Says one byte more than the limit and sends nothing of it.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n");
    c.wait_closed(milliseconds(3000));
  });
  auto start = Clock::now();
  EXPECT_EQ(get_body(client, "/v1/declared", {200}, 100).error().kind, ClientErrorKind::TooLarge);
  EXPECT_LT(Clock::now() - start, milliseconds(1000));

  auto chunked = [](std::size_t size) {
    return [size](testkit::tls::Connection& c, testkit::tls::Request&) {
      std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
      for (std::size_t sent = 0; sent < size; sent += 10) out += "a\r\n0123456789\r\n";
      c.write(out + "0\r\n\r\n");
    };
  };
  server.script_next("GET", "/v1/chunked", chunked(110));
  EXPECT_EQ(get_body(client, "/v1/chunked", {200}, 100).error().kind, ClientErrorKind::TooLarge);
  server.script_next("GET", "/v1/chunked", chunked(100));
  EXPECT_EQ(get_body(client, "/v1/chunked", {200}, 100)->size(), 100u);

  server.script_next("GET", "/v1/short", [](testkit::tls::Connection& c, testkit::tls::Request&) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nonly a part");
    c.close();
  });
  EXPECT_EQ(get_body(client, "/v1/short", {200}).error().kind, ClientErrorKind::Unreachable);
}

// ------------------------------------------------------------ trust

TEST(LibclientExchange, PinsTheKeyAndNothingElse) {
  LibraryServer server;
  auto pinned = standin::client_for(server, std::nullopt, Presented::a);
  server.script_next("GET", "/v1/x", standin::answer(200), 2);
  ASSERT_TRUE(send_request(pinned, Method::get, "/v1/x", {}, make_empty_body()));
  server.present(Presented::a_renewed);
  EXPECT_TRUE(send_request(pinned, Method::get, "/v1/x", {}, make_empty_body()));
  server.present(Presented::b);
  EXPECT_EQ(kind_of(send_request(pinned, Method::get, "/v1/x", {}, make_empty_body())), ClientErrorKind::NotTheServer);
  EXPECT_EQ(server.wait_requests(2).size(), 2u);

  server.present(Presented::a);
  LibraryClient system = pinned;
  system.tls = tls_config_for_trust(SystemTrust{});
  EXPECT_EQ(kind_of(send_request(system, Method::get, "/v1/x", {}, make_empty_body())), ClientErrorKind::NotTheServer);
}

TEST(LibclientExchange, SystemTrustChecksTheChainAndTheName) {
  LibraryServer server;
  testkit::TempFolder folder;
  standin::Certificates::shared().ca.write_pem(folder.path() / "ca.pem");
  set_system_roots_for_tests(folder.path() / "ca.pem");
  server.present(Presented::ca_leaf);
  server.script_next("GET", "/v1/x", standin::answer(200), 2);
  LibraryClient system = standin::client_for(server);
  system.tls = tls_config_for_trust(SystemTrust{});
  EXPECT_TRUE(send_request(system, Method::get, "/v1/x", {}, make_empty_body()));
  system.address.host = "localhost";
  EXPECT_TRUE(send_request(system, Method::get, "/v1/x", {}, make_empty_body()));
  // The leaf does not name this host.
  system.address.host = "library.test";
  system.resolve = {"library.test:" + std::to_string(server.port()) + ":127.0.0.1"};
  EXPECT_EQ(kind_of(send_request(system, Method::get, "/v1/x", {}, make_empty_body())), ClientErrorKind::NotTheServer);
  set_system_roots_for_tests(std::nullopt);
}

TEST(LibclientExchange, ResumesNoSessionOverTenExchanges) {
  LibraryServer server;
  auto client = standin::client_for(server);
  server.script_next("GET", "/v1/x", standin::answer(200, {}, "again"), 10);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(*get_body(client, "/v1/x", {200}), "again");
  EXPECT_EQ(server.connections(), 10u);
  EXPECT_EQ(server.handshakes(), 10u);
  EXPECT_EQ(server.resumed_handshakes(), 0u);
}

TEST(LibclientExchange, RefusesAServerThatAgreesOnNoHttp11) {
  testkit::tls::ListenerOptions options;
  options.alpn = "";
  testkit::tls::Listener listener(standin::certificate_of(Presented::a), [](testkit::tls::Connection& c) {
    c.write(testkit::tls::http_response(200, "OK"));
  }, options);
  LibraryClient client = unpaired_client({"127.0.0.1", listener.port()}, pinned_tls_config(standin::fingerprint_of(Presented::a)));
  EXPECT_EQ(kind_of(send_request(client, Method::get, "/v1/x", {}, make_empty_body())), ClientErrorKind::Unreachable);
}

// ------------------------------------------------------------ first contact

TEST(LibclientCapture, KeepsTheKeyAndTheSystemsVerdict) {
  LibraryServer server;
  auto self_signed = capture_server_certificate(server.address());
  ASSERT_TRUE(self_signed) << describe(self_signed.error());
  EXPECT_FALSE(self_signed->system_ok);
  EXPECT_EQ(self_signed->fingerprint, standin::fingerprint_of(Presented::a));
  EXPECT_TRUE(testkit::wait_until([&] { return server.handshakes() == 1; }));
  EXPECT_EQ(server.requests().size(), 0u);

  testkit::TempFolder folder;
  standin::Certificates::shared().ca.write_pem(folder.path() / "ca.pem");
  set_system_roots_for_tests(folder.path() / "ca.pem");
  server.present(Presented::ca_leaf);
  auto trusted = capture_server_certificate(server.address());
  set_system_roots_for_tests(std::nullopt);
  ASSERT_TRUE(trusted);
  EXPECT_TRUE(trusted->system_ok);
  EXPECT_EQ(trusted->fingerprint, standin::fingerprint_of(Presented::ca_leaf));

  // The system's store honours SSL_CERT_FILE, as the end-to-end programs use it.
  ::setenv("SSL_CERT_FILE", (folder.path() / "ca.pem").c_str(), 1);
  auto from_environment = capture_server_certificate(server.address());
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(from_environment);
  EXPECT_TRUE(from_environment->system_ok);
}

TEST(LibclientCapture, CapturesFromAServerThatClosesRightAfterTheHandshake) {
  testkit::tls::Listener listener(standin::certificate_of(Presented::b), [](testkit::tls::Connection& c) { c.close(); });
  auto captured = capture_server_certificate({"127.0.0.1", listener.port()});
  ASSERT_TRUE(captured) << describe(captured.error());
  EXPECT_EQ(captured->fingerprint, standin::fingerprint_of(Presented::b));
}

TEST(LibclientCapture, FailsWithoutAHandshake) {
  LibraryServer server;
  ClientLimits limits = default_client_limits();
  limits.connect_timeout = milliseconds(400);
  server.accept_without_handshake();
  EXPECT_EQ(capture_server_certificate(server.address(), limits).error().kind, ClientErrorKind::Unreachable);
  server.answer_with_junk();
  EXPECT_EQ(capture_server_certificate(server.address(), limits).error().kind, ClientErrorKind::Unreachable);
  EXPECT_EQ(capture_server_certificate({"127.0.0.1", testkit::tls::closed_port()}, limits).error().kind,
            ClientErrorKind::Unreachable);
}

TEST(LibclientCapture, KeepsTheSlotWhenTheServerRefusesTheRequest) {
  LibraryServer server;
  server.script_next("POST", "/v1/join", standin::answer(403, {}, R"({"code":"rate-limited"})"));
  auto verifier = new_capture_verifier();
  EXPECT_FALSE(take_captured_certificate(*verifier));
  auto client = unpaired_client(server.address(), build_tls_config(verifier));
  auto response = send_request(client, Method::post, "/v1/join", {}, make_bytes_body("{}"));
  ASSERT_TRUE(response);
  EXPECT_EQ(check_response_status(std::move(*response), {202}).error().code, "rate-limited");
  auto captured = take_captured_certificate(*verifier);
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->fingerprint, standin::fingerprint_of(Presented::a));
}

}  // namespace exchange_test
