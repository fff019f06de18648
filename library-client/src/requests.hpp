#pragma once

// The steps every request of the table shares: send, check the status,
// read the answer under its limit.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "libclient/transport.hpp"

namespace libclient::detail {

inline const Header kJsonContent{"Content-Type", "application/json"};

ClientResult<std::string> answer_body(const LibraryClient& client, Method method, std::string_view path,
                                      std::vector<Header> headers, RequestBody body,
                                      std::initializer_list<std::uint16_t> accepted, std::uint64_t limit,
                                      const std::shared_ptr<Cancel>& cancel = nullptr);
// For the requests whose answer has no body worth reading.
ClientResult<platform::Done> no_answer_body(const LibraryClient& client, Method method, std::string_view path,
                                            std::vector<Header> headers, std::initializer_list<std::uint16_t> accepted,
                                            const std::shared_ptr<Cancel>& cancel = nullptr);

ClientError bad_answer();
// 32 bytes from the system's generator; its failure is Io.
ClientResult<Bytes32> random_32_bytes();

}  // namespace libclient::detail
