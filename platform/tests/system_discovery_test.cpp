// Avahi's events as browse records, and the Linux probes and network facts
// on this computer's loopback addresses.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/system/system.hpp"
#include "system/avahi_records.hpp"

namespace system_discovery_test {

using namespace std::chrono_literals;
using platform::system::DnsRecord;
using platform::system::IpAddress;
using platform::system::parse_ip_address;
namespace avahi = platform::system::avahi;

constexpr char kInstance[] = "Lab One._quellmark-lib._tcp.local";

TEST(AvahiRecords, NewAndRemovedInstancesArePtrRecords) {
  const auto added = avahi::records_of_browse_event(AVAHI_BROWSER_NEW, "Lab One", "_quellmark-lib._tcp", "local");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].type, platform::system::kDnsPtr);
  EXPECT_EQ(added[0].owner, "_quellmark-lib._tcp.local");
  EXPECT_EQ(added[0].target, kInstance);
  EXPECT_NE(added[0].ttl, 0u);

  const auto removed =
      avahi::records_of_browse_event(AVAHI_BROWSER_REMOVE, "Lab One", "_quellmark-lib._tcp", "local");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].target, kInstance);
  EXPECT_EQ(removed[0].ttl, 0u);

  for (auto other : {AVAHI_BROWSER_ALL_FOR_NOW, AVAHI_BROWSER_CACHE_EXHAUSTED, AVAHI_BROWSER_FAILURE}) {
    EXPECT_TRUE(avahi::records_of_browse_event(other, "Lab One", "_quellmark-lib._tcp", "local").empty());
  }
}

TEST(AvahiRecords, AResolvedInstanceGivesSrvTxtInWireOrderAndAnAddress) {
  // The TXT record as it travels: "name=Lab", "address=lab:9443".
  const char wire[] = "\x08name=Lab\x10" "address=lab:9443";
  AvahiStringList* txt = nullptr;
  ASSERT_EQ(avahi_string_list_parse(wire, sizeof wire - 1, &txt), 0);
  for (const auto& [text, family] : {std::pair{"192.168.1.20", platform::system::kDnsA},
                                     std::pair{"2001:db8::20", platform::system::kDnsAaaa}}) {
    AvahiAddress address{};
    ASSERT_TRUE(avahi_address_parse(text, AVAHI_PROTO_UNSPEC, &address));
    const auto records = avahi::records_of_resolved_service(AVAHI_RESOLVER_FOUND, "Lab One", "_quellmark-lib._tcp",
                                                            "local", "lab-host.local", &address, 7443, txt);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], platform::system::srv_record(kInstance, "lab-host.local", 7443));
    EXPECT_EQ(records[1].owner, kInstance);
    EXPECT_EQ(records[1].strings, (std::vector<std::string>{"name=Lab", "address=lab:9443"}));
    EXPECT_EQ(records[2].owner, "lab-host.local");
    EXPECT_EQ(records[2].type, family);
    EXPECT_EQ(records[2].address, *parse_ip_address(text));
  }
  EXPECT_TRUE(avahi::records_of_resolved_service(AVAHI_RESOLVER_FAILURE, "Lab One", "_quellmark-lib._tcp", "local",
                                                 nullptr, nullptr, 0, nullptr)
                  .empty());
  avahi_string_list_free(txt);
}

TEST(AvahiRecords, BadUtf8BecomesReplacementCharacters) {
  const auto added =
      avahi::records_of_browse_event(AVAHI_BROWSER_NEW, "Lab\xC3\x28" "\xFF\xE2\x82\xAC", "_quellmark-lib._tcp", "local");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].target, "Lab\xEF\xBF\xBD(\xEF\xBF\xBD\xE2\x82\xAC._quellmark-lib._tcp.local");
  // Overlong forms and surrogates are bad bytes too.
  EXPECT_EQ(avahi::valid_utf8("\xC0\xAF\xED\xA0\x80"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(AvahiRecords, TheBrowseQuerySplitsIntoTypeAndDomain) {
  const auto split = avahi::split_service_type("_quellmark-lib._tcp.local");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->type, "_quellmark-lib._tcp");
  EXPECT_EQ(split->domain, "local");
  EXPECT_FALSE(avahi::split_service_type("_quellmark-lib._tcp"));
}

// A listening socket on one loopback address, closed when it goes.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  explicit Listener(const char* address) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address, &at.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
  }
  ~Listener() { ::close(fd); }
};

TEST(LinuxProbes, AnswerPerAddressWithinTheLimit) {
  Listener listening("127.0.0.2");
  platform::system::LinuxSystem system;
  const auto began = std::chrono::steady_clock::now();
  // Nothing listens on 127.0.0.3 at that port: the attempt is refused.
  const auto connected = system.probe_tcp(
      {*parse_ip_address("127.0.0.3"), *parse_ip_address("127.0.0.2"), *parse_ip_address("::1")}, listening.port,
      500ms);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 900ms);
  EXPECT_EQ(connected, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(system.probe_tcp({}, listening.port, 500ms).empty());
}

TEST(LinuxNetworks, LeaveOutLoopbackAndNameARoutableSource) {
  platform::system::LinuxSystem system;
  auto networks = system.ipv4_networks();
  ASSERT_TRUE(networks.ok());
  for (const auto& n : *networks) {
    EXPECT_EQ(n.address.family, platform::system::IpFamily::v4);
    EXPECT_NE(n.address.bytes[0], 127) << platform::system::ip_address_text(n.address);
  }
  // A computer with a default route sends from one of its own addresses.
  if (auto route = system.default_route_ipv4()) {
    bool own = false;
    for (const auto& n : *networks) own = own || n.address == *route;
    EXPECT_TRUE(own) << platform::system::ip_address_text(*route);
  }
}

}  // namespace system_discovery_test
