#include "support/fixtures.hpp"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
#include <stdexcept>

#include "qmf/names.hpp"

namespace qmftest {
namespace {

std::vector<std::uint8_t> pixels(int width, int height, int channels, std::uint8_t shade) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * height * channels);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(shade + i * 7);
  if (channels == 4) {
    for (std::size_t i = 3; i < data.size(); i += 4) data[i] = static_cast<std::uint8_t>(i % 255);
  }
  return data;
}

std::string take(std::uint8_t* out, std::size_t size) {
  if (size == 0) throw std::runtime_error("libwebp encoded nothing");
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string webp_lossy(int width, int height, std::uint8_t shade) {
  auto rgb = pixels(width, height, 3, shade);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, &out);
  return take(out, size);
}

std::string webp_lossless(int width, int height, std::uint8_t shade) {
  auto rgb = pixels(width, height, 3, shade);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &out);
  return take(out, size);
}

std::string webp_extended(int width, int height) {
  auto rgba = pixels(width, height, 4, 0x40);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeRGBA(rgba.data(), width, height, width * 4, 80, &out);
  const std::string with_alpha = take(out, size);

  WebPData image{reinterpret_cast<const std::uint8_t*>(with_alpha.data()), with_alpha.size()};
  WebPMux* mux = WebPMuxCreate(&image, 1);
  const std::string icc(40, '\x11');
  const std::string exif_bytes("Exif\0\0MM\0*\0\0\0\x08", 14);
  WebPData icc_data{reinterpret_cast<const std::uint8_t*>(icc.data()), icc.size()};
  WebPData exif_data{reinterpret_cast<const std::uint8_t*>(exif_bytes.data()), exif_bytes.size()};
  WebPMuxSetChunk(mux, "ICCP", &icc_data, 1);
  WebPMuxSetChunk(mux, "EXIF", &exif_data, 1);
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) throw std::runtime_error("WebPMuxAssemble failed");
  WebPMuxDelete(mux);
  std::string bytes(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
  return bytes;
}

std::string tiny_webp(std::uint32_t width, std::uint32_t height, const std::string& tail) {
  std::string payload(5, '\0');
  const std::uint32_t w = width - 1;
  const std::uint32_t h = height - 1;
  payload[0] = 0x2F;
  payload[1] = static_cast<char>(w & 0xFF);
  payload[2] = static_cast<char>(((w >> 8) & 0x3F) | ((h & 0x03) << 6));
  payload[3] = static_cast<char>((h >> 2) & 0xFF);
  payload[4] = static_cast<char>((h >> 10) & 0x0F);
  payload += tail;
  std::string bytes = "RIFF    WEBPVP8L    ";
  put32(bytes, 16, static_cast<std::uint32_t>(payload.size()));
  bytes += payload;
  if (payload.size() % 2) bytes += '\0';
  put32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
  return bytes;
}

std::string guide_id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

qmf::CreatedBy creator() { return {"Quellmark Vorsel", "1.5.1", "linux"}; }

qmf::GuideDoc base_doc(const std::string& id, std::size_t steps, bool media) {
  qmf::GuideDoc doc;
  doc.schemaVersion = 3;
  doc.exportedAt = "2025-03-07T14:05:09.042Z";
  doc.guide.id = id;
  doc.guide.title = "Send an invoice";
  doc.guide.kind = "STANDARD";
  doc.guide.visibility = "private";
  doc.guide.tags = {"billing"};
  for (std::size_t k = 0; k < steps; ++k) {
    qmf::Step step;
    step.position = static_cast<std::uint32_t>(k);
    step.stepType = "STANDARD";
    step.title = "Click Save";
    if (media) {
      qmf::Media m;
      m.file = qmf::media_entry_name(std::string(64, 'a'));
      m.mimeType = "image/webp";
      m.width = 4;
      m.height = 3;
      m.annotations.push_back(qmf::Callout{"c1", 1, 50.0, 50.0, "here"});
      step.media = m;
    }
    doc.guide.steps.push_back(std::move(step));
  }
  return doc;
}

qmf::FileGuide base_file_guide(const std::string& id, std::size_t steps, const std::string& picture) {
  qmf::FileGuide guide;
  guide.doc = base_doc(id, steps, true);
  const std::string frame = picture.empty() ? webp_lossless(4, 3) : picture;
  guide.frames.assign(steps, frame);
  return guide;
}

std::chrono::system_clock::time_point fixed_now() {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1741356309042));
}

}  // namespace qmftest
