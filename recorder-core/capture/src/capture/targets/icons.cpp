#include "recorder/capture/targets/icons.hpp"

#include <algorithm>
#include <cmath>

#include "contracts/app_icon.hpp"
#include "recorder/capture/resolution/resample.hpp"
#include "recorder/capture/windows/identity.hpp"

namespace recorder::capture::targets {

namespace {

constexpr std::uint32_t kLargestSide = 1024;
constexpr int kVisibleAlpha = 16;

std::uint8_t rounded_byte(double v) {
  // Halves away from zero, then into 0..255.
  const double r = std::round(v);
  return static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
}

}  // namespace

std::optional<RgbaPicture> icon_picture_of_bitmap(const platform::desktop::IconBitmap& bitmap) {
  const std::uint32_t w = bitmap.width, h = bitmap.height;
  if (w < 1 || w > kLargestSide || h < 1 || h > kLargestSide) return std::nullopt;
  const std::size_t bytes = std::size_t(w) * h * 4;
  if (bitmap.bgra.size() < bytes) return std::nullopt;
  std::vector<std::uint8_t> rgba(bitmap.bgra.begin(), bitmap.bgra.begin() + static_cast<std::ptrdiff_t>(bytes));
  bool all_clear = true, premultiplied = true;
  for (std::size_t i = 0; i < bytes; i += 4) {
    const auto a = rgba[i + 3];
    all_clear = all_clear && a == 0;
    premultiplied = premultiplied && a >= rgba[i] && a >= rgba[i + 1] && a >= rgba[i + 2];
    std::swap(rgba[i], rgba[i + 2]);
  }
  for (std::size_t i = 0; i < bytes; i += 4) {
    if (all_clear) {
      rgba[i + 3] = 255;
    } else if (premultiplied) {
      const unsigned a = rgba[i + 3];
      for (std::size_t c = 0; c < 3; ++c) {
        if (a == 0) {
          rgba[i + c] = 0;
        } else if (a != 255) {
          rgba[i + c] = static_cast<std::uint8_t>(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
        }
      }
    }
  }
  const auto fitted = resolution::fit_inside(w, h, kIconSide, kIconSide);
  if (fitted.width != w || fitted.height != h) rgba = resolution::resample_rgba(rgba, w, h, fitted.width, fitted.height);
  RgbaPicture canvas{std::vector<std::uint8_t>(std::size_t(kIconSide) * kIconSide * 4, 0), kIconSide, kIconSide};
  const std::uint32_t left = (kIconSide - fitted.width) / 2, top = (kIconSide - fitted.height) / 2;
  for (std::uint32_t row = 0; row < fitted.height; ++row) {
    std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t(row) * fitted.width * 4), fitted.width * 4,
                canvas.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t(top + row) * kIconSide + left) * 4));
  }
  return canvas;
}

std::optional<RgbaPicture> shell_item_picture(const platform::desktop::Desktop& desktop, std::string_view identity) {
  auto bitmap = desktop.app_icon(identity, kIconSide);
  if (!bitmap) return std::nullopt;
  return icon_picture_of_bitmap(*bitmap);
}

