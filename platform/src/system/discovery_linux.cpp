// Service discovery on this computer: browses and local host names through
// the Avahi daemon, other host names through the system's resolver, and the
// network facts and connection probes over plain sockets.

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/system/system.hpp"
#include "system/avahi_records.hpp"

namespace platform::system {

namespace {

void ignore_client_state(AvahiClient*, AvahiClientState, void*) {}

// One threaded poll and its client, torn down in the right order.
struct AvahiSession {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;

  AvahiSession() = default;
  AvahiSession(const AvahiSession&) = delete;
  AvahiSession& operator=(const AvahiSession&) = delete;
  ~AvahiSession() {
    if (poll) avahi_threaded_poll_stop(poll);
    if (client) avahi_client_free(client);
    if (poll) avahi_threaded_poll_free(poll);
  }

  // Connects to the daemon; without one, at once the failure.
  Status open() {
    poll = avahi_threaded_poll_new();
    if (!poll) return Error{"the Avahi poll could not be made"};
    int error = 0;
    client = avahi_client_new(avahi_threaded_poll_get(poll), static_cast<AvahiClientFlags>(0), ignore_client_state,
                              nullptr, &error);
    if (!client) return Error{std::string("the Avahi daemon cannot be reached: ") + avahi_strerror(error)};
    return done();
  }
};

class AvahiBrowse final : public ServiceBrowse {
 public:
  explicit AvahiBrowse(BrowseCallback callback) : callback_(std::move(callback)) {}

  Status start(const avahi::TypeAndDomain& query) {
    if (auto opened = session_.open(); !opened) return opened;
    browser_ = avahi_service_browser_new(session_.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, query.type.c_str(),
                                         query.domain.c_str(), static_cast<AvahiLookupFlags>(0), on_browse, this);
    if (!browser_) {
      return Error{std::string("the browse could not start: ") + avahi_strerror(avahi_client_errno(session_.client))};
    }
    if (avahi_threaded_poll_start(session_.poll) < 0) return Error{"the Avahi poll thread could not start"};
    return done();
  }

  ~AvahiBrowse() override {
    // Stops the poll thread first, so no callback runs while the rest goes.
    if (session_.poll) avahi_threaded_poll_stop(session_.poll);
    free_lookups();
    if (report_) avahi_threaded_poll_get(session_.poll)->timeout_free(report_);
  }

  void cancel() override {
    avahi_threaded_poll_lock(session_.poll);
    if (!cancelled_) {
      cancelled_ = true;
      free_lookups();
      // The report comes from the poll thread, like every other call.
      timeval now{};
      const AvahiPoll* api = avahi_threaded_poll_get(session_.poll);
      report_ = api->timeout_new(api, avahi_elapse_time(&now, 0, 0), on_cancelled, this);
    }
    avahi_threaded_poll_unlock(session_.poll);
  }

 private:
  void free_lookups() {
    for (auto* r : resolvers_) avahi_service_resolver_free(r);
    resolvers_.clear();
    if (browser_) avahi_service_browser_free(browser_);
    browser_ = nullptr;
  }

  void deliver(BrowseStatus status, std::vector<DnsRecord> records) {
    if (status == BrowseStatus::records && records.empty()) return;
    callback_(status, std::move(records));
  }

  static void on_browse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
    auto* self = static_cast<AvahiBrowse*>(data);
    if (self->cancelled_) return;
    if (event == AVAHI_BROWSER_NEW) {
      // Kept open: it reports again when the instance's records change.
      if (auto* r = avahi_service_resolver_new(self->session_.client, interface, protocol, name, type, domain,
                                               AVAHI_PROTO_UNSPEC, static_cast<AvahiLookupFlags>(0), on_resolve,
                                               self)) {
        self->resolvers_.insert(r);
      }
    }
    self->deliver(BrowseStatus::records, avahi::records_of_browse_event(event, name, type, domain));
  }

