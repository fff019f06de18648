#include "libclient/join.hpp"

#include <random>

#include "requests.hpp"

namespace libclient {

ClientResult<JoinPoll> poll_join_answer(const LibraryClient& polling, std::string_view request_id,
                                        const Bytes32& secret, const std::shared_ptr<Cancel>& cancel) {
  if (cancel && cancel->cancelled()) return JoinPoll{JoinCancelled{}};
  if (!is_request_id(request_id)) return detail::bad_answer();
  std::string request;
  write_nonce_request(request, fingerprint_hex(secret));
  auto body = detail::answer_body(polling, Method::post, format_join_path(request_id), {detail::kJsonContent},
                                  make_bytes_body(std::move(request)), {200, 202}, kJoinAnswerLimit, cancel);
  if (cancel && cancel->cancelled()) {
    // Both ready at once: neither side is favoured.
    static thread_local std::minstd_rand coin{std::random_device{}()};
    if (!body || coin() % 2 == 0) return JoinPoll{JoinCancelled{}};
  }
  if (!body) return body.error();
  auto answer = read_join_answer(*body);
  if (!answer || !check_join_answer(*answer)) return detail::bad_answer();
  if (auto* let_in = std::get_if<JoinLetIn>(&*answer)) return JoinPoll{std::move(*let_in)};
  return JoinPoll{JoinWaiting{}};
}

}  // namespace libclient
