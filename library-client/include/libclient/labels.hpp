#pragma once

// The domain labels of the join derivations. Each is hashed as its ASCII
// text followed by one zero byte, so no label is a prefix of another's
// message. They belong to the protocol: the program and every library server
// (the tests' stand-in included) hash the same texts, and they change only
// with a new protocol version.

#include <string_view>

namespace libclient::labels {

// The lookup value that names an invitation to the server.
inline constexpr std::string_view kLookup = "quellmark library lookup v1";
// The key that proves knowledge of an invitation code; never sent.
inline constexpr std::string_view kKey = "quellmark library key v1";
// The server's proof over the certificate and the client's nonce.
inline constexpr std::string_view kProof = "quellmark library proof v1";
// The six digits both sides show while a join request waits.
inline constexpr std::string_view kConfirmation = "quellmark join digits v1";

}  // namespace libclient::labels
