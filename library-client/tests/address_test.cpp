#include "libclient/address.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testkit/case_name.hpp"

namespace address_test {

// "host port", or "none" when the text is no address.
std::string address_outcome(const std::optional<libclient::ServerAddress>& address) {
  if (!address) return "none";
  return address->host + " " + std::to_string(address->port);
}

// A text and what reading it gives.
struct TextRow {
  std::string what;
  std::string text;
  std::string outcome;
};

class LibclientAddressParse : public ::testing::TestWithParam<TextRow> {};

TEST_P(LibclientAddressParse, Reads) {
  const auto& row = GetParam();
  EXPECT_EQ(address_outcome(libclient::parse_server_address(row.text)), row.outcome) << row.text;
}

const std::string kLabel63(63, 'a');

INSTANTIATE_TEST_SUITE_P(
    Libclient, LibclientAddressParse,
    ::testing::Values(
        TextRow{"upper-case scheme and a slash within blanks", " \t HTTPS://192.0.2.10/ \n", "192.0.2.10 7443"},
        TextRow{"Unicode blanks around", "\u00A0192.0.2.10\u2003", "192.0.2.10 7443"},
        TextRow{"port given", "192.0.2.10:8443", "192.0.2.10 8443"},
        TextRow{"port with leading zeros", "192.0.2.10:08443", "192.0.2.10 8443"},
        TextRow{"bracketed upper-case IPv6", "[FE80::1]", "fe80::1 7443"},
        TextRow{"upper-case DNS name", "Library.Example.COM", "library.example.com 7443"},
        TextRow{"scheme name and port", "https://Library.example:8443/", "library.example 8443"},
        TextRow{"underscore in a label", "my_server.local", "my_server.local 7443"},
        TextRow{"port 0", "192.0.2.10:0", "none"},
        TextRow{"empty port", "192.0.2.10:", "none"},
        TextRow{"port 65536", "192.0.2.10:65536", "none"},
        TextRow{"port with a plus", "192.0.2.10:+80", "none"},
        TextRow{"port with a blank", "192.0.2.10: 80", "none"},
        TextRow{"port of many digits", "192.0.2.10:99999999999999999999", "none"},
        TextRow{"port 65535", "192.0.2.10:65535", "192.0.2.10 65535"},
        TextRow{"second colon", "192.0.2.10:80:90", "none"},
        TextRow{"two trailing slashes", "192.0.2.10//", "none"},
        TextRow{"a path", "192.0.2.10/guides", "none"},
        TextRow{"plain http", "http://192.0.2.10", "none"},
        TextRow{"bracketed loopback", "[::1]", "::1 7443"},
        TextRow{"bracketed loopback with port", "[::1]:8443", "::1 8443"},
        TextRow{"bare loopback", "::1", "::1 7443"},
        TextRow{"bare IPv6 with a slash", "https://2001:DB8::5/", "2001:db8::5 7443"},
        TextRow{"text after the bracket", "[::1]x", "none"},
        TextRow{"bracket not closed", "[::1", "none"},
        TextRow{"bracketed IPv4 with port", "[192.0.2.10]:80", "none"},
        TextRow{"IPv6 with a zone", "[fe80::1%eth0]", "none"},
        TextRow{"bare IPv6 with a zone", "fe80::1%eth0", "none"},
        TextRow{"IPv6 followed by a zero byte", std::string("::1\0x", 5), "none"},
        TextRow{"empty text", "", "none"},
        TextRow{"blanks only", "  \t ", "none"},
        TextRow{"scheme alone", "https://", "none"},
        TextRow{"short dotted form", "1.2.3", "none"},
        TextRow{"hexadecimal dotted form", "0x7f.0.0.1", "none"},
        TextRow{"all-digit name", "3232235777", "none"},
        TextRow{"octet with a leading zero", "192.0.2.010", "none"},
        TextRow{"octet above 255", "192.0.2.256", "none"},
        TextRow{"all-digit label before a name", "1.example", "1.example 7443"},
        TextRow{"blank inside", "my host", "none"},
        TextRow{"label starting with a hyphen", "-lib.example", "none"},
        TextRow{"label ending with a hyphen", "lib-.example", "none"},
        TextRow{"empty label", "lib..example", "none"},
        TextRow{"trailing dot", "lib.example.", "none"},
        TextRow{"label of 63", kLabel63 + ".example", kLabel63 + ".example 7443"},
        TextRow{"label of 64", kLabel63 + "a.example", "none"},
        TextRow{"name of 253",
                kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + std::string(61, 'b'),
                kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + std::string(61, 'b') + " 7443"},
        TextRow{"name of 254", kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + std::string(62, 'b'), "none"},
        TextRow{"non-ASCII name",
                "bibliothek.b\xC3\xBC"
                "ro",
                "none"}),
    testkit::named_by_what);

TEST(LibclientAddress, FormatsAndReadsBack) {
  using libclient::ServerAddress;
  const std::pair<ServerAddress, std::string> rows[] = {
      {{"::1", 7443}, "[::1]:7443"},
      {{"192.0.2.10", 7443}, "192.0.2.10:7443"},
      {{"fe80::1", 80}, "[fe80::1]:80"},
      {{"library.example", 65535}, "library.example:65535"},
  };
  for (const auto& [address, text] : rows) {
    EXPECT_EQ(libclient::format_server_address(address), text);
    EXPECT_EQ(libclient::parse_server_address(text), address) << text;
    EXPECT_EQ(libclient::server_name_of_address(address), address.host);
  }
}

TEST(LibclientAddress, FromHostAndPortBracketsOnlyIPv6) {
  const std::pair<std::pair<std::string, std::uint16_t>, std::string> rows[] = {
      {{"::1", 8443}, "::1 8443"},
      {{"FE80::1", 7443}, "fe80::1 7443"},
      {{"192.0.2.10", 80}, "192.0.2.10 80"},
      {{"Library.local", 7443}, "library.local 7443"},
      {{"::1", 0}, "none"},
      {{"fe80::1%eth0", 7443}, "none"},
      // A colon that is no IPv6 address is not bracketed, and the text then
      // reads as a host with a bad port.
      {{"lib:x", 7443}, "none"},
  };
  for (const auto& [given, outcome] : rows) {
    EXPECT_EQ(address_outcome(libclient::server_address_from_host_port(given.first, given.second)), outcome)
        << given.first;
  }
}

struct NameRow {
  std::string what;
  std::string text;
  bool device;
  bool server;
};

class LibclientNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(LibclientNames, Judges) {
  const auto& row = GetParam();
  EXPECT_EQ(libclient::is_valid_device_name(row.text), row.device) << row.text;
  EXPECT_EQ(libclient::is_valid_server_name(row.text), row.server) << row.text;
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Libclient, LibclientNames,
    ::testing::Values(NameRow{"one character", "x", true, true},
                    NameRow{"64 characters", std::string(64, 'x'), true, true},
                    NameRow{"65 characters", std::string(65, 'x'), false, false},
                    NameRow{"64 two-byte characters", repeated("\xC3\xA9", 64), true, true},
                    NameRow{"65 two-byte characters", repeated("\xC3\xA9", 65), false, false},
                    NameRow{"64 four-byte characters", repeated("\xF0\x9F\x93\x9A", 64), true, true},
                    NameRow{"64 characters within blanks", "  " + std::string(64, 'x') + "\t", true, true},
                    NameRow{"empty", "", false, false},
                    NameRow{"blanks only", "   ", false, false},
                    NameRow{"a dot", "lab.local", true, false},
                    NameRow{"blank inside", "Front desk", true, true},
                    NameRow{"tab inside", "Front\tdesk", false, false},
                    NameRow{"U+007F inside",
                            "Front\x7F"
                            "desk",
                            false,
                            false},
                    NameRow{"U+0085 inside",
                            "Front\xC2\x85"
                            "desk",
                            false,
                            false},
                    NameRow{"U+0085 at the end is white space", "Front desk\xC2\x85", true, true},
                    NameRow{"U+009F inside",
                            "Front\xC2\x9F"
                            "desk",
                            false,
                            false},
                    NameRow{"U+00A0 inside",
                            "Front\xC2\xA0"
                            "desk",
                            true,
                            true},
                    NameRow{"not UTF-8", "Front\xFF", false, false}),
    testkit::named_by_what);

// "host port code", "host port -" without a code, or "none".
std::string link_outcome(const std::optional<libclient::JoinLink>& link) {
  if (!link) return "none";
  return address_outcome(link->address) + " " + (link->code ? link->code->text() : "-");
}

class LibclientJoinLinkParse : public ::testing::TestWithParam<TextRow> {};

TEST_P(LibclientJoinLinkParse, Reads) {
  const auto& row = GetParam();
  EXPECT_EQ(link_outcome(libclient::parse_join_link(row.text)), row.outcome) << row.text;
}

const std::string kLinkStart = "quellmark-vorsel://join?address=192.0.2.10";

// The link padded with empty pieces to `size` bytes.
std::string link_of_size(std::size_t size) { return kLinkStart + std::string(size - kLinkStart.size(), '&'); }

INSTANTIATE_TEST_SUITE_P(
    Libclient, LibclientJoinLinkParse,
    ::testing::Values(
        TextRow{"address and code", kLinkStart + "&code=ABCD-EFGH-JKMN", "192.0.2.10 7443 ABCDEFGHJKMN"},
        TextRow{"code first",
                "quellmark-vorsel://join?code=abcd-efgh-jkmn-pqrs&address=lib.local",
                "lib.local 7443 ABCDEFGHJKMNPQRS"},
        TextRow{"scheme and host in other case", "QuellMark-VORSEL://JOIN?address=192.0.2.10", "192.0.2.10 7443 -"},
        TextRow{"slash after join", "quellmark-vorsel://join/?address=192.0.2.10", "192.0.2.10 7443 -"},
        TextRow{"two slashes after join", "quellmark-vorsel://join//?address=192.0.2.10", "192.0.2.10 7443 -"},
        TextRow{"blanks around", "  " + kLinkStart + "\n", "192.0.2.10 7443 -"},
        TextRow{"key in other case", "quellmark-vorsel://join?Address=192.0.2.10", "none"},
        TextRow{"address twice", kLinkStart + "&address=192.0.2.10", "none"},
        TextRow{"code twice", kLinkStart + "&code=ABCDEFGHJKMN&code=ABCDEFGHJKMN", "none"},
        TextRow{"unknown key", kLinkStart + "&name=lab", "none"},
        TextRow{"piece without equals sign", kLinkStart + "&flag", "none"},
        TextRow{"percent at the end", kLinkStart + "&code=ABCDEFGHJKMN%", "none"},
        TextRow{"percent and one digit at the end", kLinkStart + "&code=ABCDEFGHJKMN%4", "none"},
        TextRow{"percent with non-hexadecimal digits", "quellmark-vorsel://join?address=192.0.2.10%zz", "none"},
        TextRow{"empty pieces", "quellmark-vorsel://join?&&address=192.0.2.10&&", "192.0.2.10 7443 -"},
        TextRow{"plus is no blank", kLinkStart + "&code=ABCD+EFGH+JKMN", "none"},
        TextRow{
            "escaped colon gives the port", "quellmark-vorsel://join?address=192.0.2.10%3A8443", "192.0.2.10 8443 -"},
        TextRow{"lower-case escapes", "quellmark-vorsel://join?address=%5b%3a%3a1%5d%3a8443", "::1 8443 -"},
        TextRow{"escaped no-break space is trimmed from the address",
                "quellmark-vorsel://join?address=%C2%A0192.0.2.10",
                "192.0.2.10 7443 -"},
        TextRow{"not UTF-8 once decoded", "quellmark-vorsel://join?address=192.0.2.10%C3", "none"},
        TextRow{"hash is ordinary text", kLinkStart + "&code=ABCDEFGHJKMN#x", "none"},
        TextRow{"bad address", "quellmark-vorsel://join?address=http://192.0.2.10", "none"},
        TextRow{"empty address", "quellmark-vorsel://join?address=", "none"},
        TextRow{"bad code", kLinkStart + "&code=ABCDEFGHJKM", "none"},
        TextRow{"code without address", "quellmark-vorsel://join?code=ABCDEFGHJKMN", "none"},
        TextRow{"no query", "quellmark-vorsel://join", "none"},
        TextRow{"no scheme separator", "quellmark-vorsel:join?address=192.0.2.10", "none"},
        TextRow{"other scheme", "https://join?address=192.0.2.10", "none"},
        TextRow{"longer scheme", "quellmark-vorsels://join?address=192.0.2.10", "none"},
        TextRow{"other host", "quellmark-vorsel://joins?address=192.0.2.10", "none"},
        TextRow{"512 bytes", link_of_size(512), "192.0.2.10 7443 -"},
        TextRow{"512 bytes within blanks", "  " + link_of_size(512) + "  ", "192.0.2.10 7443 -"},
        TextRow{"513 bytes", link_of_size(513), "none"}),
    testkit::named_by_what);

TEST(LibclientJoinLink, BuildsWhatItReads) {
  const auto address = *libclient::parse_server_address("[::1]");
  EXPECT_EQ(libclient::build_join_link(address, std::nullopt), "quellmark-vorsel://join?address=%5B%3A%3A1%5D%3A7443");

  const auto code = libclient::parse_invitation_code("abcdefghjkmnpqrs");
  ASSERT_TRUE(code);
  const auto named = *libclient::parse_server_address("Lib.Example:8443");
  EXPECT_EQ(libclient::build_join_link(named, code),
            "quellmark-vorsel://join?address=lib.example%3A8443&code=ABCD-EFGH-JKMN-PQRS");

  for (const char* text : {"[::1]", "192.0.2.10:80", "lib.example", "[2001:db8::5]:65535"}) {
    const auto parsed = libclient::parse_server_address(text);
    ASSERT_TRUE(parsed) << text;
    for (const auto& given : {std::optional<libclient::InvitationCode>{}, code}) {
      const libclient::JoinLink link{*parsed, given};
      EXPECT_EQ(libclient::parse_join_link(libclient::build_join_link(link.address, link.code)), link) << text;
    }
  }
}

TEST(LibclientJoinLink, PercentEncodingKeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(libclient::percent_encode_component("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(libclient::percent_encode_component(" /:?#[]@+%&="), "%20%2F%3A%3F%23%5B%5D%40%2B%25%26%3D");
  EXPECT_EQ(libclient::percent_encode_component("\xC3\xA9\x01\xFF"), "%C3%A9%01%FF");
  EXPECT_EQ(libclient::percent_encode_component(""), "");
}

}  // namespace address_test
