#include "platform/shell/socket_single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "json/parse.hpp"
#include "json/print.hpp"
#include "platform/threads.hpp"

namespace platform::shell {

namespace {

constexpr std::size_t kMaxHandOver = 1 << 20;

std::string runtime_folder() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) return dir;
  return "/tmp/quellmark-" + std::to_string(::getuid());
}

// The folder must be ours and closed to others, or another user could plant
// a socket that the second launch would talk to.
Status ensure_private_folder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{"the runtime folder " + folder + " could not be created"};
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0077) != 0) {
    return Error{"the runtime folder " + folder + " is not private to this user"};
  }
  return done();
}

bool fill_address(sockaddr_un& addr, const std::string& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool write_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_until_eof(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxHandOver) return false;
  }
}

}  // namespace

struct SocketSingleInstance::Listener {
  std::mutex mutex;
  LaunchHandler handler;
  Post post;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::string socket_path;
  // Kept by the serving thread until it has stopped listening.
  std::promise<void> stopped;

  void serve() {
    struct Done {
      std::promise<void>& p;
      ~Done() { p.set_value(); }
    } done{stopped};
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      handle(fd);
      ::close(fd);
    }
  }

  void handle(int fd) {
    if (!peer_is_us(fd)) return;
    // A stalled peer must not hold up the next launch for long.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string text;
    if (!read_until_eof(fd, text)) return;
    auto parsed = json::parse_tree(text);
    if (!parsed) return;
    json::Value& message = *parsed;
    if (!message.is_object() || !message.contains("args") || !message["args"].is_array() ||
        !message.contains("cwd") || !message["cwd"].is_string()) {
      return;
    }
    std::vector<std::string> args;
    for (const auto& a : message["args"]) {
      if (!a.is_string()) return;
      args.push_back(a.get<std::string>());
    }
    std::string cwd = message["cwd"].get<std::string>();
    write_all(fd, "ok");
    LaunchHandler h;
    {
      std::lock_guard lock(mutex);
      h = handler;
    }
    if (h && post) {
      post([h, args = std::move(args), cwd = std::move(cwd)]() mutable { h(std::move(args), std::move(cwd)); });
    }
  }

  ~Listener() {
    if (listen_fd >= 0) ::close(listen_fd);
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
  }
};

SocketSingleInstance::SocketSingleInstance(Post post, std::string folder)
    : post_(std::move(post)), folder_(std::move(folder)), listener_(std::make_shared<Listener>()) {
  listener_->post = post_;
}

SocketSingleInstance::~SocketSingleInstance() { release(); }

void SocketSingleInstance::release() {
  if (listener_->wake[1] >= 0 && !released_) {
    char c = 0;
    [[maybe_unused]] auto n = ::write(listener_->wake[1], &c, 1);
    // A hand-over being answered may take its 2 s receive time-out; after
    // that the thread is gone and no launch can reach this process.
    listener_->stopped.get_future().wait_for(std::chrono::seconds(5));
    if (listener_->listen_fd >= 0) {
      ::close(listener_->listen_fd);
      listener_->listen_fd = -1;
    }
  }
  released_ = true;
  if (!listener_->socket_path.empty()) {
    ::unlink(listener_->socket_path.c_str());
    listener_->socket_path.clear();
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

void SocketSingleInstance::on_second_launch(LaunchHandler handler) {
  std::lock_guard lock(listener_->mutex);
  listener_->handler = std::move(handler);
}

Result<SingleInstance::Role> SocketSingleInstance::claim(const std::string& identifier,
                                                         const std::vector<std::string>& args,
                                                         const std::string& cwd) {
  std::string folder = folder_.empty() ? runtime_folder() : folder_;
  if (auto ok = ensure_private_folder(folder); !ok) return ok.error();
  std::string lock_path = folder + "/" + identifier + ".lock";
  std::string socket_path = folder + "/" + identifier + ".sock";
  sockaddr_un addr{};
  if (!fill_address(addr, socket_path)) return Error{"the instance socket's path is too long"};

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return Error{"the instance lock could not be opened"};
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    lock_fd_ = lock_fd;
    ::unlink(socket_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0 || ::pipe2(listener_->wake, O_CLOEXEC) != 0) {
      if (fd >= 0) ::close(fd);
      return Error{"the instance socket could not be opened"};
    }
    ::chmod(socket_path.c_str(), 0600);
    listener_->listen_fd = fd;
    listener_->socket_path = socket_path;
    auto started = threads::spawn_detached("", [l = listener_] { l->serve(); });
    if (!started) return started.error();
    return Role::Primary;
  }
  ::close(lock_fd);

  json::Value message = {{"args", args}, {"cwd", cwd}};
  std::string text = json::message_text(message);
  // The first instance may hold the lock a moment before it listens.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{"the instance socket could not be opened"};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool sent = peer_is_us(fd) && write_all(fd, text) && ::shutdown(fd, SHUT_WR) == 0;
      std::string reply;
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      bool answered = sent && read_until_eof(fd, reply) && reply == "ok";
      ::close(fd);
      if (answered) return Role::HandedOver;
      return Error{"the running instance did not take the launch"};
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() > deadline) {
      return Error{"the running instance could not be reached"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace platform::shell
