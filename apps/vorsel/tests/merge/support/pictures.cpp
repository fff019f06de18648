#include "merge/support/pictures.hpp"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <stdexcept>

namespace mergetest {
namespace {

std::string taken_webp(std::uint8_t* bytes, std::size_t size) {
  if (size == 0) throw std::runtime_error("libwebp could not encode the test picture");
  std::string out(reinterpret_cast<const char*>(bytes), size);
  WebPFree(bytes);
  return out;
}

int stride_of(const Picture& picture) { return static_cast<int>(picture.width * picture.channels); }

}  // namespace

void Picture::shift(std::uint32_t left, std::uint32_t top, std::uint32_t columns, std::uint32_t rows, int delta) {
  for (std::uint32_t y = top; y < top + rows; ++y) {
    for (std::uint32_t x = left; x < left + columns; ++x) {
      std::uint8_t* pixel = at(x, y);
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>(std::clamp(pixel[c] + delta, 0, 255));
    }
  }
}

Picture flat_picture(std::uint32_t width, std::uint32_t height, unsigned channels, std::uint8_t shade) {
  Picture picture{width, height, channels, std::vector<std::uint8_t>(std::size_t{width} * height * channels, shade)};
  if (channels == 4) {
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 200;
  }
  return picture;
}

Picture screen_picture(std::uint32_t width, std::uint32_t height, unsigned seed) {
  Picture picture = flat_picture(width, height, 3, 240);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = picture.at(x, y);
      const bool title_bar = y < height / 20;
      const bool box = ((x + seed * 37) / 160 + (y + seed * 11) / 90) % 5 == 0;
      if (title_bar) {
        pixel[0] = 40;
        pixel[1] = 60;
        pixel[2] = static_cast<std::uint8_t>(120 + x % 100);
      } else if (box) {
        pixel[0] = static_cast<std::uint8_t>((x * 3 + seed) % 256);
        pixel[1] = static_cast<std::uint8_t>((y * 2) % 256);
        pixel[2] = 180;
      } else if ((y / 24) % 2 == 0 && (x / 8) % 3 != 0) {
        // Lines of "text".
        pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(x % 7 == 0 ? 30 : 230);
      }
    }
  }
  return picture;
}

std::string webp_lossless(const Picture& picture) {
  std::uint8_t* out = nullptr;
  const int w = static_cast<int>(picture.width);
  const int h = static_cast<int>(picture.height);
  const std::size_t size = picture.channels == 4
                               ? WebPEncodeLosslessRGBA(picture.pixels.data(), w, h, stride_of(picture), &out)
                               : WebPEncodeLosslessRGB(picture.pixels.data(), w, h, stride_of(picture), &out);
  return taken_webp(out, size);
}

std::string webp_lossy(const Picture& picture, float quality) {
  std::uint8_t* out = nullptr;
  const int w = static_cast<int>(picture.width);
  const int h = static_cast<int>(picture.height);
  const std::size_t size = picture.channels == 4
                               ? WebPEncodeRGBA(picture.pixels.data(), w, h, stride_of(picture), quality, &out)
                               : WebPEncodeRGB(picture.pixels.data(), w, h, stride_of(picture), quality, &out);
  return taken_webp(out, size);
}

std::string webp_animated(const Picture& first, const Picture& second) {
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("libwebp's animation options did not set up");
  WebPAnimEncoder* encoder =
      WebPAnimEncoderNew(static_cast<int>(first.width), static_cast<int>(first.height), &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  for (const Picture* frame : {&first, &second}) {
    WebPPicture still;
    WebPPictureInit(&still);
    still.use_argb = 1;
    still.width = static_cast<int>(frame->width);
    still.height = static_cast<int>(frame->height);
    if (frame->channels == 4) {
      WebPPictureImportRGBA(&still, frame->pixels.data(), stride_of(*frame));
    } else {
      WebPPictureImportRGB(&still, frame->pixels.data(), stride_of(*frame));
    }
    WebPAnimEncoderAdd(encoder, &still, timestamp, &config);
    WebPPictureFree(&still);
    timestamp += 100;
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  const bool assembled = WebPAnimEncoderAssemble(encoder, &data) != 0;
  WebPAnimEncoderDelete(encoder);
  if (!assembled) throw std::runtime_error("libwebp could not assemble the animation");
  std::string out(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  return out;
}

}  // namespace mergetest
