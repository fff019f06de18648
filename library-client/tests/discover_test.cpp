// Finding library servers over the memory system's scripted browser, with
// the process clock a fake one that the searches below move on.

#include "libclient/discover.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "platform/clock.hpp"
#include "testkit/case_name.hpp"

namespace discover_test {

using namespace std::chrono_literals;
using platform::system::address_record;
using platform::system::DnsRecord;
using platform::system::IpAddress;
using platform::system::IpFamily;
using platform::system::MemorySystem;
using platform::system::ptr_record;
using platform::system::ScriptedDiscovery;
using platform::system::srv_record;
using platform::system::txt_record;

constexpr char kService[] = "_quellmark-lib._tcp.local";

IpAddress ip(const std::string& text) {
  auto parsed = platform::system::parse_ip_address(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(IpAddress{});
}

std::string instance(const std::string& label) { return label + "." + kService; }

// PTR, SRV, TXT and an A or AAAA record per address: a server's whole
// advertisement.
std::vector<DnsRecord> advertised(const std::string& label, const std::string& host, std::uint16_t port,
                                  std::vector<std::string> txt, const std::vector<std::string>& addresses) {
  std::vector<DnsRecord> out{ptr_record(kService, instance(label), 4500), srv_record(instance(label), host, port),
                             txt_record(instance(label), std::move(txt))};
  for (const auto& a : addresses) out.push_back(address_record(host, ip(a)));
  return out;
}

std::vector<DnsRecord> joined(std::vector<std::vector<DnsRecord>> parts) {
  std::vector<DnsRecord> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Search {
  bool ok = false;
  std::vector<libclient::DiscoveredServer> servers;
  std::chrono::milliseconds took{0};
};

class Discovery : public ::testing::Test {
 protected:
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  std::unique_ptr<MemorySystem> system = std::make_unique<MemorySystem>();

  void SetUp() override {
    platform::set_clock_for_tests(clock);
    // This computer: 192.168.1.10/24 on the default route, 10.0.0.10/8 beside it.
    system->discovery.networks = std::vector<platform::system::Ipv4Network>{
        {ip("192.168.1.10"), ip("255.255.255.0")}, {ip("10.0.0.10"), ip("255.0.0.0")}};
    system->discovery.default_route = ip("192.168.1.10");
    system->discovery.browse = ScriptedDiscovery::Browse{};
  }
  void TearDown() override {
    // Its browse threads end before the clock they read goes.
    system.reset();
    platform::set_clock_for_tests(nullptr);
  }

  void heard(std::vector<DnsRecord> records, std::chrono::milliseconds after = 100ms) {
    system->discovery.browse->batches.push_back({after, std::move(records)});
  }

  // Runs one search, moving the fake clock on in small steps until it
  // answers. With `only_while_asleep`, the clock moves only while the
  // search waits on it, so the processor time its work takes on a loaded
  // machine is not counted as search time; a search that stops waiting on
  // the clock and still does not answer gets it moved anyway after a second.
  Search search(bool only_while_asleep = false) {
    const auto start = clock->steady_now();
    auto answer = std::async(std::launch::async, [&] { return libclient::discover_library_servers(*system, 2s); });
    auto awake_since = std::chrono::steady_clock::now();
    while (answer.wait_for(1ms) != std::future_status::ready) {
      if (only_while_asleep && platform::fake_sleepers_for_tests() == 0 &&
          std::chrono::steady_clock::now() - awake_since < 1s) {
        continue;
      }
      awake_since = std::chrono::steady_clock::now();
      clock->advance(5ms);
    }
    auto found = answer.get();
    Search out;
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(clock->steady_now() - start);
    out.ok = found.ok();
    if (found) out.servers = *found;
    return out;
  }
};

std::vector<std::pair<std::string, std::string>> listed(const Search& s) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& server : s.servers) out.emplace_back(server.name, libclient::format_server_address(server.address));
  return out;
}

struct SearchCase {
  std::string what;
  std::vector<std::vector<DnsRecord>> batches;
  std::vector<std::pair<std::string, std::uint16_t>> listening;
  std::vector<std::pair<std::string, std::string>> expected;
  std::size_t probe_calls = 0;
  std::map<std::pair<std::string, IpFamily>, std::vector<IpAddress>> hosts = {};
};

class SearchCases : public Discovery, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchCases, ListsWhatTheBrowseFound) {
  const auto& c = GetParam();
  auto after = 100ms;
  for (const auto& batch : c.batches) heard(batch, after += 100ms);
  for (const auto& [address, port] : c.listening) system->discovery.listening.emplace_back(ip(address), port);
  system->discovery.hosts = c.hosts;
  const Search s = search();
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(listed(s), c.expected);
  EXPECT_EQ(system->discovery.probes().size(), c.probe_calls);
  // Every search browses for 2 s and no longer than the cancel report takes.
  EXPECT_GE(s.took, 2s);
  EXPECT_LT(s.took, 3500ms);
}

