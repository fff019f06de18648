#include "platform/system/credentials.hpp"

#include "platform/system/system.hpp"

namespace platform::system {

Result<std::optional<std::string>> CredentialStore::read(const std::string& entry) const {
  return get().read_secret(service_, entry);
}

Status CredentialStore::write(const std::string& entry, const std::string& secret) const {
  return get().write_secret(service_, entry, secret);
}

Status CredentialStore::remove(const std::string& entry) const { return get().delete_secret(service_, entry); }

}  // namespace platform::system
