#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "libclient/join.hpp"
#include "libclient/pairing.hpp"
#include "libclient/transfer.hpp"
#include "platform/system/files.hpp"
#include "stand_in.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace requests_test {

using namespace libclient;
using standin::LibraryServer;
using standin::Presented;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kGuideId = "0123456789abcdef0123456789abcdef";

std::string sha256_hex(std::string_view bytes) {
  Bytes32 digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return fingerprint_hex(digest);
}

template <class T>
std::string outcome(const ClientResult<T>& result) {
  return result ? "ok" : describe(result.error());
}

std::shared_ptr<const std::string> bytes_of(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// ------------------------------------------------------------ guides

TEST(LibclientGuides, ListsDownloadsUploadsAndDeletes) {
  LibraryServer server;
  auto client = standin::client_for(server, server.add_device("laptop"));
  const std::string etag = server.store_guide(kGuideId, "guide file bytes", "Print a page", 3);

  auto list = list_guides(client);
  ASSERT_TRUE(list) << outcome(list);
  ASSERT_EQ(list->guides.size(), 1u);
  EXPECT_EQ(list->guides[0].id, kGuideId);
  EXPECT_EQ(list->guides[0].title, "Print a page");
  EXPECT_EQ(list->guides[0].steps, 3u);
  EXPECT_EQ(list->guides[0].etag, etag);

  auto downloaded = download_guide(client, kGuideId);
  ASSERT_TRUE(downloaded) << outcome(downloaded);
  EXPECT_EQ(downloaded->etag, etag);
  EXPECT_EQ(*downloaded->bytes, "guide file bytes");

  // Changed here, against the agreed etag: 200 with the new etag.
  auto changed = upload_guide(client, kGuideId, etag, bytes_of("changed bytes"));
  ASSERT_TRUE(changed) << outcome(changed);
  EXPECT_EQ(changed->etag, sha256_hex("changed bytes"));
  EXPECT_EQ(server.guide(kGuideId), "changed bytes");
  // The old etag no longer holds.
  EXPECT_EQ(outcome(upload_guide(client, kGuideId, etag, bytes_of("again"))), "PreconditionFailed");
  EXPECT_EQ(outcome(delete_server_guide(client, kGuideId, etag)), "PreconditionFailed");
  EXPECT_EQ(outcome(delete_server_guide(client, kGuideId, changed->etag)), "ok");
  EXPECT_EQ(server.guide_count(), 0u);
  EXPECT_EQ(outcome(delete_server_guide(client, kGuideId, changed->etag)), "NotFound");
  EXPECT_EQ(outcome(download_guide(client, kGuideId)), "NotFound");

  // New: If-None-Match and 201.
  auto created = upload_guide(client, kGuideId, std::nullopt, bytes_of("new guide"));
  ASSERT_TRUE(created) << outcome(created);
  EXPECT_EQ(created->etag, sha256_hex("new guide"));
  EXPECT_EQ(outcome(upload_guide(client, kGuideId, std::nullopt, bytes_of("twice"))), "PreconditionFailed");

  auto seen = server.wait_requests(10);
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen[2].header("If-Match"), "\"" + etag + "\"");
  EXPECT_EQ(seen[2].count("If-None-Match"), 0u);
  EXPECT_EQ(seen[8].header("If-None-Match"), "*");
  EXPECT_EQ(seen[8].count("If-Match"), 0u);
  EXPECT_EQ(seen[4].header("If-Match"), "\"" + etag + "\"");
}

