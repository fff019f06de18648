#pragma once

// A guide file as another copy of the program exports one: "Send an
// invoice" (or the title given) in the collection "Billing", two pictured
// click steps with a text step between them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "label_guide.hpp"
#include "qmf/file.hpp"

namespace vorsel::e2e {

inline const std::string kInvoiceGuide = "0123456789abcdef0123456789abcdef";

inline void write_guide_file(const std::filesystem::path& path, const std::string& title = "Send an invoice") {
  qmf::FileGuide guide;
  guide.doc.schemaVersion = 3;
  guide.doc.exportedAt = "2026-03-07T14:05:09.042Z";
  guide.doc.guide.id = kInvoiceGuide;
  guide.doc.guide.title = title;
  guide.doc.guide.kind = "STANDARD";
  guide.doc.guide.visibility = "private";
  guide.doc.guide.metadata = json::Value{{"collection", "Billing"}};
  for (int k = 0; k < 3; ++k) {
    qmf::Step step;
    step.position = static_cast<std::uint32_t>(k);
    step.stepType = "STANDARD";
    step.title = k == 1 ? "Check the address" : "Click Send";
    if (k != 1) {
      qmf::Media media;
      media.mimeType = "image/webp";
      media.width = 64;
      media.height = 48;
      step.media = media;
      step.metadata = json::Value{{"action", "click"}, {"clickX", 25}, {"clickY", 75.5}};
      guide.frames.push_back(plain_picture(64, 48, static_cast<std::uint8_t>(0x50 + 0x30 * k)));
    } else {
      guide.frames.push_back(std::nullopt);
    }
    guide.doc.guide.steps.push_back(std::move(step));
  }
  auto written = qmf::write_qmf_file(path, {guide}, qmf::CreatedBy{"Quellmark Vorsel", "1.5.1", "linux"},
                                     std::chrono::system_clock::now());
  ASSERT_FALSE(written) << *written;
}

}  // namespace vorsel::e2e
