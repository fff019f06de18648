#pragma once

// One poll of a join request that waits for the administrator. The loop
// around it (poll again, wait after Unreachable, the overall deadline)
// belongs to the joining flow.

#include <memory>
#include <string_view>
#include <variant>

#include "libclient/client.hpp"
#include "libclient/transport.hpp"
#include "libclient/wire.hpp"

namespace libclient {

inline constexpr std::uint64_t kJoinAnswerLimit = 16'384;

struct JoinCancelled {
  friend bool operator==(const JoinCancelled&, const JoinCancelled&) = default;
};
using JoinPoll = std::variant<JoinWaiting, JoinLetIn, JoinCancelled>;

// POST /v1/join/{request} with the secret on the pinned polling client.
// A cancel drops the exchange at once; a poll started after the cancel
// sends nothing. "join-denied" is Refused with that code.
ClientResult<JoinPoll> poll_join_answer(const LibraryClient& polling, std::string_view request_id,
                                        const Bytes32& secret, const std::shared_ptr<Cancel>& cancel);

}  // namespace libclient
