#pragma once

// Single instance over a Unix socket in the user's runtime folder. The first
// process holds an exclusive lock on `<identifier>.lock` beside the data it
// guards, writes its socket's path into it and listens on
// `<identifier>-<data folder's tag>.sock`; a later one finds the lock taken, reads where the
// socket is, hands its arguments and working directory over it (byte for
// byte, names that are not UTF-8 too) and is told to exit. Only a peer of
// the same user is listened to. The primary takes its socket and lock file
// away as it ends.

#include <functional>
#include <memory>
#include <string>

#include "platform/shell/shell.hpp"

namespace platform::shell {

class SocketSingleInstance final : public SingleInstance {
 public:
  // `post` hands the second-launch handler to the main thread.
  using Post = std::function<bool(MainTask)>;
  // `folder`: where the socket lives; empty for $XDG_RUNTIME_DIR (or a
  // private folder under /tmp when that is not set). `lock_folder`: where
  // the lock lives; empty for `folder` when that is given, else the data
  // folder the system names for the identifier.
  explicit SocketSingleInstance(Post post, std::string folder = {}, std::string lock_folder = {});
  ~SocketSingleInstance() override;

  Result<Role> claim(const std::string& identifier, const std::vector<std::string>& args,
                     const std::string& cwd) override;
  void on_second_launch(LaunchHandler handler) override;
  // Stops the listener and waits for it, removes the socket and the lock
  // file and drops the lock. The program's end does the same.
  void release() override;

 private:
  struct Listener;
  Post post_;
  std::string folder_;
  std::string lock_folder_;
  // Claims started again because the lock file went away under them; a few
  // at most, so that a folder whose files keep vanishing ends in an error.
  static constexpr int kMostReclaims = 8;
  int reclaims_ = 0;
  std::shared_ptr<Listener> listener_;
};

}  // namespace platform::shell