RgbaPicture zoom_icon_to_content(RgbaPicture picture) {
  const std::int64_t w = picture.width, h = picture.height;
  if (w == 0 || h == 0 || picture.pixels.size() < std::size_t(w * h * 4)) return picture;
  std::int64_t x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (picture.pixels[std::size_t((y * w + x) * 4 + 3)] > kVisibleAlpha) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
  }
  if (x1 < 0) return picture;
  const std::int64_t side = std::max(x1 - x0 + 1, y1 - y0 + 1);
  const std::int64_t limit = std::min(w, h);
  if (side >= limit) return picture;
  const std::int64_t cx = std::min(std::max<std::int64_t>(x0 + x1 + 1 - side, 0) / 2, w - side);
  const std::int64_t cy = std::min(std::max<std::int64_t>(y0 + y1 + 1 - side, 0) / 2, h - side);
  const double k = double(side) / double(limit);
  const auto& src = picture.pixels;
  std::vector<std::uint8_t> out(std::size_t(w * h * 4), 0);
  for (std::int64_t i = 0; i < h; ++i) {
    const double sy = std::clamp((double(i) + 0.5) * k + double(cy) - 0.5, 0.0, double(cy + side - 1));
    const auto ya = static_cast<std::int64_t>(std::floor(sy));
    const double fy = sy - double(ya);
    const std::int64_t yb = std::min(ya + 1, h - 1);
    for (std::int64_t j = 0; j < w; ++j) {
      const double sx = std::clamp((double(j) + 0.5) * k + double(cx) - 0.5, 0.0, double(cx + side - 1));
      const auto xa = static_cast<std::int64_t>(std::floor(sx));
      const double fx = sx - double(xa);
      const std::int64_t xb = std::min(xa + 1, w - 1);
      const std::int64_t xs[] = {xa, xb, xa, xb};
      const std::int64_t ys[] = {ya, ya, yb, yb};
      const double weights[] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      double coverage = 0, colour[3] = {0, 0, 0};
      for (int n = 0; n < 4; ++n) {
        const std::size_t at = std::size_t((ys[n] * w + xs[n]) * 4);
        const double alpha = src[at + 3] / 255.0;
        coverage += weights[n] * alpha;
        for (int c = 0; c < 3; ++c) colour[c] += src[at + std::size_t(c)] * alpha * weights[n];
      }
      if (!(coverage > 0)) continue;
      const std::size_t to = std::size_t((i * w + j) * 4);
      for (int c = 0; c < 3; ++c) out[to + std::size_t(c)] = rounded_byte(colour[c] / coverage);
      out[to + 3] = rounded_byte(coverage * 255);
    }
  }
  picture.pixels = std::move(out);
  return picture;
}

std::optional<std::string> app_icon_webp(const platform::desktop::Desktop& desktop, std::string_view identity) {
  auto picture = shell_item_picture(desktop, identity);
  if (!picture) return std::nullopt;
  return thumbnail::encode_thumbnail_webp(zoom_icon_to_content(std::move(*picture)));
}

std::optional<std::string> app_icon_data_url(const platform::desktop::Desktop& desktop, std::string_view identity) {
  auto webp = app_icon_webp(desktop, identity);
  if (!webp) return std::nullopt;
  return contracts::icon_data_url(*webp);
}

std::optional<std::string> icon_url_of_process(const platform::desktop::Desktop& desktop,
                                               thumbnail::ThumbnailTable& table, std::uint32_t pid) {
  const windows::ThumbnailKey key{windows::ThumbnailKey::Kind::process_icon, pid, {}};
  auto kept = table.with_entries([&](std::vector<windows::ThumbnailEntry>& entries) -> std::optional<std::string> {
    for (const auto& e : entries) {
      if (e.key == key) return windows::thumbnail_address(e.id);
    }
    return std::nullopt;
  });
  if (kept) return kept;
  // Made with the lock released; two calls may both make one.
  auto identity = windows::app_identity_of_process(desktop, pid);
  if (!identity) return std::nullopt;
  auto picture = shell_item_picture(desktop, *identity);
  if (!picture) return std::nullopt;
  auto webp = thumbnail::encode_thumbnail_webp(*picture);
  if (!webp) return std::nullopt;
  return table.with_entries([&](std::vector<windows::ThumbnailEntry>& entries) -> std::optional<std::string> {
    std::erase_if(entries, [](const windows::ThumbnailEntry& e) {
      return e.key.kind == windows::ThumbnailKey::Kind::process_icon;
    });
    const std::optional<std::string> pictures[] = {std::move(*webp)};
    return windows::register_thumbnails(entries, pictures, key).front();
  });
}

IconSource icon_source(std::function<const platform::desktop::Desktop&()> desktop, thumbnail::ThumbnailTable& table) {
  IconSource source;
  source.icon_url_of_process = [desktop, &table](std::uint32_t pid) {
    return icon_url_of_process(desktop(), table, pid);
  };
  source.app_icon_addresses = [desktop, &table](const TargetList& list) {
    const auto& desk = desktop();
    std::vector<std::optional<RgbaPicture>> pictures;
    for (const auto& app : list.answer.apps) {
      std::optional<RgbaPicture> picture;
      if (app.pid >= 1) {
        if (auto identity = windows::app_identity_of_process(desk, static_cast<std::uint32_t>(app.pid))) {
          picture = shell_item_picture(desk, *identity);
        }
      }
      pictures.push_back(std::move(picture));
    }
    return table.publish_target_list_icons(pictures);
  };
  return source;
}

}  // namespace recorder::capture::targets
