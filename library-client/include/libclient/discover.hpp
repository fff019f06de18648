#pragma once

// Finding library servers on the local network: a short DNS service browse
// for the servers' advertisements, their hosts' addresses, one address per
// server (the candidates probed when there are several), and the list a
// user picks from. Each call browses afresh; nothing is kept between calls.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "libclient/address.hpp"
#include "libclient/service.hpp"
#include "platform/result.hpp"
#include "platform/system/system.hpp"

namespace libclient {

// What servers advertise themselves as, without the trailing dot for the
// browse query.
inline constexpr std::string_view kLibraryServiceType = "_quellmark-lib._tcp.local.";

// The bounds that keep a crowded (or hostile) network from deciding how
// long a search takes and how many connections it opens.
inline constexpr std::size_t kMostInstances = 64;
inline constexpr std::size_t kMostProbedCandidates = 16;
inline constexpr std::chrono::seconds kHostQueryTimeLimit{10};
inline constexpr std::chrono::milliseconds kProbeLimit{500};
inline constexpr std::chrono::seconds kBrowseTime{2};
inline constexpr std::chrono::seconds kCancelWait{2};

// One advertised instance as the browse heard it.
struct BrowsedInstance {
  std::vector<std::string> txt;
  std::optional<std::string> host;  // the SRV target
  std::uint16_t port = 0;
};

// What one instance with a host gives the choice of its address.
struct BrowseResult {
  std::vector<platform::system::IpAddress> addresses;  // repeats kept
  std::optional<std::string> name;
  std::optional<std::string> address;
  std::uint16_t port = 0;
};

struct ServerTxt {
  std::optional<std::string> name;
  std::optional<std::string> address;
};
// Strings "key=value": `name` and `address` in any ASCII case, the later
// string winning; strings without "=" and other keys are skipped.
ServerTxt parse_server_txt(const std::vector<std::string>& strings);

// What the browse callback fills in, under `mutex`.
struct BrowseMaps {
  std::map<std::string, BrowsedInstance> instances;
  // Host name lower-cased in ASCII to the addresses heard for it.
  std::map<std::string, std::vector<platform::system::IpAddress>> addresses;
};
// Takes one batch of records into the maps, in order.
void take_browse_records(BrowseMaps& maps, const std::vector<platform::system::DnsRecord>& records);

using LocalNetworks = std::vector<platform::system::Ipv4Network>;

// 0 (the default-route network) to 4 (IPv6); none for fe80::/10 and ::1.
std::optional<int> rank_candidate_address(const platform::system::IpAddress& address, const LocalNetworks& networks,
                                          const std::optional<platform::system::Ipv4Network>& route_entry);

struct DiscoveredServer {
  std::string name;
  ServerAddress address;
  friend bool operator==(const DiscoveredServer&, const DiscoveredServer&) = default;
};

// The server one instance stands for, its candidates probed through
// `system` when there are several; none when it has no valid name or no
// usable address.
std::optional<DiscoveredServer> found_server_from_instance(
    const BrowseResult& result, const LocalNetworks& networks,
    const std::optional<platform::system::Ipv4Network>& route_entry, platform::system::System& system);

// Keeps the first element of each (host, port).
std::vector<DiscoveredServer> drop_duplicate_addresses(std::vector<DiscoveredServer> servers);

// Browses for `duration` (on the process clock) and answers the instances
// with a host, in name order; host queries stop at `query_deadline` on the
// process clock.
platform::Result<std::vector<BrowseResult>> browse_library_servers(
    platform::system::System& system, std::chrono::milliseconds duration,
    std::chrono::steady_clock::time_point query_deadline);

// The servers on the local network, sorted by their lower-cased names, each
// address once; a failure when no browse could be made.
platform::Result<std::vector<DiscoveredServer>> discover_library_servers(platform::system::System& system,
                                                                         std::chrono::milliseconds duration);

// {name, address}, the address as views write it.
FoundServer found_server_json(const DiscoveredServer& server);

// The program's finder: discovers over the installed system, 2 s each
// call; any failure is the empty list.
class LibraryServerFinder final : public Service {
 public:
  std::vector<FoundServer> find_library_servers() override;
};
Service& library_server_finder();

}  // namespace libclient
