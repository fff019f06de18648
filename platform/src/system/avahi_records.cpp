#include "system/avahi_records.hpp"

#include <algorithm>
#include <cstring>

namespace platform::system::avahi {

namespace {
// The length of the valid UTF-8 sequence at the start of `s`, 0 when none.
std::size_t utf8_sequence_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t lowest = 0;
  std::uint32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, lowest = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, lowest = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, lowest = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string text_or_empty(const char* text) { return text ? valid_utf8(text) : std::string(); }
}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t n = utf8_sequence_length(bytes);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  return out;
}

std::string instance_name(const char* name, const char* type, const char* domain) {
  return text_or_empty(name) + "." + text_or_empty(type) + "." + text_or_empty(domain);
}

std::vector<DnsRecord> records_of_browse_event(AvahiBrowserEvent event, const char* name, const char* type,
                                               const char* domain) {
  const std::string service = text_or_empty(type) + "." + text_or_empty(domain);
  switch (event) {
    case AVAHI_BROWSER_NEW:
      return {ptr_record(service, instance_name(name, type, domain), kNewInstanceTtl)};
    case AVAHI_BROWSER_REMOVE:
      return {ptr_record(service, instance_name(name, type, domain), 0)};
    default:
      return {};
  }
}

std::vector<DnsRecord> records_of_resolved_service(AvahiResolverEvent event, const char* name, const char* type,
                                                   const char* domain, const char* host,
                                                   const AvahiAddress* address, std::uint16_t port,
                                                   const AvahiStringList* txt) {
  if (event != AVAHI_RESOLVER_FOUND) return {};
  const std::string instance = instance_name(name, type, domain);
  std::optional<std::string> target;
  if (host && *host) target = valid_utf8(host);
  std::vector<DnsRecord> out;
  out.push_back(srv_record(instance, target, port));
  std::vector<std::string> strings;
  for (const AvahiStringList* s = txt; s; s = s->next) {
    strings.push_back(valid_utf8(std::string_view(reinterpret_cast<const char*>(s->text), s->size)));
  }
  std::reverse(strings.begin(), strings.end());
  out.push_back(txt_record(instance, std::move(strings)));
  if (target && address) {
    IpAddress ip;
    if (address->proto == AVAHI_PROTO_INET) {
      std::memcpy(ip.bytes.data(), &address->data.ipv4.address, 4);
      out.push_back(address_record(*target, ip));
    } else if (address->proto == AVAHI_PROTO_INET6) {
      ip.family = IpFamily::v6;
      std::memcpy(ip.bytes.data(), address->data.ipv6.address, 16);
      out.push_back(address_record(*target, ip));
    }
  }
  return out;
}

std::optional<TypeAndDomain> split_service_type(std::string_view query) {
  const auto first = query.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = query.find('.', first + 1);
  if (second == std::string_view::npos || second + 1 >= query.size()) return std::nullopt;
  return TypeAndDomain{std::string(query.substr(0, second)), std::string(query.substr(second + 1))};
}

}  // namespace platform::system::avahi
