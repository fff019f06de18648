#pragma once

// The JSON records a library server answers with, the request bodies the
// program sends, and the value checks each flow applies right after reading
// an answer. Pure functions; any thread.
//
// Every answer is one JSON object and nothing but white space after it.
// Keys match exactly; a key a record does not name is skipped with its
// value; a named key given twice fails, also when its first value was null;
// values are type-checked as they are read. A reading failure carries a
// short description for diagnostics only: no caller shows, stores or sends
// it, and every flow turns it into its bad-answer error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/result.hpp"
#include "libclient/codes.hpp"

namespace libclient {

// ------------------------------------------------------------ answers

// One guide as the server holds it; also the answer to an upload. `id` is
// read as a guide id and `etag` and `coverHash` as etags, at once.
struct GuideSummary {
  std::string id;
  std::string title;
  std::uint32_t steps = 0;
  std::string updatedAt;  // kept as the server wrote it
  std::string etag;
  std::optional<std::string> coverHash;

  friend bool operator==(const GuideSummary&, const GuideSummary&) = default;
};

// GET /v1/guides. One element that does not read fails the whole list.
struct GuideList {
  std::vector<GuideSummary> guides;

  friend bool operator==(const GuideList&, const GuideList&) = default;
};

// POST /v1/pair.
struct PairResponse {
  std::string token;
  std::optional<std::string> serverName;

  friend bool operator==(const PairResponse&, const PairResponse&) = default;
};

// POST /v1/invitations.
struct InvitationResponse {
  std::string code;
  std::uint64_t expiresIn = 0;  // required, but its value is not used

  friend bool operator==(const InvitationResponse&, const InvitationResponse&) = default;
};

// POST /v1/invitations/proof.
struct InvitationProof {
  std::string proof;

  friend bool operator==(const InvitationProof&, const InvitationProof&) = default;
};

// POST /v1/join.
struct JoinStarted {
  std::string request;
  std::string serverNonce;
  std::string serverName;

  friend bool operator==(const JoinStarted&, const JoinStarted&) = default;
};

// POST /v1/join/{request}, tagged by `state`: "waiting" or "letIn".
struct JoinWaiting {
  friend bool operator==(const JoinWaiting&, const JoinWaiting&) = default;
};
struct JoinLetIn {
  std::string token;
  std::string deviceName;  // taken as the server gave it

  friend bool operator==(const JoinLetIn&, const JoinLetIn&) = default;
};
using JoinAnswer = std::variant<JoinWaiting, JoinLetIn>;

// PUT /v1/device.
struct DeviceAnswer {
  std::string serverName;
  std::string deviceName;

  friend bool operator==(const DeviceAnswer&, const DeviceAnswer&) = default;
};

// The body of a refused request. `detail` is read and reaches no caller.
struct ErrorBody {
  std::string code;
  std::optional<std::string> detail;

  friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

// Each reads a complete answer body.
json::Result<GuideSummary> read_guide_summary(std::string_view body);
json::Result<GuideList> read_guide_list(std::string_view body);
json::Result<PairResponse> read_pair_response(std::string_view body);
json::Result<InvitationResponse> read_invitation_response(std::string_view body);
json::Result<InvitationProof> read_invitation_proof(std::string_view body);
json::Result<JoinStarted> read_join_started(std::string_view body);
// The `state` may stand anywhere. "waiting" ignores every other entry;
// "letIn" needs the texts `token` and `deviceName`.
json::Result<JoinAnswer> read_join_answer(std::string_view body);
json::Result<DeviceAnswer> read_device_answer(std::string_view body);
json::Result<ErrorBody> read_error_body(std::string_view body);

// ------------------------------------------------- checks after reading
//
// One per answer, so that no flow forgets one. A failed check is the flow's
// bad answer, like a failed reading.

// The token must be a bearer token. The server name is kept trimmed when it
// is a valid server name and is dropped otherwise, which is no failure.
std::optional<PairResponse> check_pair_response(PairResponse answer);
// The new code, parsed as every code from outside is.
std::optional<InvitationCode> check_invitation_response(const InvitationResponse& answer);
// The proof's 32 bytes.
std::optional<Bytes32> check_invitation_proof(const InvitationProof& answer);

// A join request as the server started it.
struct StartedJoin {
  std::string request;
  Bytes32 serverNonce{};
  std::string serverName;

  friend bool operator==(const StartedJoin&, const StartedJoin&) = default;
};
// A request id, a 32-byte nonce and a valid server name.
std::optional<StartedJoin> check_join_started(const JoinStarted& answer);
// Waiting passes; a let-in needs a bearer token.
bool check_join_answer(const JoinAnswer& answer);
// A valid server name and a valid device name.
bool check_device_answer(const DeviceAnswer& answer);

// ------------------------------------------------------ request bodies
//
// Each appends its body's JSON text to `out`: the fields in declared order
// as JSON strings, no white space outside them. The flows trim what they put
// in; the writers write the texts as given.

// POST /v1/invitations/proof: `lookup`, `nonce` (64 hexadecimal digits each).
void write_proof_request(std::string& out, std::string_view lookup, std::string_view nonce);
// POST /v1/pair: `code` (normalised), `deviceName`.
void write_pair_request(std::string& out, std::string_view code, std::string_view device_name);
// POST /v1/join: `deviceName`, `commitment`.
void write_join_request(std::string& out, std::string_view device_name, std::string_view commitment);
// POST /v1/join/{request}: `nonce`, the join secret in hexadecimal.
void write_nonce_request(std::string& out, std::string_view nonce);
// PUT /v1/device: "{}".
void write_device_request(std::string& out);

}  // namespace libclient
