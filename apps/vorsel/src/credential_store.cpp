#include "vorsel/credential_store.hpp"

#include <string>

#include "vorsel/context.hpp"

namespace vorsel {

platform::system::CredentialStore open_credential_store() {
  return platform::system::CredentialStore(std::string(kIdentifier));
}

}  // namespace vorsel
