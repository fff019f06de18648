#pragma once

// First contact and the requests around a pairing: capturing the server's
// certificate, the invitation proof, pairing, asking to join, checking in,
// leaving and inviting. Nothing is kept between calls.

#include <memory>
#include <string_view>

#include "libclient/client.hpp"
#include "libclient/codes.hpp"
#include "libclient/tls.hpp"
#include "libclient/transport.hpp"
#include "libclient/wire.hpp"

namespace libclient {

// The handshake alone under a capturing verifier, then a polite close whose
// outcome is ignored. No HTTP request is sent.
ClientResult<CapturedCertificate> capture_server_certificate(const ServerAddress& address,
                                                             const ClientLimits& limits = default_client_limits());

// POST /v1/invitations/proof on the pinned connection: sends the code's
// lookup and a fresh nonce, never the code, and compares the answer with
// the proof for this fingerprint in constant time; another is NotTheServer.
ClientResult<platform::Done> request_invitation_proof(const LibraryClient& pinned, const Fingerprint& fingerprint,
                                                      const InvitationCode& code);
// POST /v1/pair: 201 only; the token checked.
ClientResult<PairResponse> request_pairing(const LibraryClient& pinned, const InvitationCode& code,
                                           std::string_view device_name);

struct JoinRequested {
  StartedJoin started;
  CapturedCertificate captured;  // the handshake of this very exchange
  Bytes32 secret{};              // proves the join at every poll; the server saw only its digest
};
// POST /v1/join on a capturing connection: 202 only.
ClientResult<JoinRequested> request_join(const ServerAddress& address, std::string_view device_name,
                                         const ClientLimits& limits = default_client_limits());

inline constexpr std::uint64_t kSmallAnswerLimit = 4'096;
inline constexpr std::uint64_t kDeviceAnswerLimit = 16'384;

// PUT /v1/device with "{}": the names the server knows itself and this device by.
ClientResult<DeviceAnswer> check_in_device(const LibraryClient& paired);
// DELETE /v1/device: 204 only. A cancel drops the exchange at once.
ClientResult<platform::Done> remove_device(const LibraryClient& paired, const std::shared_ptr<Cancel>& cancel = nullptr);
// POST /v1/invitations: 201 and a code that parses.
ClientResult<InvitationCode> create_invitation(const LibraryClient& paired);

}  // namespace libclient
