#pragma once

// Single instance over a Unix socket in the user's runtime folder. The first
// process holds an exclusive lock on `<identifier>.lock` and listens on
// `<identifier>.sock`; a later one finds the lock taken, hands its arguments
// and working directory over the socket and is told to exit. Only a peer of
// the same user is listened to.

#include <functional>
#include <memory>
#include <string>

#include "platform/shell/shell.hpp"

namespace platform::shell {

class SocketSingleInstance final : public SingleInstance {
 public:
  // `post` hands the second-launch handler to the main thread.
  using Post = std::function<bool(MainTask)>;
  // `folder`: where the lock and socket live; empty for $XDG_RUNTIME_DIR (or
  // a private folder under /tmp when that is not set).
  explicit SocketSingleInstance(Post post, std::string folder = {});
  ~SocketSingleInstance() override;

  Result<Role> claim(const std::string& identifier, const std::vector<std::string>& args,
                     const std::string& cwd) override;
  void on_second_launch(LaunchHandler handler) override;
  // Stops the listener and waits for it, removes the socket and drops the lock.
  void release() override;

 private:
  struct Listener;
  Post post_;
  std::string folder_;
  int lock_fd_ = -1;
  bool released_ = false;
  std::shared_ptr<Listener> listener_;
};

}  // namespace platform::shell
