#pragma once

// A guide of two steps with real WebP pictures, "Print a label" in the
// collection "Office", as an import files it into a library's store.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "recorder/records/tables/step_picture.hpp"
#include "recorder/storage/imports.hpp"

namespace vorsel::e2e {

// One colour all over, fully opaque.
inline std::string plain_picture(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, shade);
  for (std::size_t at = 3; at < rgba.size(); at += 4) rgba[at] = 255;
  return *recorder::tables::encode_webp_at(rgba, width, height, 80);
}

inline recorder::storage::IncomingGuide label_guide() {
  recorder::storage::IncomingGuide guide;
  guide.title = "Print a label";
  guide.collection = "Office";
  for (auto [title, shade] : {std::pair{"Open the printer panel", std::uint8_t{40}}, {"Press print", std::uint8_t{200}}}) {
    recorder::storage::IncomingStep step;
    step.title = title;
    step.width = 64;
    step.height = 48;
    step.frame = plain_picture(64, 48, shade);
    step.appName = "Label Printer";
    guide.steps.push_back(std::move(step));
  }
  return guide;
}

}  // namespace vorsel::e2e
