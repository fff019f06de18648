#include "settings.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testkit/case_name.hpp"

namespace settings_test {

using namespace platform::desktop::x11;

struct DpiCase {
  std::string what;
  std::string resources;
  std::optional<double> dpi;
};

class ResourceDpi : public ::testing::TestWithParam<DpiCase> {};

TEST_P(ResourceDpi, ReadsXftDpi) { EXPECT_EQ(resource_dpi(GetParam().resources), GetParam().dpi); }

INSTANTIATE_TEST_SUITE_P(
    Resources, ResourceDpi,
    ::testing::Values(DpiCase{"tab after the colon", "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0},
                    DpiCase{"spaces and no final line feed", "Xft.dpi :  120.5", 120.5},
                    DpiCase{"the last line wins", "Xft.dpi: 96\nXft.dpi: 192\n", 192.0},
                    DpiCase{"absent", "Xcursor.size: 24\n", std::nullopt},
                    DpiCase{"another resource that ends the same", "MyXft.dpi: 200\n", std::nullopt},
                    DpiCase{"not a number", "Xft.dpi: large\n", std::nullopt},
                    DpiCase{"zero", "Xft.dpi: 0\n", std::nullopt}),
    testkit::named_by_what);

// An XSETTINGS block in the manager's own byte order.
class Block {
 public:
  explicit Block(bool big) : big_(big) {
    bytes_ = {static_cast<std::uint8_t>(big ? 1 : 0), 0, 0, 0};
    u32(1);  // serial
    u32(0);  // count, set by finish()
  }
  Block& integer(const std::string& name, std::int32_t value) {
    head(0, name);
    u32(static_cast<std::uint32_t>(value));
    ++count_;
    return *this;
  }
  Block& text(const std::string& name, const std::string& value) {
    head(1, name);
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    pad();
    ++count_;
    return *this;
  }
  Block& colour(const std::string& name) {
    head(2, name);
    u32(0), u32(0);
    ++count_;
    return *this;
  }
  std::vector<std::uint8_t> finish() {
    auto out = bytes_;
    std::uint32_t n = big_ ? __builtin_bswap32(count_) : count_;
    std::memcpy(out.data() + 8, &n, 4);
    return out;
  }

 private:
  void u32(std::uint32_t v) {
    if (big_) v = __builtin_bswap32(v);
    auto* p = reinterpret_cast<std::uint8_t*>(&v);
    bytes_.insert(bytes_.end(), p, p + 4);
  }
  void head(std::uint8_t type, const std::string& name) {
    std::uint16_t len = static_cast<std::uint16_t>(name.size());
    if (big_) len = __builtin_bswap16(len);
    bytes_.push_back(type);
    bytes_.push_back(0);
    auto* p = reinterpret_cast<std::uint8_t*>(&len);
    bytes_.insert(bytes_.end(), p, p + 2);
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    pad();
    u32(0);  // last change
  }
  void pad() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  bool big_;
  std::uint32_t count_ = 0;
  std::vector<std::uint8_t> bytes_;
};

TEST(XSettingsBlock, ReadsIntegersAndTextsInEitherByteOrder) {
  for (bool big : {false, true}) {
    auto block = Block(big)
                     .integer("Net/DoubleClickTime", 250)
                     .colour("Gtk/Colour")
                     .text("Net/ThemeName", "Adwaita")
                     .integer("Xft/DPI", 147456)
                     .finish();
    auto settings = parse_xsettings(block);
    EXPECT_EQ(settings.integers["Net/DoubleClickTime"], 250) << big;
    EXPECT_EQ(settings.integers["Xft/DPI"], 147456) << big;
    EXPECT_EQ(settings.texts["Net/ThemeName"], "Adwaita") << big;
    EXPECT_EQ(settings.integers.size(), 2u) << big;
  }
}

TEST(XSettingsBlock, ACutBlockGivesNothing) {
  auto block = Block(false).integer("Net/DoubleClickTime", 250).text("Net/ThemeName", "Adwaita").finish();
  for (std::size_t cut : {std::size_t{4}, std::size_t{20}, block.size() - 2}) {
    std::vector<std::uint8_t> part(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
    auto settings = parse_xsettings(part);
    EXPECT_TRUE(settings.integers.empty() && settings.texts.empty()) << cut;
  }
}

}  // namespace settings_test
