// Step pictures for the pages' documents, decoded, marked and packed here.

#include "vorsel/files/export_pictures.hpp"

#include <webp/decode.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace vorsel::files {

namespace {

using platform::shell::Bytes;

struct Area {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool inside(std::uint32_t w, std::uint32_t h) const {
    return width > 0 && height > 0 && x <= w && y <= h && width <= w - x && height <= h - y;
  }
};

struct Request {
  ServedForm form = ServedForm::flateRgb;
  std::span<const std::uint8_t> picture;
  std::optional<Area> crop;
  std::vector<std::pair<Area, std::span<const std::uint8_t>>> marks;
};

class Words {
 public:
  explicit Words(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::uint32_t> next() {
    if (bytes_.size() - at_ < 4) return std::nullopt;
    const auto* p = bytes_.data() + at_;
    at_ += 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }
  std::optional<Area> area() {
    auto x = next(), y = next(), w = next(), h = next();
    if (!x || !y || !w || !h) return std::nullopt;
    return Area{*x, *y, *w, *h};
  }
  std::optional<std::span<const std::uint8_t>> take(std::uint64_t count) {
    if (bytes_.size() - at_ < count) return std::nullopt;
    auto part = bytes_.subspan(at_, static_cast<std::size_t>(count));
    at_ += static_cast<std::size_t>(count);
    return part;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::optional<Request> read_request(std::span<const std::uint8_t> bytes) {
  Words in(bytes);
  Request request;
  auto form = in.next();
  auto length = in.next();
  auto crop = in.area();
  auto count = in.next();
  if (!form || *form > 1 || !length || !crop || !count) return std::nullopt;
  request.form = static_cast<ServedForm>(*form);
  if (crop->width > 0) request.crop = *crop;
  std::vector<Area> areas;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto area = in.area();
    if (!area) return std::nullopt;
    areas.push_back(*area);
  }
  auto picture = in.take(*length);
  if (!picture) return std::nullopt;
  request.picture = *picture;
  for (const auto& area : areas) {
    auto pixels = in.take(std::uint64_t{area.width} * area.height * 4);
    if (!pixels) return std::nullopt;
    request.marks.emplace_back(area, *pixels);
  }
  if (!in.done()) return std::nullopt;
  return request;
}

// The RGB rows of a picture, each `stride` bytes apart from `offset` on.
struct Rows {
  std::vector<std::uint8_t> bytes;
  std::size_t offset = 0, stride = 0;
  std::uint8_t* row(std::uint32_t y) { return bytes.data() + offset + y * stride; }
};

// A mark's pixels laid over the picture as the canvas lays a drawing over
// an opaque picture, rounded to the nearest value.
void lay_over(Rows& rows, const Area& area, std::span<const std::uint8_t> rgba) {
  for (std::uint32_t y = 0; y < area.height; ++y) {
    std::uint8_t* to = rows.row(area.y + y) + std::size_t{area.x} * 3;
    const std::uint8_t* from = rgba.data() + std::size_t{y} * area.width * 4;
    for (std::uint32_t x = 0; x < area.width; ++x, to += 3, from += 4) {
      const unsigned a = from[3];
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const unsigned t = from[c] * a + to[c] * (255 - a) + 128;
        to[c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
      }
    }
  }
}

// Screens pack well at the fastest level, which takes a third of the time
// of the default one.
constexpr int kDeflateLevel = 1;

std::optional<std::vector<std::uint8_t>> zlib_of(std::span<const std::uint8_t> bytes) {
  z_stream z{};
  if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

void put_word(Bytes& out, std::uint32_t v) {
  out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                         static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

void put_chunk(Bytes& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  put_word(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + from, static_cast<uInt>(out.size() - from));
  put_word(out, static_cast<std::uint32_t>(crc));
}

// Each row after its filter byte 0 (none), as the page's own PNGs are.
Bytes png_of(std::span<const std::uint8_t> zlib_rows, std::uint32_t width, std::uint32_t height) {
  Bytes out = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
  out.reserve(zlib_rows.size() + 64);
  std::array<std::uint8_t, 13> header{};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per channel
  header[9] = 2;  // RGB
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", zlib_rows);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace

Outcome<Bytes, ExportError> served_export_picture(std::span<const std::uint8_t> bytes) {
  auto request = read_request(bytes);
  if (!request) return ExportError::pictureDamaged;
  int w = 0, h = 0;
  if (!WebPGetInfo(request->picture.data(), request->picture.size(), &w, &h) || w <= 0 || h <= 0)
    return ExportError::pictureDamaged;
  const auto width = static_cast<std::uint32_t>(w), height = static_cast<std::uint32_t>(h);
  if (request->crop && !request->crop->inside(width, height)) return ExportError::pictureDamaged;
  for (const auto& [area, pixels] : request->marks)
    if (!area.inside(width, height)) return ExportError::pictureDamaged;

  // A whole picture as a PNG is decoded straight into its rows, a filter
  // byte before each; anything else into plain RGB rows.
  const bool png = request->form == ServedForm::png;
  const bool in_place = png && !request->crop;
  Rows rows;
  rows.offset = in_place ? 1 : 0;
  rows.stride = std::size_t{width} * 3 + rows.offset;
  rows.bytes.assign(rows.stride * height, 0);
  if (!WebPDecodeRGBInto(request->picture.data(), request->picture.size(), rows.bytes.data() + rows.offset,
                         rows.bytes.size() - rows.offset, static_cast<int>(rows.stride)))
    return ExportError::pictureDamaged;
  for (const auto& [area, pixels] : request->marks) lay_over(rows, area, pixels);

  const Area kept = request->crop.value_or(Area{0, 0, width, height});
  std::vector<std::uint8_t> cropped;
  std::span<const std::uint8_t> packed = rows.bytes;
  if (request->crop) {
    const std::size_t line = std::size_t{kept.width} * 3 + (png ? 1 : 0);
    cropped.assign(line * kept.height, 0);
    for (std::uint32_t y = 0; y < kept.height; ++y)
      std::memcpy(cropped.data() + y * line + (png ? 1 : 0), rows.row(kept.y + y) + std::size_t{kept.x} * 3,
                  std::size_t{kept.width} * 3);
    packed = cropped;
  }
  auto zlib = zlib_of(packed);
  if (!zlib) return ExportError::pictureDamaged;
  if (png) return png_of(*zlib, kept.width, kept.height);
  return Bytes(zlib->begin(), zlib->end());
}

}  // namespace vorsel::files
