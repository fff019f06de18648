#pragma once

// Avahi's browse and resolve events as the DNS records a browse hands on:
// a new instance is a PTR record with a time to live, a removed one a PTR
// record with none, and a resolved one its SRV and TXT records and an A or
// AAAA record for its host. Pure: no daemon is asked.

#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/strlst.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/discovery.hpp"

namespace platform::system::avahi {

// The time to live a new instance's PTR record carries: Avahi gives none,
// and only "not 0" matters to the reader.
inline constexpr std::uint32_t kNewInstanceTtl = 4500;

// Bytes as UTF-8, each byte that starts no valid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// "<name>.<type>.<domain>", the owner of the instance's records.
std::string instance_name(const char* name, const char* type, const char* domain);

std::vector<DnsRecord> records_of_browse_event(AvahiBrowserEvent event, const char* name, const char* type,
                                               const char* domain);

// `txt` as Avahi keeps it (last string first); the records carry the
// strings in the order they came on the wire.
std::vector<DnsRecord> records_of_resolved_service(AvahiResolverEvent event, const char* name, const char* type,
                                                   const char* domain, const char* host,
                                                   const AvahiAddress* address, std::uint16_t port,
                                                   const AvahiStringList* txt);

// The service type and the domain of a browse query: the first two labels
// and the rest ("_quellmark-lib._tcp" and "local"); none when it has fewer
// than three labels.
struct TypeAndDomain {
  std::string type;
  std::string domain;
};
std::optional<TypeAndDomain> split_service_type(std::string_view query);

}  // namespace platform::system::avahi
