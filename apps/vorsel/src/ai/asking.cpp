#include "asking.hpp"

#include "vorsel/ai/owner.hpp"
#include "vorsel/credential_store.hpp"

namespace vorsel::ai {

::ai::AiResult<::ai::Account> account_for_command() {
  const auto path = ai_settings_path();
  const ::ai::Stored stored = path ? load_ai_settings(*path) : ::ai::Stored{};
  return ::ai::effective_account(stored, open_credential_store());
}

bool can_ask(const ::ai::Account& account) {
  if (account.model.empty()) return false;
  return !::ai::has_fixed_address(account.provider) || account.key.has_value();
}

}  // namespace vorsel::ai
