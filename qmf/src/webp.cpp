#include "qmf/names.hpp"

namespace qmf {
namespace {

using Size = std::variant<FrameSize, WebpRefusal>;

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t le24(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16;
}

bool is_fourcc(const unsigned char* p, const char (&name)[5]) {
  return p[0] == static_cast<unsigned char>(name[0]) && p[1] == static_cast<unsigned char>(name[1]) &&
         p[2] == static_cast<unsigned char>(name[2]) && p[3] == static_cast<unsigned char>(name[3]);
}

bool is_image_chunk(const unsigned char* fourcc) { return is_fourcc(fourcc, "VP8 ") || is_fourcc(fourcc, "VP8L"); }

// The size in an image chunk's bitstream header; `p` holds `size` bytes.
std::optional<FrameSize> read_simple_webp_header(const unsigned char* fourcc, const unsigned char* p,
                                                 std::uint64_t size) {
  if (is_fourcc(fourcc, "VP8L")) {
    if (size < 5 || p[0] != 0x2F || (p[4] >> 5) != 0) return std::nullopt;
    const std::uint32_t width = 1 + (p[1] + (p[2] & 0x3Fu) * 256u);
    const std::uint32_t height = 1 + ((p[2] >> 6) + p[3] * 4u + (p[4] & 0x0Fu) * 1024u);
    return FrameSize{width, height};
  }
  if (size < 10 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A) return std::nullopt;
  if ((p[0] & 0x01) != 0 || (p[0] & 0x08) != 0 || (p[0] & 0x10) == 0) return std::nullopt;
  const std::uint32_t first_partition = le24(p) >> 5;
  if (first_partition >= size) return std::nullopt;
  const std::uint32_t width = p[6] + (p[7] & 0x3Fu) * 256u;
  const std::uint32_t height = p[8] + (p[9] & 0x3Fu) * 256u;
  return FrameSize{width, height};
}

Size read_extended_webp_header(const unsigned char* bytes, std::uint64_t total, const unsigned char* p,
                               std::uint64_t size, std::uint64_t after) {
  if (size != 10) return WebpRefusal::BadBitstream;
  if ((p[0] & 0x02) != 0) return WebpRefusal::Animated;
  if (after >= total) return WebpRefusal::BadLayout;
  const FrameSize canvas{1 + le24(p + 4), 1 + le24(p + 7)};
  std::optional<FrameSize> image;
  std::uint64_t at = after;
  while (at < total) {
    if (total - at < 8) return WebpRefusal::BadChunkLength;
    const unsigned char* header = bytes + at;
    const std::uint64_t chunk = le32(header + 4);
    if (total - at - 8 < chunk) return WebpRefusal::BadChunkLength;
    const std::uint64_t padded = chunk + (chunk % 2);
    if (total - at - 8 < padded) return WebpRefusal::BadChunkLength;
    if (is_fourcc(header, "ANIM") || is_fourcc(header, "ANMF")) return WebpRefusal::Animated;
    if (is_image_chunk(header)) {
      if (image) return WebpRefusal::BadLayout;
      image = read_simple_webp_header(header, header + 8, chunk);
      if (!image) return WebpRefusal::BadBitstream;
    }
    at += 8 + padded;
  }
  if (!image || *image != canvas) return WebpRefusal::BadLayout;
  return canvas;
}

}  // namespace

std::variant<FrameSize, WebpRefusal> read_webp_size(std::string_view data) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const std::uint64_t total = data.size();
  if (total < 20) return WebpRefusal::NotWebp;
  if (!is_fourcc(bytes, "RIFF")) return WebpRefusal::NotWebp;
  if (!is_fourcc(bytes + 8, "WEBP")) return WebpRefusal::NotWebp;
  if (static_cast<std::uint64_t>(le32(bytes + 4)) + 8 != total) return WebpRefusal::NotWebp;
  const std::uint64_t chunk = le32(bytes + 16);
  if (20 + chunk > total) return WebpRefusal::BadChunkLength;
  const std::uint64_t end = 20 + chunk + (chunk % 2);
  if (end > total) return WebpRefusal::BadChunkLength;
  const unsigned char* fourcc = bytes + 12;

  FrameSize size;
  if (is_image_chunk(fourcc)) {
    if (end != total) return WebpRefusal::BadChunkLength;
    auto simple = read_simple_webp_header(fourcc, bytes + 20, chunk);
    if (!simple) return WebpRefusal::BadBitstream;
    size = *simple;
  } else if (is_fourcc(fourcc, "VP8X")) {
    auto extended = read_extended_webp_header(bytes, total, bytes + 20, chunk, end);
    if (auto* refusal = std::get_if<WebpRefusal>(&extended)) return *refusal;
    size = std::get<FrameSize>(extended);
  } else {
    return WebpRefusal::UnknownChunk;
  }

  const Caps& caps = qmf_contract().caps;
  if (size.width == 0 || size.height == 0) return WebpRefusal::OutOfBounds;
  if (size.width > caps.frameSide || size.height > caps.frameSide) return WebpRefusal::OutOfBounds;
  if (static_cast<std::uint64_t>(size.width) * size.height > caps.framePixels) return WebpRefusal::OutOfBounds;
  return size;
}

}  // namespace qmf
