#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "libclient/codes.hpp"
#include "libclient/pairing.hpp"
#include "libclient/transport.hpp"
#include "platform/clock.hpp"
#include "vorsel/server/managed.hpp"
#include "vorsel/server/policy.hpp"

namespace vorsel::server {

namespace {

constexpr int kInvitationHours = 24;

InviteRefusal invitation_refusal(const libclient::ClientError& error) {
  if (error.kind == libclient::ClientErrorKind::Unauthorized) return InviteRefusal::unpaired;
  if (error.kind == libclient::ClientErrorKind::Unreachable) return InviteRefusal::unreachable;
  return InviteRefusal::failed;
}

// DELETE /v1/device, dropped when it has not finished once `limit` has
// passed on the process clock. Its outcome does not matter to the caller.
void tell_server_device_goes(const libclient::LibraryClient& client, std::chrono::milliseconds limit) {
  struct Timer {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
  };
  auto timer = std::make_shared<Timer>();
  auto cancel = std::make_shared<libclient::Cancel>();
  const auto end = platform::clock().steady_now() + limit;
  // The process clock decides when the time is up; a fake clock moves it,
  // so the timer looks again every few milliseconds of real time.
  std::thread watch([timer, cancel, end] {
    std::unique_lock lock(timer->mutex);
    while (!timer->done) {
      if (platform::clock().steady_now() >= end) {
        lock.unlock();
        cancel->cancel();
        return;
      }
      timer->finished.wait_for(lock, std::chrono::milliseconds{20});
    }
  });
  (void)libclient::remove_device(client, cancel);
  {
    std::lock_guard lock(timer->mutex);
    timer->done = true;
  }
  timer->finished.notify_all();
  watch.join();
}

}  // namespace

Outcome<Invitation, InviteRefusal> invite_server() {
  auto paired = load_paired_server();
  if (!paired) return InviteRefusal::notPaired;
  auto client = client_for_pairing(*paired);
  if (!client) return InviteRefusal::notPaired;
  auto code = libclient::create_invitation(*client);
  if (!code) return invitation_refusal(code.error());

  json::Ordered view = json::Ordered::object();
  view["code"] = libclient::format_invitation_code(*code);
  auto address = libclient::parse_server_address(paired->address);
  view["link"] = address ? libclient::build_join_link(*address, *code) : std::string();
  view["server"] = paired->server ? json::Ordered(*paired->server) : json::Ordered(nullptr);
  view["address"] = paired->address;
  view["hours"] = kInvitationHours;
  return view;
}

void unpair_server(AppHandle app) {
  if (auto paired = load_paired_server(); paired && paired->managed && read_machine_policy().address) return;
  // What the watcher is fetching or sending for this pairing stops now, not
  // after the server was told.
  stop_pairing_work();
  if (auto paired = load_paired_server()) {
    if (auto client = client_for_pairing(*paired)) tell_server_device_goes(*client, kLeaveLimit);
  }
  forget_pairing(app);
}

}  // namespace vorsel::server
