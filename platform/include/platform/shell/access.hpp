#pragma once

// The access check in front of every page call. Each backend hands every
// call from a page (the program's commands and the shell's own operations)
// through `deliver_call`, so the check runs the same way whatever shell the
// program is built with.

#include <memory>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "platform/shell/shell.hpp"

namespace platform::shell {

class AccessCheck {
 public:
  virtual ~AccessCheck() = default;
  // The text the call is rejected with, or nothing when it may go on.
  virtual std::optional<std::string> refuse(const Invoke& call) const = 0;
};

// Installed once, before the loop runs; a second check is refused and none
// is ever removed. Until one is installed every call goes through (the
// shell's own tests run so).
Status install_access_check(std::shared_ptr<const AccessCheck> check);
bool access_check_installed();

// The check on its own, for a backend that answers an operation itself:
// true when the call may go on; otherwise the responder has been rejected.
bool admit_call(const Invoke& call, Responder& responder);

// Checks the call and, when it may go on, hands it to `handler`; a refused
// call never reaches the program.
void deliver_call(const CommandHandler& handler, Invoke call, Responder responder);

// Tests only.
void uninstall_access_check_for_tests();

}  // namespace platform::shell