  static void on_resolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char* name, const char* type, const char* domain, const char* host,
                         const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                         AvahiLookupResultFlags, void* data) {
    auto* self = static_cast<AvahiBrowse*>(data);
    if (self->cancelled_) return;
    auto records = avahi::records_of_resolved_service(event, name, type, domain, host, address, port, txt);
    if (event == AVAHI_RESOLVER_FAILURE) {
      self->resolvers_.erase(resolver);
      avahi_service_resolver_free(resolver);
    }
    self->deliver(BrowseStatus::records, std::move(records));
  }

  static void on_cancelled(AvahiTimeout* timeout, void* data) {
    auto* self = static_cast<AvahiBrowse*>(data);
    avahi_threaded_poll_get(self->session_.poll)->timeout_free(timeout);
    self->report_ = nullptr;
    self->deliver(BrowseStatus::cancelled, {});
  }

  AvahiSession session_;
  BrowseCallback callback_;
  AvahiServiceBrowser* browser_ = nullptr;
  std::set<AvahiServiceResolver*> resolvers_;
  AvahiTimeout* report_ = nullptr;
  bool cancelled_ = false;
};

constexpr auto kHostQueryLimit = std::chrono::seconds(1);

// What a host query's answer is waited for on.
struct HostAnswer {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  bool failed = false;
  std::vector<IpAddress> addresses;

  void finish(std::vector<IpAddress> found, bool failure) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      addresses = std::move(found);
      failed = failure;
      done = true;
    }
    arrived.notify_all();
  }
  Result<std::vector<IpAddress>> wait(const std::string& name) {
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, kHostQueryLimit, [&] { return done; })) {
      return Error{"the host " + name + " gave no answer within 1 s"};
    }
    if (failed) return Error{"the host " + name + " was not found"};
    return addresses;
  }
};

bool is_local_name(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  constexpr std::string_view kLocal = ".local";
  if (name.size() < kLocal.size()) return false;
  const auto tail = name.substr(name.size() - kLocal.size());
  for (std::size_t i = 0; i < kLocal.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kLocal[i]) return false;
  }
  return true;
}

void on_host_resolved(AvahiHostNameResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                      const AvahiAddress* address, AvahiLookupResultFlags, void* data) {
  auto* answer = static_cast<HostAnswer*>(data);
  if (event != AVAHI_RESOLVER_FOUND || !address) {
    answer->finish({}, true);
    return;
  }
  IpAddress ip;
  if (address->proto == AVAHI_PROTO_INET6) {
    ip.family = IpFamily::v6;
    std::memcpy(ip.bytes.data(), address->data.ipv6.address, 16);
  } else {
    std::memcpy(ip.bytes.data(), &address->data.ipv4.address, 4);
  }
  answer->finish({ip}, false);
}

Result<std::vector<IpAddress>> query_local_host(const std::string& name, IpFamily family) {
  HostAnswer answer;
  AvahiSession session;
  if (auto opened = session.open(); !opened) return opened.error();
  AvahiHostNameResolver* resolver = avahi_host_name_resolver_new(
      session.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(),
      family == IpFamily::v4 ? AVAHI_PROTO_INET : AVAHI_PROTO_INET6, static_cast<AvahiLookupFlags>(0),
      on_host_resolved, &answer);
  if (!resolver) return Error{"the host " + name + " could not be looked up"};
  if (avahi_threaded_poll_start(session.poll) < 0) {
    avahi_host_name_resolver_free(resolver);
    return Error{"the Avahi poll thread could not start"};
  }
  auto result = answer.wait(name);
  avahi_threaded_poll_stop(session.poll);
  avahi_host_name_resolver_free(resolver);
  return result;
}