TEST(LibclientGuides, TakesTheAnswerStatusesOfAnUploadAsTheTableSays) {
  LibraryServer server;
  auto client = standin::client_for(server, server.add_device("laptop"));
  const std::string summary = R"({"id":")" + kGuideId + R"(","title":"t","steps":1,"updatedAt":"now","etag":")" +
                              std::string(64, 'e') + R"("})";
  server.script_next("PUT", "/v1/guides/", standin::answer(201, {}, summary));
  EXPECT_EQ(upload_guide(client, kGuideId, std::nullopt, bytes_of("x"))->etag, std::string(64, 'e'));
  server.script_next("PUT", "/v1/guides/", standin::answer(200, {}, summary));
  EXPECT_EQ(outcome(upload_guide(client, kGuideId, std::nullopt, bytes_of("x"))), "ok");
  server.script_next("PUT", "/v1/guides/", standin::answer(204));
  EXPECT_EQ(outcome(upload_guide(client, kGuideId, std::nullopt, bytes_of("x"))), "UnexpectedStatus 204");
  server.script_next("DELETE", "/v1/guides/", standin::answer(200));
  EXPECT_EQ(outcome(delete_server_guide(client, kGuideId, std::string(64, 'e'))), "UnexpectedStatus 200");

  // The server stored the file and answered something that is no summary.
  server.script_next("PUT", "/v1/guides/", [&server](testkit::tls::Connection& c, testkit::tls::Request& r) {
    c.write("HTTP/1.1 100 Continue\r\n\r\n");
    c.read_body(r);
    server.store_guide(kGuideId, r.body);
    c.write(testkit::tls::http_response(201, "Created", {}, "<html>stored</html>"));
  });
  EXPECT_EQ(outcome(upload_guide(client, kGuideId, std::nullopt, bytes_of("kept"))), "BadAnswer");
  EXPECT_EQ(server.guide(kGuideId), "kept");
}

struct EtagRow {
  std::string what;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string outcome;
};

class LibclientDownloadEtag : public ::testing::TestWithParam<EtagRow> {};

TEST_P(LibclientDownloadEtag, ChecksTheTagBeforeAndTheBytesAfter) {
  const auto& row = GetParam();
  LibraryServer server;
  server.script_next("GET", "/v1/guides/", standin::answer(200, row.headers, row.body));
  auto downloaded = download_guide(standin::client_for(server, server.add_device("laptop")), kGuideId);
  EXPECT_EQ(outcome(downloaded), row.outcome);
  if (downloaded) {
    EXPECT_EQ(*downloaded->bytes, row.body);
  }
}

const std::string kBody = "the guide file";
const std::string kTag = sha256_hex(kBody);

INSTANTIATE_TEST_SUITE_P(
    Libclient, LibclientDownloadEtag,
    ::testing::Values(EtagRow{"quoted", {{"ETag", "\"" + kTag + "\""}}, kBody, "ok"},
                      EtagRow{"quoted with spaces and tabs around", {{"ETag", " \t\"" + kTag + "\"  "}}, kBody, "ok"},
                      EtagRow{"without quotes", {{"ETag", kTag}}, kBody, "BadAnswer"},
                      EtagRow{"weak", {{"ETag", "W/\"" + kTag + "\""}}, kBody, "BadAnswer"},
                      EtagRow{"an upper case digit",
                              {{"ETag", "\"" + std::string(1, 'A') + kTag.substr(1) + "\""}}, kBody, "BadAnswer"},
                      EtagRow{"63 digits", {{"ETag", "\"" + kTag.substr(1) + "\""}}, kBody, "BadAnswer"},
                      EtagRow{"missing", {}, kBody, "BadAnswer"},
                      EtagRow{"given twice", {{"ETag", "\"" + kTag + "\""}, {"ETag", "\"" + kTag + "\""}}, kBody,
                              "BadAnswer"},
                      EtagRow{"naming another file's bytes", {{"ETag", "\"" + sha256_hex("other") + "\""}}, kBody,
                              "BadAnswer"},
                      EtagRow{"an empty body with the empty digest", {{"ETag", "\"" + sha256_hex("") + "\""}}, "", "ok"},
                      EtagRow{"an empty body with another digest", {{"ETag", "\"" + kTag + "\""}}, "", "BadAnswer"}),
    testkit::named_by_what);

TEST(LibclientGuides, ReadsUpToTheBodyLimitAndUploadsNothingOverIt) {
  LibraryServer server;
  auto client = standin::client_for(server, server.add_device("laptop"));
  client.body_limit = 1000;
  server.store_guide(kGuideId, std::string(1000, 'g'));
  auto exact = download_guide(client, kGuideId);
  ASSERT_TRUE(exact) << outcome(exact);
  EXPECT_EQ(exact->bytes->size(), 1000u);
  server.store_guide(kGuideId, std::string(1001, 'g'));
  EXPECT_EQ(outcome(download_guide(client, kGuideId)), "TooLarge");

  const std::size_t before = server.connections();
  EXPECT_EQ(outcome(upload_guide(client, std::string(32, 'b'), std::nullopt, bytes_of(std::string(1001, 'u')))),
            "TooLarge");
  testkit::TempFolder folder;
  const auto file = folder.path() / "big.qmf";
  std::ofstream(file, std::ios::binary) << std::string(1001, 'f');
  EXPECT_EQ(outcome(upload_guide(client, std::string(32, 'b'), std::nullopt, file)), "TooLarge");
  EXPECT_EQ(server.connections(), before);
  EXPECT_EQ(outcome(upload_guide(client, std::string(32, 'b'), std::nullopt, bytes_of(std::string(1000, 'u')))), "ok");
}

