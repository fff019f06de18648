#include "libclient/discover.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/clock.hpp"
#include "text.hpp"

namespace libclient {

using platform::system::DnsRecord;
using platform::system::IpAddress;
using platform::system::IpFamily;
using platform::system::Ipv4Network;

namespace {

std::string host_key(std::string_view host) {
  std::string out(host);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool in_network(const IpAddress& address, const Ipv4Network& network) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (((address.bytes[i] ^ network.address.bytes[i]) & network.netmask.bytes[i]) != 0) return false;
  }
  return true;
}

int rank_outside_local_networks(const IpAddress& address) {
  const bool loopback = address.bytes[0] == 127;
  const bool link_local = address.bytes[0] == 169 && address.bytes[1] == 254;
  return loopback || link_local ? 3 : 2;
}

std::string unicode_lower(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Shared by the browsing thread and the browse's registration with the
// system; every change happens under `mutex`.
struct BrowseState {
  std::mutex mutex;
  std::condition_variable reported;
  bool done = false;
  BrowseMaps maps;
};

void browse_callback(platform::system::BrowseStatus status, BrowseState& state, const std::vector<DnsRecord>& records) {
  {
    std::lock_guard lock(state.mutex);
    take_browse_records(state.maps, records);
    if (status != platform::system::BrowseStatus::cancelled) return;
    state.done = true;
  }
  state.reported.notify_all();
}

}  // namespace

ServerTxt parse_server_txt(const std::vector<std::string>& strings) {
  ServerTxt out;
  for (const auto& s : strings) {
    const auto equals = s.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view key(s.data(), equals);
    std::string value = s.substr(equals + 1);
    if (detail::equals_ignoring_ascii_case(key, "name")) {
      out.name = std::move(value);
    } else if (detail::equals_ignoring_ascii_case(key, "address")) {
      out.address = std::move(value);
    }
  }
  return out;
}

void take_browse_records(BrowseMaps& maps, const std::vector<DnsRecord>& records) {
  namespace sys = platform::system;
  for (const auto& r : records) {
    switch (r.type) {
      case sys::kDnsA:
      case sys::kDnsAaaa:
        maps.addresses[host_key(r.owner)].push_back(r.address);
        break;
      case sys::kDnsPtr: {
        const std::string instance = r.target.value_or("");
        if (r.ttl != 0) {
          maps.instances.try_emplace(instance);
        } else {
          maps.instances.erase(instance);
        }
        break;
      }
      case sys::kDnsTxt:
        maps.instances[r.owner].txt = r.strings;
        break;
      case sys::kDnsSrv: {
        auto& instance = maps.instances[r.owner];
        instance.host = r.target;
        instance.port = r.port;
        break;
      }
      default:
        break;
    }
  }
}

std::optional<int> rank_candidate_address(const IpAddress& address, const LocalNetworks& networks,
                                          const std::optional<Ipv4Network>& route_entry) {
  if (address.family == IpFamily::v6) {
    const bool link_local = address.bytes[0] == 0xFE && (address.bytes[1] & 0xC0) == 0x80;
    IpAddress loopback;
    loopback.family = IpFamily::v6;
    loopback.bytes[15] = 1;
    if (link_local || address == loopback) return std::nullopt;
    return 4;
  }
  if (route_entry && in_network(address, *route_entry)) return 0;
  if (networks.empty()) return rank_outside_local_networks(address);
  for (const auto& n : networks) {
    if (in_network(address, n)) return 1;
  }
  return rank_outside_local_networks(address);
}

std::optional<DiscoveredServer> found_server_from_instance(const BrowseResult& result, const LocalNetworks& networks,
                                                           const std::optional<Ipv4Network>& route_entry,
                                                           platform::system::System& system) {
  if (!result.name) return std::nullopt;
  const std::string name(detail::trim(*result.name));
  if (!is_valid_server_name(name)) return std::nullopt;
  if (result.address) {
    if (auto given = parse_server_address(*result.address)) return DiscoveredServer{name, *given};
  }
  // (rank, address): the address orders IPv4 before IPv6, then by its bytes.
  std::vector<std::pair<int, IpAddress>> candidates;
  for (const auto& a : result.addresses) {
    if (auto rank = rank_candidate_address(a, networks, route_entry)) candidates.emplace_back(*rank, a);
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  if (candidates.empty()) return std::nullopt;
  IpAddress chosen = candidates.front().second;
  if (candidates.size() > 1) {
    // Only the best few are tried: an advertisement decides how many
    // addresses it lists, not how many connections this computer opens.
    std::vector<IpAddress> probed;
    for (std::size_t i = 0; i < candidates.size() && i < kMostProbedCandidates; ++i) {
      probed.push_back(candidates[i].second);
    }
    const auto connected = system.probe_tcp(probed, result.port, kProbeLimit);
    for (std::size_t i = 0; i < probed.size() && i < connected.size(); ++i) {
      if (connected[i]) {
        chosen = probed[i];
        break;
      }
    }
  }
  auto address = server_address_from_host_port(platform::system::ip_address_text(chosen), result.port);
  if (!address) return std::nullopt;
  return DiscoveredServer{name, *address};
}

std::vector<DiscoveredServer> drop_duplicate_addresses(std::vector<DiscoveredServer> servers) {
  std::set<std::pair<std::string, std::uint16_t>> seen;
  std::vector<DiscoveredServer> out;
  for (auto& s : servers) {
    if (seen.emplace(s.address.host, s.address.port).second) out.push_back(std::move(s));
  }
  return out;
}

platform::Result<std::vector<BrowseResult>> browse_library_servers(
    platform::system::System& system, std::chrono::milliseconds duration,
    std::chrono::steady_clock::time_point query_deadline) {
  std::string query(kLibraryServiceType);
  while (!query.empty() && query.back() == '.') query.pop_back();
  auto state = std::make_shared<BrowseState>();
  // The callback's copy of `state` is the registration's share: it lives as
  // long as the system may still call.
  auto browse = system.browse_services(query, [state](platform::system::BrowseStatus status,
                                                      std::vector<DnsRecord> records) {
    browse_callback(status, *state, records);
  });
  if (!browse) return browse.error();
  platform::sleep_for(duration);
  (*browse)->cancel();

  BrowseMaps maps;
  bool reported = false;
  {
    std::unique_lock lock(state->mutex);
    // Measured on the process clock, which a test may be moving, so the
    // wait looks at it again every few milliseconds.
    const auto until = platform::clock().steady_now() + kCancelWait;
    while (!state->done) {
      const auto now = platform::clock().steady_now();
      if (now >= until) break;
      state->reported.wait_for(lock, std::min<std::chrono::steady_clock::duration>(until - now,
                                                                                   std::chrono::milliseconds(10)));
    }
    reported = state->done;
    maps = std::move(state->maps);
    state->maps = BrowseMaps{};
  }
  if (reported) {
    browse->reset();
  } else {
    // A system that has not reported the cancel may still call: the
    // registration, and the state it shares, stay for the life of the
    // process so that such a call finds them.
    static_cast<void>(browse->release());
  }

  std::vector<BrowseResult> out;
  for (const auto& [instance_name, instance] : maps.instances) {
    if (!instance.host) continue;
    if (out.size() >= kMostInstances || platform::clock().steady_now() >= query_deadline) break;
    BrowseResult result;
    if (auto heard = maps.addresses.find(host_key(*instance.host)); heard != maps.addresses.end()) {
      result.addresses = heard->second;
    }
    for (const auto family : {IpFamily::v4, IpFamily::v6}) {
      auto answer = system.query_host(*instance.host, family);
      if (answer) result.addresses.insert(result.addresses.end(), answer->begin(), answer->end());
    }
    auto txt = parse_server_txt(instance.txt);
    result.name = std::move(txt.name);
    result.address = std::move(txt.address);
    result.port = instance.port;
    out.push_back(std::move(result));
  }
  return out;
}

platform::Result<std::vector<DiscoveredServer>> discover_library_servers(platform::system::System& system,
                                                                         std::chrono::milliseconds duration) {
  const auto began = platform::clock().steady_now();
  auto browsed = browse_library_servers(system, duration, began + kHostQueryTimeLimit);
  if (!browsed) return browsed.error();

  LocalNetworks networks;
  if (auto listed = system.ipv4_networks()) {
    for (const auto& n : *listed) {
      if (n.address.family == IpFamily::v4 && n.address.bytes[0] != 127) networks.push_back(n);
    }
  }
  std::optional<Ipv4Network> route_entry;
  if (auto route = system.default_route_ipv4(); route && route->family == IpFamily::v4 && *route != IpAddress{}) {
    for (const auto& n : networks) {
      if (n.address == *route) {
        route_entry = n;
        break;
      }
    }
  }

  std::vector<DiscoveredServer> servers;
  for (const auto& result : *browsed) {
    if (auto server = found_server_from_instance(result, networks, route_entry, system)) {
      servers.push_back(std::move(*server));
    }
  }
  if (servers.size() >= 2) {
    std::vector<std::pair<std::string, DiscoveredServer>> keyed;
    for (auto& s : servers) keyed.emplace_back(unicode_lower(s.name), std::move(s));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    servers.clear();
    for (auto& [key, s] : keyed) servers.push_back(std::move(s));
  }
  return drop_duplicate_addresses(std::move(servers));
}

FoundServer found_server_json(const DiscoveredServer& server) {
  FoundServer out = FoundServer::object();
  out["name"] = server.name;
  out["address"] = format_server_address(server.address);
  return out;
}

std::vector<FoundServer> LibraryServerFinder::find_library_servers() {
  // The page is never refused: a search that cannot run found nothing.
  if (!platform::system::installed()) return {};
  try {
    auto found = discover_library_servers(platform::system::get(), kBrowseTime);
    if (!found) return {};
    std::vector<FoundServer> out;
    for (const auto& s : *found) out.push_back(found_server_json(s));
    return out;
  } catch (...) {
    return {};
  }
}

Service& library_server_finder() {
  static LibraryServerFinder finder;
  return finder;
}

}  // namespace libclient
