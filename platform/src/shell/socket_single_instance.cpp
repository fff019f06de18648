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
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "json/parse.hpp"
#include "json/print.hpp"
#include "platform/program_end.hpp"
#include "platform/system/system.hpp"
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

// Creates the folder (0700) and its missing parents (as the umask says).
bool make_folders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), at == folder.size() ? 0700 : 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool valid_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size() || (n == 2 && c < 0xC2)) return false;
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

// A path is bytes, and JSON text only carries UTF-8: a name that is not
// (café in Latin-1) travels as {"bytes": hex} and arrives as it was given.
json::Value handed_text(const std::string& text) {
  if (valid_utf8(text)) return text;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return json::Value{{"bytes", hex}};
}

std::optional<std::string> taken_text(const json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object() || !value.contains("bytes") || !value["bytes"].is_string()) return std::nullopt;
  const auto hex = value["bytes"].get<std::string>();
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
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

// Whether the open file is still the one the path names.
bool still_named(int fd, const std::string& path) {
  struct stat open_file {}, named {};
  return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

}  // namespace

struct SocketSingleInstance::Listener {
  std::mutex mutex;
  LaunchHandler handler;
  Post post;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::string socket_path;
  // The lock held while this process is the primary, and its file's path.
  int lock_fd = -1;
  std::string lock_path;
  bool ended = false;
  // Kept by the serving thread until it has stopped listening.
  std::promise<void> stopped;

  // Stops listening and waits for the thread, then takes the socket and the
  // lock file away before the lock goes: a launch that opened the file
  // meanwhile finds it gone and starts over. Once only: the destructor and
  // the program's end both come here.
  void stop() {
    std::lock_guard lock(ending);
    if (ended) return;
    ended = true;
    if (wake[1] >= 0) {
      char c = 0;
      [[maybe_unused]] auto n = ::write(wake[1], &c, 1);
      // A hand-over being answered may take its 2 s receive time-out; after
      // that the thread is gone and no launch can reach this process.
      stopped.get_future().wait_for(std::chrono::seconds(5));
      if (listen_fd >= 0) {
        ::close(listen_fd);
        listen_fd = -1;
      }
    }
    if (!socket_path.empty()) {
      ::unlink(socket_path.c_str());
      socket_path.clear();
    }
    if (lock_fd >= 0) {
      if (!lock_path.empty()) ::unlink(lock_path.c_str());
      ::close(lock_fd);
      lock_fd = -1;
    }
  }
  std::mutex ending;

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
        !message.contains("cwd")) {
      return;
    }
    std::vector<std::string> args;
    for (const auto& a : message["args"]) {
      auto arg = taken_text(a);
      if (!arg) return;
      args.push_back(std::move(*arg));
    }
    auto from = taken_text(message["cwd"]);
    if (!from) return;
    std::string cwd = std::move(*from);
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

SocketSingleInstance::SocketSingleInstance(Post post, std::string folder, std::string lock_folder)
    : post_(std::move(post)),
      folder_(std::move(folder)),
      lock_folder_(std::move(lock_folder)),
      listener_(std::make_shared<Listener>()) {
  listener_->post = post_;
}

SocketSingleInstance::~SocketSingleInstance() { release(); }

void SocketSingleInstance::release() { listener_->stop(); }

void SocketSingleInstance::on_second_launch(LaunchHandler handler) {
  std::lock_guard lock(listener_->mutex);
  listener_->handler = std::move(handler);
}

Result<SingleInstance::Role> SocketSingleInstance::claim(const std::string& identifier,
                                                         const std::vector<std::string>& args,
                                                         const std::string& cwd) {
  std::string folder = folder_.empty() ? runtime_folder() : folder_;
  if (auto ok = ensure_private_folder(folder); !ok) return ok.error();
  // The lock lives beside the data it guards: two launches with one data
  // folder but different runtime folders still make one primary.
  std::string lock_folder = !lock_folder_.empty() ? lock_folder_
                            : !folder_.empty()    ? folder_
                                                  : system::LinuxSystem().app_data_folder(identifier);
  if (!make_folders(lock_folder)) return Error{"the data folder " + lock_folder + " could not be created"};
  std::string lock_path = lock_folder + "/" + identifier + ".lock";
  // Named for the data folder too: two primaries of two data folders may
  // share one runtime folder.
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016zx", std::hash<std::string>{}(lock_folder));
  std::string socket_path = folder + "/" + identifier + "-" + tag + ".sock";
  sockaddr_un addr{};
  if (!fill_address(addr, socket_path)) return Error{"the instance socket's path is too long"};

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return Error{"the instance lock could not be opened"};
  // A primary ending takes the lock file away: a lock on a file no longer
  // there guards nothing, and the claim starts again on the new one.
  if (!still_named(lock_fd, lock_path) && reclaims_ < kMostReclaims) {
    ::close(lock_fd);
    ++reclaims_;
    return claim(identifier, args, cwd);
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    if (!still_named(lock_fd, lock_path) && reclaims_ < kMostReclaims) {
      ::close(lock_fd);
      ++reclaims_;
      return claim(identifier, args, cwd);
    }
    listener_->lock_fd = lock_fd;
    listener_->lock_path = lock_path;
    ::unlink(socket_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0 || ::pipe2(listener_->wake, O_CLOEXEC) != 0) {
      if (fd >= 0) ::close(fd);
      return Error{"the instance socket could not be opened"};
    }
    ::chmod(socket_path.c_str(), 0600);
    // The lock file names the socket, so a launch with another runtime
    // folder finds this one.
    if (::ftruncate(lock_fd, 0) != 0 || ::pwrite(lock_fd, socket_path.data(), socket_path.size(), 0) !=
                                            static_cast<ssize_t>(socket_path.size())) {
      ::close(fd);
      return Error{"the instance lock could not be written"};
    }
    listener_->listen_fd = fd;
    listener_->socket_path = socket_path;
    auto started = threads::spawn_detached("", [l = listener_] { l->serve(); });
    if (!started) return started.error();
    // The program ends without destroying its shell: the socket and the
    // lock file go with its last steps.
    at_program_end("the single-instance socket", [weak = std::weak_ptr<Listener>(listener_)] {
      if (auto listener = weak.lock()) listener->stop();
    });
    return Role::Primary;
  }

  json::Value handed_args = json::Value::array();
  for (const auto& arg : args) handed_args.push_back(handed_text(arg));
  json::Value message = {{"args", handed_args}, {"cwd", handed_text(cwd)}};
  std::string text = json::message_text(message);
  // The first instance may hold the lock a moment before it listens and
  // names its socket.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    char named[sizeof addr.sun_path] = {};
    const ssize_t length = ::pread(lock_fd, named, sizeof named - 1, 0);
    sockaddr_un primary = addr;
    if (length > 0) {
      if (!fill_address(primary, std::string(named, static_cast<std::size_t>(length)))) primary = addr;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      ::close(lock_fd);
      return Error{"the instance socket could not be opened"};
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&primary), sizeof primary) == 0) {
      ::close(lock_fd);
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
    if (!still_named(lock_fd, lock_path) && reclaims_ < kMostReclaims) {
      // The primary ended meanwhile: this launch may be the next one.
      ::close(lock_fd);
      ++reclaims_;
      return claim(identifier, args, cwd);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::close(lock_fd);
      return Error{"the running instance could not be reached"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace platform::shell