const std::string kHost = "lab-host.local";
const std::string kLong(64, 'n');

INSTANTIATE_TEST_SUITE_P(
    Discover, SearchCases,
    ::testing::Values(
        SearchCase{"nothing advertised", {}, {}, {}},
        SearchCase{"SRV and A without TXT are not listed",
                   {{ptr_record(kService, instance("lab"), 4500), srv_record(instance("lab"), kHost, 7443),
                     address_record(kHost, ip("192.168.1.20"))}},
                   {},
                   {}},
        SearchCase{"a key written Name is read",
                   {advertised("lab", kHost, 7443, {"Name=Lab"}, {"192.168.1.20"})},
                   {},
                   {{"Lab", "192.168.1.20:7443"}}},
        SearchCase{"the later name string wins and strings without equals are skipped",
                   {advertised("lab", kHost, 7443, {"name=Old", "flag", "NAME=New", "version=3"}, {"192.168.1.20"})},
                   {},
                   {{"New", "192.168.1.20:7443"}}},
        SearchCase{"a name with blanks around it is listed trimmed",
                   {advertised("lab", kHost, 7443, {"name=  Lab One \t"}, {"192.168.1.20"})},
                   {},
                   {{"Lab One", "192.168.1.20:7443"}}},
        SearchCase{"a name holding a dot is not listed",
                   {advertised("lab", kHost, 7443, {"name=lab.example"}, {"192.168.1.20"})},
                   {},
                   {}},
        SearchCase{"a name of 64 characters is listed",
                   {advertised("lab", kHost, 7443, {"name=" + kLong}, {"192.168.1.20"})},
                   {},
                   {{kLong, "192.168.1.20:7443"}}},
        SearchCase{"a name of 65 characters is not listed",
                   {advertised("lab", kHost, 7443, {"name=" + kLong + "n"}, {"192.168.1.20"})},
                   {},
                   {}},
        SearchCase{"a TXT address is listed as given though the SRV port differs and nothing listens",
                   {advertised("lab", kHost, 7000, {"name=Lab", "address=Library.Example.org:9443"},
                               {"192.168.1.20", "10.1.2.3"})},
                   {},
                   {{"Lab", "library.example.org:9443"}}},
        SearchCase{"a TXT address without a port gets 7443",
                   {advertised("lab", kHost, 7000, {"name=Lab", "address=library.example.org"}, {"192.168.1.20"})},
                   {},
                   {{"Lab", "library.example.org:7443"}}},
        SearchCase{"a TXT address that does not parse gives way to the resolved address and the SRV port",
                   {advertised("lab", kHost, 8443, {"name=Lab", "address=[not-ipv6]"}, {"192.168.1.20"})},
                   {},
                   {{"Lab", "192.168.1.20:8443"}}},
        SearchCase{"the default-route IPv4 is chosen when it connects",
                   {advertised("lab", kHost, 7443, {"name=Lab"}, {"2001:db8::20", "192.168.1.20"})},
                   {{"192.168.1.20", 7443}, {"2001:db8::20", 7443}},
                   {{"Lab", "192.168.1.20:7443"}},
                   1},
        SearchCase{"the default-route IPv4 is chosen when neither connects",
                   {advertised("lab", kHost, 7443, {"name=Lab"}, {"2001:db8::20", "192.168.1.20"})},
                   {},
                   {{"Lab", "192.168.1.20:7443"}},
                   1},
        SearchCase{"the global IPv6 is chosen when it alone connects",
                   {advertised("lab", kHost, 7443, {"name=Lab"}, {"192.168.1.20", "2001:db8::20"})},
                   {{"2001:db8::20", 7443}},
                   {{"Lab", "[2001:db8::20]:7443"}},
                   1},
        SearchCase{"the first address in rank order that connects wins",
                   {advertised("lab", kHost, 7443, {"name=Lab"}, {"172.16.0.5", "10.9.9.9", "192.168.1.20"})},
                   {{"172.16.0.5", 7443}, {"10.9.9.9", 7443}},
                   {{"Lab", "10.9.9.9:7443"}},
                   1},
        SearchCase{"TXT name and address without SRV are not listed",
                   {{ptr_record(kService, instance("lab"), 4500),
                     txt_record(instance("lab"), {"name=Lab", "address=library.example.org"})}},
                   {},
                   {}},
        SearchCase{"only fe80 and loopback IPv6 are not listed",
                   {advertised("lab", kHost, 7443, {"name=Lab"}, {"fe80::1", "febf::2", "::1"})},
                   {},
                   {}},
        SearchCase{"a link-local IPv4 outside every local network ranks 3 and is still listed",
                   {advertised("lab", kHost, 7443, {"name=Lab"}, {"169.254.10.20"})},
                   {},
                   {{"Lab", "169.254.10.20:7443"}}},
        SearchCase{"one address advertised by two instances is listed once under the name that sorts first",
                   {advertised("a-first", kHost, 7443, {"name=Zed"}, {"192.168.1.20"}),
                    advertised("b-second", kHost, 7443, {"name=bee"}, {})},
                   {},
                   {{"bee", "192.168.1.20:7443"}}},
        SearchCase{"beta and Alpha are listed Alpha first",
                   {joined({advertised("one", "one.local", 7443, {"name=beta"}, {"192.168.1.21"}),
                            advertised("two", "two.local", 7443, {"name=Alpha"}, {"192.168.1.22"})})},
                   {},
                   {{"Alpha", "192.168.1.22:7443"}, {"beta", "192.168.1.21:7443"}}},
        SearchCase{"a PTR record with no time to live withdraws the instance",
                   {advertised("lab", kHost, 7443, {"name=Lab"}, {"192.168.1.20"}),
                    {ptr_record(kService, instance("lab"), 0)}},
                   {},
                   {}},
        SearchCase{"later SRV and TXT records bring a withdrawn instance back",
                   {advertised("lab", kHost, 7443, {"name=Lab"}, {"192.168.1.20"}),
                    {ptr_record(kService, instance("lab"), 0)},
                    {srv_record(instance("lab"), kHost, 7443), txt_record(instance("lab"), {"name=Lab"})}},
                   {},
                   {{"Lab", "192.168.1.20:7443"}}},
        SearchCase{"an IPv6 result is written in brackets with its port",
                   {advertised("lab", kHost, 7443, {"name=Lab"}, {"2001:DB8:0:0::5"})},
                   {},
                   {{"Lab", "[2001:db8::5]:7443"}}},
        SearchCase{"addresses heard under another case of the host name are found",
                   {{ptr_record(kService, instance("lab"), 4500), srv_record(instance("lab"), "Lab-Host.Local", 7443),
                     txt_record(instance("lab"), {"name=Lab"}), address_record("lab-host.local", ip("192.168.1.20"))}},
                   {},
                   {{"Lab", "192.168.1.20:7443"}}},
        SearchCase{"the host queries add addresses for the host as the SRV record names it",
                   {advertised("lab", "Lab-Host.local", 7443, {"name=Lab"}, {})},
                   {},
                   {{"Lab", "[2001:db8::7]:7443"}},
                   0,
                   {{{"Lab-Host.local", IpFamily::v6}, {ip("2001:db8::7")}},
                    {{"lab-host.local", IpFamily::v4}, {ip("192.168.1.7")}}}}),
    testkit::named_by_what);

