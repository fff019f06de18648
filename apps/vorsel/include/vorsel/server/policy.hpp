#pragma once

// The machine policy: the library server an organisation names for this
// computer, read once per process from the system's policy values.

#include <optional>
#include <string>
#include <string_view>

#include "libclient/address.hpp"
#include "libclient/codes.hpp"
#include "libclient/fingerprint.hpp"

namespace vorsel::server {

struct MachinePolicy {
  std::optional<libclient::ServerAddress> address;
  std::optional<libclient::InvitationCode> enrollment_code;
  std::optional<libclient::Fingerprint> fingerprint;
};

// The trimmed text of one value: a text value of 2 to 65,536 bytes in
// strict UTF-16, the local machine's before the user's (a local-machine
// value hides the user's even when blank); none when missing or blank.
std::optional<std::string> read_policy_value(std::string_view name);

// Read and parsed on the first call; the same record for the rest of the
// process. Any thread.
const MachinePolicy& read_machine_policy();
// Tests: the next call reads the values again. Not while another thread reads.
void reset_machine_policy_for_tests();

// The policy names this address: the same host text and the same port.
bool policy_names(const MachinePolicy& policy, const libclient::ServerAddress& address);

}  // namespace vorsel::server
