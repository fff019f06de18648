#pragma once

// The program's own entries in the credential store.

#include "platform/system/credentials.hpp"

namespace vorsel {

// A handle bound to the program's service name. Each command that needs a
// key opens its own and drops it at its end; its calls must not run on the
// main thread.
platform::system::CredentialStore open_credential_store();

}  // namespace vorsel