TEST_F(Discovery, ABrowseThatCannotStartFailsAtOnce) {
  system->discovery.browse.reset();
  const Search s = search();
  EXPECT_FALSE(s.ok);
  EXPECT_LT(s.took, 100ms);
  EXPECT_EQ(system->discovery.browsed_types(), std::vector<std::string>{kService});
  EXPECT_TRUE(system->discovery.host_queries().empty());
}

TEST_F(Discovery, ALateCancelReportIsWaitedForUpToTwoSeconds) {
  heard(advertised("lab", kHost, 7443, {"name=Lab"}, {"192.168.1.20"}));
  system->discovery.browse->cancel_report = ScriptedDiscovery::CancelReport::late;
  system->discovery.browse->late_by = 1s;
  const Search s = search();
  EXPECT_EQ(listed(s), (std::vector<std::pair<std::string, std::string>>{{"Lab", "192.168.1.20:7443"}}));
  EXPECT_GE(s.took, 3s);
  EXPECT_LT(s.took, 3800ms);
}

TEST_F(Discovery, ACancelReportThatNeverComesEndsTheWaitAndLateRecordsChangeNothing) {
  heard(advertised("lab", kHost, 7443, {"name=Lab"}, {"192.168.1.20"}));
  // Heard long after the answer, on a browse the search has let go of.
  heard(joined({advertised("lab", kHost, 7443, {"name=Changed"}, {"192.168.1.99"}),
                advertised("late", "late.local", 7443, {"name=Late"}, {"192.168.1.30"})}),
        30s);
  system->discovery.browse->cancel_report = ScriptedDiscovery::CancelReport::never;
  const Search s = search();
  EXPECT_EQ(listed(s), (std::vector<std::pair<std::string, std::string>>{{"Lab", "192.168.1.20:7443"}}));
  EXPECT_GE(s.took, 4s);
  EXPECT_LT(s.took, 5500ms);
  // The late batch lands on the state the browse still holds.
  clock->advance(30s);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(system->discovery.host_queries().size(), 2u);
}

