#include "libclient/pairing.hpp"

#include "libclient/transport.hpp"
#include "requests.hpp"
#include "text.hpp"

namespace libclient {

ClientResult<CapturedCertificate> capture_server_certificate(const ServerAddress& address, const ClientLimits& limits) {
  auto verifier = new_capture_verifier();
  auto connected = connect_and_close(unpaired_client(address, build_tls_config(verifier), limits));
  if (!connected) return connected.error();
  auto captured = take_captured_certificate(*verifier);
  if (!captured) return client_error(ClientErrorKind::Unreachable);
  return *captured;
}

ClientResult<platform::Done> request_invitation_proof(const LibraryClient& pinned, const Fingerprint& fingerprint,
                                                      const InvitationCode& code) {
  auto nonce = detail::random_32_bytes();
  if (!nonce) return nonce.error();
  std::string request;
  write_proof_request(request, fingerprint_hex(invitation_lookup_for(code)), fingerprint_hex(*nonce));
  auto body = detail::answer_body(pinned, Method::post, "/v1/invitations/proof", {detail::kJsonContent},
                                  make_bytes_body(std::move(request)), {200}, kSmallAnswerLimit);
  if (!body) return body.error();
  auto answer = read_invitation_proof(*body);
  if (!answer) return detail::bad_answer();
  auto proof = check_invitation_proof(*answer);
  if (!proof) return detail::bad_answer();
  if (!same_32_bytes(*proof, expected_invitation_proof(code, fingerprint.bytes, *nonce))) {
    return client_error(ClientErrorKind::NotTheServer);
  }
  return platform::Done{};
}

ClientResult<PairResponse> request_pairing(const LibraryClient& pinned, const InvitationCode& code,
                                           std::string_view device_name) {
  std::string request;
  write_pair_request(request, code.text(), detail::trim(device_name));
  auto body = detail::answer_body(pinned, Method::post, "/v1/pair", {detail::kJsonContent},
                                  make_bytes_body(std::move(request)), {201}, kSmallAnswerLimit);
  if (!body) return body.error();
  auto answer = read_pair_response(*body);
  if (!answer) return detail::bad_answer();
  auto checked = check_pair_response(std::move(*answer));
  if (!checked) return detail::bad_answer();
  return std::move(*checked);
}

ClientResult<JoinRequested> request_join(const ServerAddress& address, std::string_view device_name,
                                         const ClientLimits& limits) {
  auto secret = detail::random_32_bytes();
  if (!secret) return secret.error();
  std::string request;
  write_join_request(request, detail::trim(device_name), compute_join_commitment(*secret));
  auto verifier = new_capture_verifier();
  auto client = unpaired_client(address, build_tls_config(verifier), limits);
  auto response = send_request(client, Method::post, "/v1/join", {detail::kJsonContent},
                               make_bytes_body(std::move(request)));
  if (!response) return response.error();
  // The certificate of this handshake, before the status is looked at.
  auto captured = take_captured_certificate(*verifier);
  if (!captured) return client_error(ClientErrorKind::Unreachable);
  auto checked = check_response_status(std::move(*response), {202});
  if (!checked) return checked.error();
  auto body = read_response_body(*checked, kDeviceAnswerLimit);
  if (!body) return body.error();
  auto answer = read_join_started(*body);
  if (!answer) return detail::bad_answer();
  auto started = check_join_started(*answer);
  if (!started) return detail::bad_answer();
  return JoinRequested{std::move(*started), *captured, *secret};
}

ClientResult<DeviceAnswer> check_in_device(const LibraryClient& paired) {
  std::string request;
  write_device_request(request);
  auto body = detail::answer_body(paired, Method::put, "/v1/device", {detail::kJsonContent},
                                  make_bytes_body(std::move(request)), {200}, kDeviceAnswerLimit);
  if (!body) return body.error();
  auto answer = read_device_answer(*body);
  if (!answer || !check_device_answer(*answer)) return detail::bad_answer();
  return std::move(*answer);
}

ClientResult<platform::Done> remove_device(const LibraryClient& paired, const std::shared_ptr<Cancel>& cancel) {
  return detail::no_answer_body(paired, Method::del, "/v1/device", {}, {204}, cancel);
}

ClientResult<InvitationCode> create_invitation(const LibraryClient& paired) {
  auto body = detail::answer_body(paired, Method::post, "/v1/invitations", {}, make_empty_body(), {201},
                                  kSmallAnswerLimit);
  if (!body) return body.error();
  auto answer = read_invitation_response(*body);
  if (!answer) return detail::bad_answer();
  auto code = check_invitation_response(*answer);
  if (!code) return detail::bad_answer();
  return std::move(*code);
}

}  // namespace libclient
