#include <gtest/gtest.h>

#include "qmf/names.hpp"
#include "support/fixtures.hpp"

using qmf::WebpRefusal;

namespace webp_test {

std::variant<qmf::FrameSize, WebpRefusal> size_of(const std::string& bytes) { return qmf::read_webp_size(bytes); }

qmf::FrameSize size(std::uint32_t w, std::uint32_t h) { return {w, h}; }

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Appends a chunk and fixes the RIFF size.
std::string with_chunk(std::string file, const std::string& fourcc, const std::string& payload) {
  std::string chunk = fourcc + "    " + payload;
  put32(chunk, 4, static_cast<std::uint32_t>(payload.size()));
  if (payload.size() % 2) chunk += '\0';
  file += chunk;
  put32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
  return file;
}

std::size_t find_chunk(const std::string& file, const std::string& fourcc) {
  const auto at = file.find(fourcc, 12);
  EXPECT_NE(at, std::string::npos) << fourcc;
  return at;
}

TEST(QmfWebp, EncodedFilesGiveTheirSize) {
  EXPECT_EQ(std::get<qmf::FrameSize>(size_of(qmftest::webp_lossy(64, 48))), size(64, 48));
  EXPECT_EQ(std::get<qmf::FrameSize>(size_of(qmftest::webp_lossless(1, 1))), size(1, 1));
  const std::string extended = qmftest::webp_extended(20, 10);
  ASSERT_EQ(extended.substr(12, 4), "VP8X");
  for (const char* chunk : {"ICCP", "ALPH", "EXIF"}) ASSERT_NE(extended.find(chunk), std::string::npos) << chunk;
  EXPECT_EQ(std::get<qmf::FrameSize>(size_of(extended)), size(20, 10));
  EXPECT_EQ(std::get<qmf::FrameSize>(size_of(qmftest::tiny_webp(16383, 1000))), size(16383, 1000));
  EXPECT_EQ(std::get<qmf::FrameSize>(size_of(qmftest::tiny_webp(5000, 5000))), size(5000, 5000));
}

TEST(QmfWebp, Refusals) {
  const std::string lossy = qmftest::webp_lossy(8, 8);
  const std::string lossless = qmftest::webp_lossless(8, 8);
  const std::string extended = qmftest::webp_extended(8, 8);
  std::vector<std::pair<std::string, std::pair<std::string, WebpRefusal>>> rows;
  auto row = [&](const char* what, std::string bytes, WebpRefusal r) { rows.push_back({what, {std::move(bytes), r}}); };

  row("19 bytes", lossy.substr(0, 19), WebpRefusal::NotWebp);
  {
    std::string b = lossy;
    b[0] = 'X';
    row("no RIFF", b, WebpRefusal::NotWebp);
  }
  {
    std::string b = lossy;
    put32(b, 4, static_cast<std::uint32_t>(b.size() - 9));
    row("RIFF size one too small", b, WebpRefusal::NotWebp);
    put32(b, 4, static_cast<std::uint32_t>(b.size() - 7));
    row("RIFF size one too large", b, WebpRefusal::NotWebp);
  }
  {
    std::string b = lossy;
    b.replace(12, 4, "ALPH");
    row("first chunk ALPH", b, WebpRefusal::UnknownChunk);
  }
  {
    std::string b = lossless;
    b[20 + 4] = static_cast<char>(b[20 + 4] | 0x20);
    row("VP8L version bits", b, WebpRefusal::BadBitstream);
  }
  {
    std::string b = lossy;
    b[20] = static_cast<char>(b[20] | 0x01);
    row("VP8 not a key frame", b, WebpRefusal::BadBitstream);
  }
  row("VP8 followed by EXIF", with_chunk(lossy, "EXIF", "abcd"), WebpRefusal::BadChunkLength);
  {
    std::string b = lossy;
    put32(b, 16, static_cast<std::uint32_t>(b.size()));
    row("first chunk past the end", b, WebpRefusal::BadChunkLength);
  }
  {
    std::string b = extended;
    b[20] = static_cast<char>(b[20] | 0x02);
    row("animation flag", b, WebpRefusal::Animated);
  }
  row("ANMF chunk", with_chunk(extended, "ANMF", "xx"), WebpRefusal::Animated);
  {
    // Canvas 100 × 100 around an image of 99 × 100.
    std::string image = qmftest::webp_lossless(99, 100);
    std::string b = "RIFF    WEBPVP8X    ";
    put32(b, 16, 10);
    std::string vp8x(10, '\0');
    vp8x[4] = 99;
    vp8x[7] = 99;
    b += vp8x;
    b += image.substr(12);
    put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
    row("canvas differs from image", b, WebpRefusal::BadLayout);
  }
  {
    const std::size_t vp8 = find_chunk(extended, "VP8 ");
    std::string twice = extended + extended.substr(vp8);
    put32(twice, 4, static_cast<std::uint32_t>(twice.size() - 8));
    row("two image chunks", twice, WebpRefusal::BadLayout);
    std::string cut = extended.substr(0, 30);
    put32(cut, 4, static_cast<std::uint32_t>(cut.size() - 8));
    row("nothing after VP8X", cut, WebpRefusal::BadLayout);
    std::string truncated = extended.substr(0, extended.size() - 2);
    put32(truncated, 4, static_cast<std::uint32_t>(truncated.size() - 8));
    row("last chunk cut short", truncated, WebpRefusal::BadChunkLength);
  }
  row("16384 × 1", qmftest::tiny_webp(16384, 1), WebpRefusal::OutOfBounds);
  row("5000 × 5001", qmftest::tiny_webp(5000, 5001), WebpRefusal::OutOfBounds);
  {
    std::string b = lossy;
    b[26] = 0;
    b[27] = static_cast<char>(b[27] & 0xC0);
    row("VP8 width 0", b, WebpRefusal::OutOfBounds);
  }
  for (const auto& [what, c] : rows) {
    auto got = size_of(c.first);
    ASSERT_TRUE(std::holds_alternative<WebpRefusal>(got)) << what;
    EXPECT_EQ(std::get<WebpRefusal>(got), c.second) << what;
  }
}

}  // namespace webp_test
