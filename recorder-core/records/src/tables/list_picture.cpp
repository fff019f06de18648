#include "recorder/records/tables/list_picture.hpp"

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "recorder/records/tables/step_picture.hpp"

namespace recorder::tables {

bool asks_list_size(std::string_view query) {
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    if (query.substr(0, end) == "size=list") return true;
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return false;
}

std::optional<std::string> list_picture_of(const std::string& webp) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(webp.data());
  int width = 0, height = 0;
  if (!WebPGetInfo(data, webp.size(), &width, &height) || width <= kListPictureWidth || height <= 0) {
    return std::nullopt;
  }
  const int small_height = std::max(1, static_cast<int>(std::lround(double(height) * kListPictureWidth / width)));
  std::vector<std::uint8_t> rgba(std::size_t(kListPictureWidth) * small_height * 4);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::nullopt;
  config.options.use_scaling = 1;
  config.options.scaled_width = kListPictureWidth;
  config.options.scaled_height = small_height;
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = rgba.data();
  config.output.u.RGBA.stride = kListPictureWidth * 4;
  config.output.u.RGBA.size = rgba.size();
  const bool decoded = WebPDecode(data, webp.size(), &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  if (!decoded) return std::nullopt;
  auto small = encode_webp_at(rgba, kListPictureWidth, static_cast<std::uint32_t>(small_height), 80);
  if (!small) return std::nullopt;
  return std::move(*small);
}

}  // namespace recorder::tables