Result<std::vector<IpAddress>> query_other_host(const std::string& name, IpFamily family) {
  // The system's resolver cannot be given a time limit; a lookup that runs
  // over it finishes on its own thread, which holds nothing of the caller.
  auto answer = std::make_shared<HostAnswer>();
  try {
    std::thread([answer, name, family] {
      addrinfo hints{};
      hints.ai_family = family == IpFamily::v4 ? AF_INET : AF_INET6;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* list = nullptr;
      if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) {
        answer->finish({}, true);
        return;
      }
      std::vector<IpAddress> found;
      for (const addrinfo* a = list; a; a = a->ai_next) {
        IpAddress ip;
        if (a->ai_family == AF_INET) {
          std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
        } else if (a->ai_family == AF_INET6) {
          ip.family = IpFamily::v6;
          std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
        } else {
          continue;
        }
        if (std::find(found.begin(), found.end(), ip) == found.end()) found.push_back(ip);
      }
      freeaddrinfo(list);
      answer->finish(std::move(found), false);
    }).detach();
  } catch (const std::system_error&) {
    return Error{"no thread could be started to look up " + name};
  }
  return answer->wait(name);
}

// A socket closed when it goes.
struct Socket {
  int fd = -1;
  explicit Socket(int f) : fd(f) {}
  Socket(Socket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Socket(const Socket&) = delete;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::unique_ptr<ServiceBrowse>> LinuxSystem::browse_services(const std::string& type,
                                                                    BrowseCallback on_records) {
  const auto query = avahi::split_service_type(type);
  if (!query) return Error{"not a service type: " + type};
  auto browse = std::make_unique<AvahiBrowse>(std::move(on_records));
  if (auto started = browse->start(*query); !started) return started.error();
  return std::unique_ptr<ServiceBrowse>(std::move(browse));
}

Result<std::vector<IpAddress>> LinuxSystem::query_host(const std::string& name, IpFamily family) {
  if (name.empty()) return Error{"no host name"};
  return is_local_name(name) ? query_local_host(name, family) : query_other_host(name, family);
}

Result<std::vector<Ipv4Network>> LinuxSystem::ipv4_networks() const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Error{std::string("the network interfaces cannot be listed: ") + std::strerror(errno)};
  std::vector<Ipv4Network> out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
    Ipv4Network n;
    std::memcpy(n.address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
    std::memcpy(n.netmask.bytes.data(), &reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr, 4);
    if (n.address.bytes[0] == 127) continue;
    out.push_back(n);
  }
  freeifaddrs(list);
  return out;
}

std::optional<IpAddress> LinuxSystem::default_route_ipv4() const {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (s.fd < 0) return std::nullopt;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(s.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  // A connected datagram socket only has its route chosen: nothing is sent.
  sockaddr_in far{};
  far.sin_family = AF_INET;
  far.sin_port = htons(9);
  inet_pton(AF_INET, "192.0.2.1", &far.sin_addr);
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&far), sizeof far) != 0) return std::nullopt;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  if (local.ss_family != AF_INET) return std::nullopt;
  IpAddress out;
  std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in*>(&local)->sin_addr, 4);
  if (out == IpAddress{}) return std::nullopt;
  return out;
}

std::vector<bool> LinuxSystem::probe_tcp(const std::vector<IpAddress>& addresses, std::uint16_t port,
                                         std::chrono::milliseconds limit) {
  std::vector<bool> connected(addresses.size(), false);
  std::vector<Socket> sockets;
  std::vector<pollfd> waiting;
  std::vector<std::size_t> index_of;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto& a = addresses[i];
    sockaddr_storage to{};
    socklen_t length = 0;
    if (a.family == IpFamily::v4) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      std::memcpy(&v4->sin_addr, a.bytes.data(), 4);
      length = sizeof(sockaddr_in);
    } else {
      // Flow information and scope 0.
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      std::memcpy(&v6->sin6_addr, a.bytes.data(), 16);
      length = sizeof(sockaddr_in6);
    }
    Socket s(::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.fd < 0) continue;
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&to), length) == 0) {
      connected[i] = true;
      continue;
    }
    if (errno != EINPROGRESS) continue;
    waiting.push_back(pollfd{s.fd, POLLOUT, 0});
    index_of.push_back(i);
    sockets.push_back(std::move(s));
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t open = waiting.size();
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].fd < 0 || waiting[k].revents == 0) continue;
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(waiting[k].fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
        connected[index_of[k]] = true;
      }
      // poll skips negative descriptors, so a finished attempt drops out.
      waiting[k].fd = -1;
      --open;
    }
  }
  return connected;
}

}  // namespace platform::system
