#include "requests.hpp"

#include "platform/system/files.hpp"

namespace libclient::detail {

ClientResult<std::string> answer_body(const LibraryClient& client, Method method, std::string_view path,
                                      std::vector<Header> headers, RequestBody body,
                                      std::initializer_list<std::uint16_t> accepted, std::uint64_t limit,
                                      const std::shared_ptr<Cancel>& cancel) {
  auto response = send_request(client, method, path, std::move(headers), std::move(body), cancel);
  if (!response) return response.error();
  auto checked = check_response_status(std::move(*response), accepted);
  if (!checked) return checked.error();
  return read_response_body(*checked, limit);
}

ClientResult<platform::Done> no_answer_body(const LibraryClient& client, Method method, std::string_view path,
                                            std::vector<Header> headers, std::initializer_list<std::uint16_t> accepted,
                                            const std::shared_ptr<Cancel>& cancel) {
  auto response = send_request(client, method, path, std::move(headers), make_empty_body(), cancel);
  if (!response) return response.error();
  auto checked = check_response_status(std::move(*response), accepted);
  if (!checked) return checked.error();
  return platform::Done{};
}

ClientError bad_answer() { return client_error(ClientErrorKind::BadAnswer); }

ClientResult<Bytes32> random_32_bytes() {
  Bytes32 out{};
  if (auto error = platform::system::files().random_bytes(out.data(), out.size())) return client_error_from_io(error);
  return out;
}

}  // namespace libclient::detail
