// The step pictures made for the pages' documents: a lossless picture of
// known pixels, marks laid over it and a crop, read back from the zlib rows
// and the PNG; and the requests that are refused.

#include "vorsel/files/export_pictures.hpp"

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

namespace vorsel::files {
namespace export_pictures_test {

using platform::shell::Bytes;

constexpr std::uint32_t kW = 7, kH = 5;

// Every channel of every pixel its own value.
std::vector<std::uint8_t> picture_rgb() {
  std::vector<std::uint8_t> rgb(kW * kH * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return rgb;
}

Bytes lossless_webp() {
  const auto rgb = picture_rgb();
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), kW, kH, kW * 3, &out);
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

struct Patch {
  std::uint32_t x, y, w, h;
  std::vector<std::uint8_t> rgba;
};

// A patch whose pixels run through the alphas 0, 128 and 255.
Patch patch_at(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  Patch p{x, y, w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) {
    const std::uint8_t alpha = i % 3 == 0 ? 0 : i % 3 == 1 ? 128 : 255;
    p.rgba.insert(p.rgba.end(), {200, 10, static_cast<std::uint8_t>(i * 40), alpha});
  }
  return p;
}

void word(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

Bytes request(std::uint32_t form, const Bytes& webp, std::array<std::uint32_t, 4> crop, const std::vector<Patch>& patches) {
  Bytes out;
  word(out, form);
  word(out, static_cast<std::uint32_t>(webp.size()));
  for (auto v : crop) word(out, v);
  word(out, static_cast<std::uint32_t>(patches.size()));
  for (const auto& p : patches) {
    word(out, p.x), word(out, p.y), word(out, p.w), word(out, p.h);
  }
  out.insert(out.end(), webp.begin(), webp.end());
  for (const auto& p : patches) out.insert(out.end(), p.rgba.begin(), p.rgba.end());
  return out;
}

std::vector<std::uint8_t> inflated(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out(1 << 16);
  uLongf length = out.size();
  EXPECT_EQ(uncompress(out.data(), &length, data, static_cast<uLong>(size)), Z_OK);
  out.resize(length);
  return out;
}

std::uint32_t be(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The rows as the canvas would give them: each patch laid over with the
// alpha rounded, then the crop; a 0 filter byte before each row of a PNG.
std::vector<std::uint8_t> expected_rows(const std::vector<Patch>& patches, std::array<std::uint32_t, 4> crop, bool png) {
  auto rgb = picture_rgb();
  for (const auto& p : patches)
    for (std::uint32_t y = 0; y < p.h; ++y)
      for (std::uint32_t x = 0; x < p.w; ++x) {
        const auto* s = &p.rgba[(y * p.w + x) * 4];
        auto* d = &rgb[((p.y + y) * kW + p.x + x) * 3];
        for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * s[3] + d[c] * (255 - s[3]) + 127) / 255);
      }
  if (crop[2] == 0) crop = {0, 0, kW, kH};
  std::vector<std::uint8_t> rows;
  for (std::uint32_t y = crop[1]; y < crop[1] + crop[3]; ++y) {
    if (png) rows.push_back(0);
    rows.insert(rows.end(), rgb.begin() + (y * kW + crop[0]) * 3, rgb.begin() + (y * kW + crop[0] + crop[2]) * 3);
  }
  return rows;
}

TEST(ServedExportPicture, MakesTheRowsAndThePngOfTheMarkedAndCroppedPicture) {
  const Bytes webp = lossless_webp();
  struct Case {
    const char* what;
    std::array<std::uint32_t, 4> crop;
    std::vector<Patch> patches;
  };
  const std::vector<Case> cases = {
      {"the whole picture", {0, 0, 0, 0}, {}},
      {"two patches, one at the corner", {0, 0, 0, 0}, {patch_at(1, 1, 3, 2), patch_at(5, 3, 2, 2)}},
      {"a patch under a crop", {2, 1, 4, 3}, {patch_at(0, 0, 7, 5)}},
  };
  for (const auto& c : cases) {
    for (std::uint32_t form : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.what) + (form ? " as PNG" : " as rows"));
      auto made = served_export_picture(request(form, webp, c.crop, c.patches));
      ASSERT_TRUE(made);
      const Bytes& out = made.value();
      const auto rows = expected_rows(c.patches, c.crop, form == 1);
      if (form == 0) {
        EXPECT_EQ(inflated(out.data(), out.size()), rows);
        continue;
      }
      // Signature, IHDR (size, 8-bit RGB), IDAT, IEND, each CRC right.
      ASSERT_GT(out.size(), 8u + 25 + 12 + 12);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}));
      std::size_t at = 8;
      std::vector<std::string> chunks;
      while (at + 12 <= out.size()) {
        const std::uint32_t length = be(out, at);
        ASSERT_LE(at + 12 + length, out.size());
        const std::string type(out.begin() + at + 4, out.begin() + at + 8);
        chunks.push_back(type);
        EXPECT_EQ(be(out, at + 8 + length), crc32(0, out.data() + at + 4, length + 4)) << type;
        if (type == "IHDR") {
          const std::uint32_t w = c.crop[2] ? c.crop[2] : kW, h = c.crop[2] ? c.crop[3] : kH;
          EXPECT_EQ(be(out, at + 8), w);
          EXPECT_EQ(be(out, at + 12), h);
          EXPECT_EQ(out[at + 16], 8);
          EXPECT_EQ(out[at + 17], 2);
        }
        if (type == "IDAT") {
          EXPECT_EQ(inflated(out.data() + at + 8, length), rows);
        }
        at += 12 + length;
      }
      EXPECT_EQ(at, out.size());
      EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    }
  }
}

TEST(ServedExportPicture, RefusesWhatIsNotARequestOfAPictureItCovers) {
  const Bytes webp = lossless_webp();
  const auto good = [&] { return request(0, webp, {0, 0, 0, 0}, {patch_at(1, 1, 2, 2)}); };
  const Bytes whole = good();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes cut = good();
  cut.pop_back();
  Bytes longer = good();
  longer.push_back(0);
  Bytes not_webp = webp;
  not_webp[8] = 'X';
  const std::vector<Case> cases = {
      {"no bytes", {}},
      {"a header cut short", Bytes(whole.begin(), whole.begin() + 10)},
      {"a form it does not make", request(2, webp, {0, 0, 0, 0}, {})},
      {"a patch's pixels cut short", cut},
      {"bytes after the last patch", longer},
      {"a patch beyond the right edge", request(0, webp, {0, 0, 0, 0}, {patch_at(6, 0, 2, 1)})},
      {"a patch of no pixels", request(0, webp, {0, 0, 0, 0}, {patch_at(1, 1, 0, 1)})},
      {"a crop beyond the bottom", request(0, webp, {0, 3, 2, 3}, {})},
      {"a picture that is not WebP", request(0, not_webp, {0, 0, 0, 0}, {})},
      {"a picture cut short", request(0, Bytes(webp.begin(), webp.begin() + static_cast<long>(webp.size() / 2)), {0, 0, 0, 0}, {})},
  };
  ASSERT_TRUE(served_export_picture(good()));
  for (const auto& c : cases) {
    auto made = served_export_picture(c.bytes);
    ASSERT_FALSE(made) << c.what;
    EXPECT_EQ(made.error(), ExportError::pictureDamaged) << c.what;
  }
}

}  // namespace export_pictures_test
}  // namespace vorsel::files