TEST_F(Discovery, AFloodOfInstancesAndAddressesIsBounded) {
  // One instance with 5,000 addresses, and 500 instances of two addresses.
  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i) many.push_back("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
  std::vector<std::vector<DnsRecord>> parts{advertised("aaa-flood", "flood.local", 7443, {"name=Flood"}, many)};
  for (int i = 0; i < 500; ++i) {
    const std::string n = "server-" + std::to_string(1000 + i);
    parts.push_back(advertised(n, n + ".local", 7443, {"name=" + n}, {"192.168.1.20", "2001:db8::" + std::to_string(i + 1)}));
  }
  heard(joined(std::move(parts)));
  const Search s = search(/*only_while_asleep=*/true);
  ASSERT_TRUE(s.ok);
  EXPECT_LT(s.took, 3500ms);
  std::set<std::string> queried;
  for (const auto& [host, family] : system->discovery.host_queries()) queried.insert(host);
  EXPECT_EQ(queried.size(), libclient::kMostInstances);
  EXPECT_TRUE(queried.count("flood.local"));
  const auto probes = system->discovery.probes();
  EXPECT_EQ(probes.size(), libclient::kMostInstances);
  for (const auto& p : probes) {
    EXPECT_LE(p.addresses.size(), libclient::kMostProbedCandidates);
    EXPECT_EQ(p.limit, libclient::kProbeLimit);
  }
  // Every server on 192.168.1.20:7443 after the first is a repeat.
  ASSERT_EQ(s.servers.size(), 2u);
  EXPECT_EQ(s.servers[0].name, "Flood");
  EXPECT_EQ(libclient::format_server_address(s.servers[0].address), "10.1.0.0:7443");
}

TEST_F(Discovery, HostQueriesStopTenSecondsAfterTheSearchBegan) {
  system->discovery.host_query_time = 1s;
  std::vector<std::vector<DnsRecord>> parts;
  for (int i = 0; i < 20; ++i) {
    const std::string n = "server-" + std::to_string(10 + i);
    parts.push_back(advertised(n, n + ".local", 7443, {"name=" + n}, {"192.168.1." + std::to_string(100 + i)}));
  }
  heard(joined(std::move(parts)));
  const Search s = search();
  ASSERT_TRUE(s.ok);
  // From about 2 s on, two queries of 1 s per instance: four fit.
  EXPECT_GE(s.servers.size(), 3u);
  EXPECT_LE(s.servers.size(), 5u);
  EXPECT_EQ(s.servers.front().name, "server-10");
  EXPECT_LT(s.took, 13s);
}

struct RankCase {
  std::string what;
  std::string address;
  bool local_networks;
  std::optional<int> rank;
};

class Ranks : public ::testing::TestWithParam<RankCase> {};

TEST_P(Ranks, RankACandidate) {
  const auto& c = GetParam();
  libclient::LocalNetworks networks;
  std::optional<platform::system::Ipv4Network> route;
  if (c.local_networks) {
    networks = {{ip("192.168.1.10"), ip("255.255.255.0")}, {ip("10.0.0.10"), ip("255.0.0.0")}};
    route = networks.front();
  }
  EXPECT_EQ(libclient::rank_candidate_address(ip(c.address), networks, route), c.rank);
}

INSTANTIATE_TEST_SUITE_P(
    Discover, Ranks,
    ::testing::Values(RankCase{"the default-route network", "192.168.1.200", true, 0},
                      RankCase{"another local network", "10.200.1.1", true, 1},
                      RankCase{"any other IPv4", "172.16.0.1", true, 2},
                      RankCase{"loopback IPv4", "127.0.0.2", true, 3},
                      RankCase{"link-local IPv4", "169.254.3.4", true, 3},
                      RankCase{"IPv4 with no local networks", "192.168.1.200", false, 2},
                      RankCase{"loopback IPv4 with no local networks", "127.0.0.2", false, 3},
                      RankCase{"global IPv6", "2001:db8::1", true, 4},
                      RankCase{"unique-local IPv6", "fd00::1", false, 4},
                      RankCase{"fe80 IPv6 is never a candidate", "fe80::1234", true, std::nullopt},
                      RankCase{"IPv6 loopback is never a candidate", "::1", true, std::nullopt}),
    testkit::named_by_what);

TEST(FoundServerJson, NameComesBeforeAddress) {
  const auto json = libclient::found_server_json({"Lab", {"fe80::1", 8443}});
  EXPECT_EQ(json.dump(), R"({"name":"Lab","address":"[fe80::1]:8443"})");
}

}  // namespace discover_test
