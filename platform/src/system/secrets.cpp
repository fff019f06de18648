#include <libsecret/secret.h>

#include "platform/system/system.hpp"

namespace platform::system {

namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "io.quellmark.vorsel.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// The service's own message stays out: it may quote the item.
Error store_error(GError* error, const char* what) {
  if (error) g_error_free(error);
  return Error{std::string("the credential store could not ") + what + " the entry"};
}

}  // namespace

Result<std::optional<std::string>> LinuxSystem::read_secret(const std::string& service, const std::string& entry) {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", service.c_str(), "entry",
                                             entry.c_str(), nullptr);
  if (error) return store_error(error, "read");
  if (!found) return std::optional<std::string>{};
  std::string secret(found);
  secret_password_free(found);
  return std::optional<std::string>{std::move(secret)};
}

Status LinuxSystem::write_secret(const std::string& service, const std::string& entry, const std::string& secret) {
  GError* error = nullptr;
  const std::string label = service + " " + entry;
  const gboolean stored =
      secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                 &error, "service", service.c_str(), "entry", entry.c_str(), nullptr);
  if (error || !stored) return store_error(error, "store");
  return done();
}

Status LinuxSystem::delete_secret(const std::string& service, const std::string& entry) {
  GError* error = nullptr;
  // FALSE without an error: nothing matched, which counts as deleted.
  secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service.c_str(), "entry", entry.c_str(),
                             nullptr);
  if (error) return store_error(error, "delete");
  return done();
}

Result<std::optional<std::string>> MemorySystem::read_secret(const std::string& service, const std::string& entry) {
  std::lock_guard lock(secrets_mutex_);
  if (secrets_fail || unreadable_secrets.count(entry)) return Error{"the credential store could not read the entry"};
  auto found = secrets_.find({service, entry});
  if (found == secrets_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{found->second};
}

Status MemorySystem::write_secret(const std::string& service, const std::string& entry, const std::string& secret) {
  std::lock_guard lock(secrets_mutex_);
  if (secrets_fail || unwritable_secrets.count(entry)) return Error{"the credential store could not store the entry"};
  secrets_[{service, entry}] = secret;
  return done();
}

Status MemorySystem::delete_secret(const std::string& service, const std::string& entry) {
  std::lock_guard lock(secrets_mutex_);
  if (secrets_fail || undeletable_secrets.count(entry)) return Error{"the credential store could not delete the entry"};
  secrets_.erase({service, entry});
  return done();
}

std::map<std::pair<std::string, std::string>, std::string> MemorySystem::secrets() const {
  std::lock_guard lock(secrets_mutex_);
  return secrets_;
}

}  // namespace platform::system
