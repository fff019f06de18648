#pragma once

// A handle on the credential store bound to one service, so that the code
// that keeps keys names only its entries. Opened once per command and
// dropped at its end; its calls go to the installed system and may wait on
// an unlock prompt, so they never run on the main thread.

#include <optional>
#include <string>
#include <utility>

#include "platform/result.hpp"

namespace platform::system {

class CredentialStore {
 public:
  explicit CredentialStore(std::string service) : service_(std::move(service)) {}

  // The entry's text; none when there is no such entry.
  Result<std::optional<std::string>> read(const std::string& entry) const;
  // Creates or replaces the entry.
  Status write(const std::string& entry, const std::string& secret) const;
  // Removes the entry; a missing one counts as removed.
  Status remove(const std::string& entry) const;

  const std::string& service() const { return service_; }

 private:
  std::string service_;
};

}  // namespace platform::system
