#include "platform/shell/access.hpp"

#include <atomic>
#include <mutex>

namespace platform::shell {

namespace {
std::mutex& check_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const AccessCheck>& check_slot() {
  static std::shared_ptr<const AccessCheck> slot;
  return slot;
}
std::shared_ptr<const AccessCheck> current_check() {
  std::lock_guard lock(check_mutex());
  return check_slot();
}
}  // namespace

Status install_access_check(std::shared_ptr<const AccessCheck> check) {
  if (!check) return Error{"an access check is needed"};
  std::lock_guard lock(check_mutex());
  if (check_slot()) return Error{"the access check is installed already"};
  check_slot() = std::move(check);
  return done();
}

bool access_check_installed() { return current_check() != nullptr; }

bool admit_call(const Invoke& call, Responder& responder) {
  auto check = current_check();
  if (!check) return true;
  if (auto refusal = check->refuse(call)) {
    responder.reject(json::Value(std::move(*refusal)));
    return false;
  }
  return true;
}

void deliver_call(const CommandHandler& handler, Invoke call, Responder responder) {
  if (!admit_call(call, responder)) return;
  if (!handler) {
    responder.reject(json::Value("no command handler"));
    return;
  }
  handler(std::move(call), std::move(responder));
}

void uninstall_access_check_for_tests() {
  std::lock_guard lock(check_mutex());
  check_slot().reset();
}

}  // namespace platform::shell
