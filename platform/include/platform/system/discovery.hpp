#pragma once

// What the search for library servers on the local network asks of the
// system: a DNS service browse that hands over the records it hears, host
// name queries, the computer's IPv4 networks and default route, and short
// TCP connection attempts. The records keep the DNS form (owner, type, time
// to live, data), whichever service of the system produced them, so the
// search reads them the same way on every backend.

#include <array>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace platform::system {

enum class IpFamily { v4, v6 };

// An IPv4 or IPv6 address, its bytes in network order (IPv4 in the first
// four, the rest zero).
struct IpAddress {
  IpFamily family = IpFamily::v4;
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  friend auto operator<=>(const IpAddress&, const IpAddress&) = default;
};

// Dotted decimal or the compressed IPv6 form (no brackets, no zone); none
// for any other text.
std::optional<IpAddress> parse_ip_address(std::string_view text);
// The same forms written back.
std::string ip_address_text(const IpAddress& address);

// One IPv4 address of the computer with its netmask.
struct Ipv4Network {
  IpAddress address;
  IpAddress netmask;
  friend bool operator==(const Ipv4Network&, const Ipv4Network&) = default;
};

// DNS record types as their numbers.
inline constexpr std::uint16_t kDnsA = 1;
inline constexpr std::uint16_t kDnsPtr = 12;
inline constexpr std::uint16_t kDnsTxt = 16;
inline constexpr std::uint16_t kDnsAaaa = 28;
inline constexpr std::uint16_t kDnsSrv = 33;

// One record a browse heard. Names are UTF-8 (bad bytes already replaced
// by U+FFFD). Which data fields mean something depends on the type.
struct DnsRecord {
  std::string owner;
  std::uint16_t type = 0;
  std::uint32_t ttl = 0;
  // PTR: the instance's full name; SRV: the target host (none: no target).
  std::optional<std::string> target;
  std::uint16_t port = 0;  // SRV
  std::vector<std::string> strings;  // TXT, in the record's own order
  IpAddress address;  // A, AAAA

  friend bool operator==(const DnsRecord&, const DnsRecord&) = default;
};

DnsRecord ptr_record(std::string service_type, std::string instance, std::uint32_t ttl);
DnsRecord srv_record(std::string instance, std::optional<std::string> host, std::uint16_t port);
DnsRecord txt_record(std::string instance, std::vector<std::string> strings);
// A for an IPv4 address, AAAA for an IPv6 one.
DnsRecord address_record(std::string host, const IpAddress& address);

enum class BrowseStatus { records, cancelled };

// Called on threads of the backend, one batch at a time, and once more
// with `cancelled` (and usually no records) after the browse was cancelled.
using BrowseCallback = std::function<void(BrowseStatus, std::vector<DnsRecord>)>;

// A browse under way. Its callback may run until the cancelled report has
// come or the handle is destroyed; destroying it ends the browse and waits
// for a callback under way. A handle that is never destroyed keeps its
// callback, and what that holds, alive.
class ServiceBrowse {
 public:
  virtual ~ServiceBrowse() = default;
  // Asks the backend to stop; it then reports cancelled once, or (a backend
  // that fails to report) never.
  virtual void cancel() = 0;
};

// The discovery half of the system a test scripts: the browses that start,
// the records they deliver and when, how they answer a cancel, and the
// answers of the host queries, the network lists and the probes. Set the
// script before the calls begin; the records of what was asked can be read
// at any time.
class ScriptedDiscovery {
 public:
  struct Batch {
    // From the browse's start, on the process clock.
    std::chrono::milliseconds after{0};
    std::vector<DnsRecord> records;
  };
  enum class CancelReport { on_time, late, never };
  struct Browse {
    std::vector<Batch> batches;
    CancelReport cancel_report = CancelReport::on_time;
    // How long after the cancel a late report comes, on the process clock.
    std::chrono::milliseconds late_by{5000};
  };
  // None: no browse can start, as on a computer without the discovery
  // service.
  std::optional<Browse> browse;
  // A host with no entry for the family fails its query.
  std::map<std::pair<std::string, IpFamily>, std::vector<IpAddress>> hosts;
  // How long each host query takes, on the process clock.
  std::chrono::milliseconds host_query_time{0};
  // An error: the list cannot be had.
  Result<std::vector<Ipv4Network>> networks = std::vector<Ipv4Network>{};
  std::optional<IpAddress> default_route;
  // The (address, port) pairs that accept a connection.
  std::vector<std::pair<IpAddress, std::uint16_t>> listening;

  struct Probe {
    std::vector<IpAddress> addresses;
    std::uint16_t port = 0;
    std::chrono::milliseconds limit{0};
  };
  std::vector<std::string> browsed_types() const;
  std::vector<std::pair<std::string, IpFamily>> host_queries() const;
  std::vector<Probe> probes() const;

  ScriptedDiscovery();
  ~ScriptedDiscovery();
  ScriptedDiscovery(const ScriptedDiscovery&) = delete;
  ScriptedDiscovery& operator=(const ScriptedDiscovery&) = delete;

  Result<std::unique_ptr<ServiceBrowse>> browse_services(const std::string& type, BrowseCallback on_records);
  Result<std::vector<IpAddress>> query_host(const std::string& name, IpFamily family);
  std::vector<bool> probe_tcp(const std::vector<IpAddress>& addresses, std::uint16_t port,
                              std::chrono::milliseconds limit);

  // What a browse under way shares with its delivering thread.
  struct Run;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> browsed_;
  std::vector<std::pair<std::string, IpFamily>> queried_;
  std::vector<Probe> probes_;
  std::vector<std::shared_ptr<Run>> runs_;
  std::vector<std::thread> threads_;
};

}  // namespace platform::system
