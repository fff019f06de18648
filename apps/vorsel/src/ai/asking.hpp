#pragma once

// The steps every AI command that asks a model takes before its first
// request.

#include "ai/account.hpp"
#include "ai/error.hpp"

namespace vorsel::ai {

// The account of the stored choice, read with a credential store handle of
// this command's own: notSetUp, keyMissing, keychain or badBaseUrl.
::ai::AiResult<::ai::Account> account_for_command();

// Whether the account can be asked: it names a model, and a provider at a
// fixed address has a key.
bool can_ask(const ::ai::Account& account);

}  // namespace vorsel::ai
