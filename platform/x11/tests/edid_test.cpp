#include "edid.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testkit/case_name.hpp"

namespace edid_test {

using namespace platform::desktop::x11;

struct Block {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(128, 0);

  Block() {
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(bytes.data(), header, sizeof header);
    // "DEL": D=4, E=5, L=12 in five bits each.
    const unsigned id = (4u << 10) | (5u << 5) | 12u;
    bytes[8] = static_cast<std::uint8_t>(id >> 8);
    bytes[9] = static_cast<std::uint8_t>(id);
    bytes[10] = 0xB1, bytes[11] = 0xA0;  // product 0xA0B1
  }
  Block& serial(std::uint32_t n) {
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    return *this;
  }
  Block& descriptor(int slot, std::uint8_t tag, const char* text) {
    std::uint8_t* d = bytes.data() + 54 + 18 * slot;
    std::memset(d, 0, 18);
    d[3] = tag;
    std::size_t n = std::strlen(text);
    std::memset(d + 5, 0x20, 13);
    std::memcpy(d + 5, text, n);
    if (n < 13) d[5 + n] = 0x0A;
    return *this;
  }
  std::vector<std::uint8_t> sealed() const {
    auto out = bytes;
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + out[i]);
    out[127] = static_cast<std::uint8_t>(0x100 - sum);
    return out;
  }
};

struct EdidCase {
  std::string what;
  std::vector<std::uint8_t> edid;
  std::string output;
  std::optional<std::string> path;
  std::optional<std::string> name;
};

class EdidRead : public ::testing::TestWithParam<EdidCase> {};

TEST_P(EdidRead, GivesThePathAndTheName) {
  const auto& c = GetParam();
  EXPECT_EQ(edid_monitor_path(c.edid, c.output), c.path);
  EXPECT_EQ(edid_monitor_name(c.edid), c.name);
}

std::vector<std::uint8_t> truncated() {
  auto bytes = Block().serial(7).sealed();
  bytes.resize(100);
  return bytes;
}

std::vector<std::uint8_t> bad_checksum() {
  auto bytes = Block().serial(7).sealed();
  bytes[127] ^= 1;
  return bytes;
}

std::vector<std::uint8_t> bad_header() {
  auto block = Block().serial(7);
  block.bytes[0] = 0x01;
  return block.sealed();
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, EdidRead,
    ::testing::Values(
        EdidCase{"serial number and name descriptor", Block().serial(123456).descriptor(1, 0xFC, "DELL U2720Q").sealed(),
                 "DP-2", "DELA0B1#123456#2", "DELL U2720Q"},
        EdidCase{"serial descriptor when the number is zero", Block().descriptor(0, 0xFF, "CN0ABC").sealed(),
                 "HDMI-A-1", "DELA0B1#CN0ABC#1", std::nullopt},
        EdidCase{"hash when there is no serial at all", Block().sealed(), "eDP-1", "DELA0B1#C4766181#1", std::nullopt},
        EdidCase{"name of thirteen letters has no line feed", Block().serial(1).descriptor(3, 0xFC, "ABCDEFGHIJKLM").sealed(),
                 "VGA", "DELA0B1#1#0", "ABCDEFGHIJKLM"},
        EdidCase{"short block gives none", truncated(), "DP-1", std::nullopt, std::nullopt},
        EdidCase{"wrong checksum gives none", bad_checksum(), "DP-1", std::nullopt, std::nullopt},
        EdidCase{"wrong header gives none", bad_header(), "DP-1", std::nullopt, std::nullopt}),
    testkit::named_by_what);

}  // namespace edid_test