TEST(LibclientGuides, StreamsAFileAtItsSizeAndRefusesOneThatCannotBeOpened) {
  LibraryServer server;
  auto client = standin::client_for(server, server.add_device("laptop"));
  testkit::TempFolder folder;
  const auto file = folder.path() / "guide.qmf";
  std::string content(200'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  std::ofstream(file, std::ios::binary) << content;
  auto stored = upload_guide(client, kGuideId, std::nullopt, file);
  ASSERT_TRUE(stored) << outcome(stored);
  EXPECT_EQ(stored->etag, sha256_hex(content));
  EXPECT_EQ(server.guide(kGuideId), content);

  auto missing = upload_guide(client, std::string(32, 'b'), std::nullopt, folder.path() / "missing.qmf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ClientErrorKind::Io);
  EXPECT_EQ(missing.error().io, std::errc::no_such_file_or_directory);
}

TEST(LibclientGuides, RefusesARevokedToken) {
  LibraryServer server;
  const std::string token = server.add_device("laptop");
  auto client = standin::client_for(server, token);
  ASSERT_TRUE(list_guides(client));
  server.revoke(token);
  EXPECT_EQ(outcome(list_guides(client)), "Unauthorized");
  EXPECT_EQ(outcome(upload_guide(client, kGuideId, std::nullopt, bytes_of(std::string(100'000, 'x')))), "Unauthorized");
  EXPECT_EQ(server.wait_requests(3).back().body, "");
}

// ------------------------------------------------------------ device and invitations

TEST(LibclientDevice, ChecksInInvitesAndLeaves) {
  LibraryServer server;
  server.set_server_name("Team library");
  const std::string token = server.add_device("laptop");
  auto client = standin::client_for(server, token);
  auto names = check_in_device(client);
  ASSERT_TRUE(names) << outcome(names);
  EXPECT_EQ(names->serverName, "Team library");
  EXPECT_EQ(names->deviceName, "laptop");
  EXPECT_EQ(server.wait_requests(1)[0].body, "{}");

  server.set_next_invitation("ABCDEFGHJKMNPQRS");
  auto code = create_invitation(client);
  ASSERT_TRUE(code) << outcome(code);
  EXPECT_EQ(code->text(), "ABCDEFGHJKMNPQRS");
  server.script_next("POST", "/v1/invitations", standin::answer(201, {}, R"({"code":"ABCDEFGHJKMNP","expiresIn":1})"));
  EXPECT_EQ(outcome(create_invitation(client)), "BadAnswer");
  server.script_next("POST", "/v1/invitations", standin::answer(201, {}, R"({"code":"ABCDEFGHJKMN"})"));
  EXPECT_EQ(outcome(create_invitation(client)), "BadAnswer");

  server.set_server_name("bad.name");
  EXPECT_EQ(outcome(check_in_device(client)), "BadAnswer");

  EXPECT_EQ(outcome(remove_device(client)), "ok");
  EXPECT_FALSE(server.knows_token(token));
  EXPECT_EQ(outcome(remove_device(client)), "Unauthorized");
}

// ------------------------------------------------------------ pairing

TEST(LibclientPairing, ProvesTheInvitationThenPairs) {
  LibraryServer server;
  server.add_invitation("ABCDEFGHJKMN");
  auto captured = capture_server_certificate(server.address());
  ASSERT_TRUE(captured);
  auto pinned = standin::client_for(server);
  pinned.tls = pinned_tls_config(captured->fingerprint);
  const auto code = *parse_invitation_code("abcd-efgh-jkmn");

  EXPECT_EQ(outcome(request_invitation_proof(pinned, captured->fingerprint, code)), "ok");
  auto paired = request_pairing(pinned, code, "  laptop  ");
  ASSERT_TRUE(paired) << outcome(paired);
  EXPECT_TRUE(server.knows_token(paired->token));
  EXPECT_EQ(paired->serverName, "Team library");

  auto seen = server.wait_requests(2);
  ASSERT_EQ(seen.size(), 2u);
  // Only the lookup travels, never the code.
  EXPECT_EQ(seen[0].body.find("ABCDEFGHJKMN"), std::string::npos);
  EXPECT_NE(seen[0].body.find(fingerprint_hex(invitation_lookup_for(code))), std::string::npos);
  EXPECT_EQ(seen[1].body, R"({"code":"ABCDEFGHJKMN","deviceName":"laptop"})");
  EXPECT_EQ(seen[0].count("Authorization"), 0u);

  // A fresh nonce each time.
  EXPECT_EQ(outcome(request_invitation_proof(pinned, captured->fingerprint, code)), "ok");
  EXPECT_NE(server.wait_requests(3)[2].body, seen[0].body);

  const auto unknown = *parse_invitation_code("ZZZZ-ZZZZ-ZZZZ");
  EXPECT_EQ(outcome(request_invitation_proof(pinned, captured->fingerprint, unknown)), "Refused pairing-code");
  EXPECT_EQ(outcome(request_pairing(pinned, unknown, "laptop")), "Refused pairing-code");
  server.give_bad_proofs(true);
  EXPECT_EQ(outcome(request_invitation_proof(pinned, captured->fingerprint, code)), "NotTheServer");

  server.script_next("POST", "/v1/pair", standin::answer(200, {}, R"({"token":")" + std::string(64, 'a') + R"("})"));
  EXPECT_EQ(outcome(request_pairing(pinned, code, "laptop")), "UnexpectedStatus 200");
  server.script_next("POST", "/v1/pair", standin::answer(201, {}, R"({"token":")" + std::string(63, 'a') + R"("})"));
  EXPECT_EQ(outcome(request_pairing(pinned, code, "laptop")), "BadAnswer");
}

TEST(LibclientPairing, TakesTheNonceFromTheSystemsGenerator) {
  LibraryServer server;
  auto files = std::make_shared<platform::system::FaultFiles>();
  files->fail(platform::system::FileCall::random, EIO);
  files->fail(platform::system::FileCall::random, EIO);
  platform::system::install_files(files);
  auto pinned = standin::client_for(server);
  auto failed = request_invitation_proof(pinned, standin::fingerprint_of(Presented::a), *parse_invitation_code("ABCDEFGHJKMN"));
  auto join = request_join(server.address(), "laptop");
  platform::system::install_files(nullptr);
  EXPECT_EQ(outcome(failed), "Io " + std::error_code(EIO, std::generic_category()).message());
  EXPECT_FALSE(join);
  EXPECT_EQ(server.connections(), 0u);
}

// ------------------------------------------------------------ joins

TEST(LibclientJoin, AsksPollsAndIsLetIn) {
  LibraryServer server;
  auto requested = request_join(server.address(), " laptop ");
  ASSERT_TRUE(requested) << outcome(requested);
  EXPECT_FALSE(requested->captured.system_ok);
  EXPECT_EQ(requested->captured.fingerprint, standin::fingerprint_of(Presented::a));
  auto joins = server.joins();
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].request, requested->started.request);
  EXPECT_EQ(joins[0].device_name, "laptop");
  EXPECT_EQ(joins[0].commitment, compute_join_commitment(requested->secret));
  EXPECT_EQ(server.wait_requests(1)[0].body.find(fingerprint_hex(requested->secret)), std::string::npos);
  EXPECT_EQ(requested->started.serverNonce, joins[0].server_nonce);

  auto polling = standin::client_for(server, std::nullopt);
  polling.tls = pinned_tls_config(requested->captured.fingerprint);
  auto cancel = std::make_shared<Cancel>();
  auto waiting = poll_join_answer(polling, requested->started.request, requested->secret, cancel);
  ASSERT_TRUE(waiting) << outcome(waiting);
  EXPECT_TRUE(std::holds_alternative<JoinWaiting>(*waiting));

  server.let_in(requested->started.request, "laptop (2)");
  auto let_in = poll_join_answer(polling, requested->started.request, requested->secret, cancel);
  ASSERT_TRUE(let_in) << outcome(let_in);
  ASSERT_TRUE(std::holds_alternative<JoinLetIn>(*let_in));
  EXPECT_EQ(std::get<JoinLetIn>(*let_in).deviceName, "laptop (2)");
  EXPECT_TRUE(server.knows_token(std::get<JoinLetIn>(*let_in).token));
  EXPECT_EQ(server.wait_requests(3)[1].body, R"({"nonce":")" + fingerprint_hex(requested->secret) + R"("})");
}

TEST(LibclientJoin, ReportsDenialExpiryAndAnswersOutsideTheTable) {
  LibraryServer server;
  auto requested = request_join(server.address(), "laptop");
  ASSERT_TRUE(requested);
  auto polling = standin::client_for(server);
  auto cancel = std::make_shared<Cancel>();
  const auto& id = requested->started.request;
  const auto& secret = requested->secret;

  server.script_next("POST", "/v1/join/", standin::answer(200, {}, R"({"state":"waiting"})"));
  EXPECT_TRUE(std::holds_alternative<JoinWaiting>(*poll_join_answer(polling, id, secret, cancel)));
  server.script_next("POST", "/v1/join/", standin::answer(204));
  EXPECT_EQ(outcome(poll_join_answer(polling, id, secret, cancel)), "UnexpectedStatus 204");
  server.script_next("POST", "/v1/join/", standin::answer(200, {}, R"({"state":"Waiting"})"));
  EXPECT_EQ(outcome(poll_join_answer(polling, id, secret, cancel)), "BadAnswer");
  server.script_next("POST", "/v1/join/", standin::answer(200, {}, R"({"state":"letIn","token":")" +
                                                                        std::string(64, 'A') + R"(","deviceName":"x"})"));
  EXPECT_EQ(outcome(poll_join_answer(polling, id, secret, cancel)), "BadAnswer");

  server.deny(id);
  EXPECT_EQ(outcome(poll_join_answer(polling, id, secret, cancel)), "Refused join-denied");
  server.expire(id);
  EXPECT_EQ(outcome(poll_join_answer(polling, id, secret, cancel)), "NotFound");

  server.script_next("POST", "/v1/join", standin::answer(200, {}, R"({"request":")" + std::string(32, 'a') +
                                                                      R"(","serverNonce":")" + std::string(64, 'b') +
                                                                      R"(","serverName":"Team"})"));
  EXPECT_EQ(outcome(request_join(server.address(), "laptop")), "UnexpectedStatus 200");
  server.script_next("POST", "/v1/join", standin::answer(403, {}, R"({"code":"device-name-taken"})"));
  EXPECT_EQ(outcome(request_join(server.address(), "laptop")), "Refused device-name-taken");

  server.present(Presented::b);
  EXPECT_EQ(outcome(poll_join_answer(polling, id, secret, cancel)), "NotTheServer");
}

TEST(LibclientJoin, ACancelEndsAHeldPollAtOnceAndStopsTheNextBeforeItIsSent) {
  LibraryServer server;
  auto requested = request_join(server.address(), "laptop");
  ASSERT_TRUE(requested);
  server.hold_polls(true);
  auto polling = standin::client_for(server);
  auto cancel = std::make_shared<Cancel>();
  auto poll = std::async(std::launch::async, [&] {
    return poll_join_answer(polling, requested->started.request, requested->secret, cancel);
  });
  ASSERT_TRUE(testkit::wait_until([&] { return server.handshakes() == 2; }));
  std::this_thread::sleep_for(milliseconds(200));
  auto cancelled_at = Clock::now();
  cancel->cancel();
  ASSERT_EQ(poll.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_LT(Clock::now() - cancelled_at, milliseconds(500));
  auto result = poll.get();
  ASSERT_TRUE(result) << outcome(result);
  EXPECT_TRUE(std::holds_alternative<JoinCancelled>(*result));

  const std::size_t connections = server.connections();
  auto after = poll_join_answer(polling, requested->started.request, requested->secret, cancel);
  ASSERT_TRUE(after);
  EXPECT_TRUE(std::holds_alternative<JoinCancelled>(*after));
  EXPECT_EQ(server.connections(), connections);
}

}  // namespace requests_test
