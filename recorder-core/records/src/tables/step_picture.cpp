#include "recorder/records/tables/step_picture.hpp"

#include <webp/encode.h>

#include <climits>
#include <memory>

#include "contracts/capture_api.hpp"

namespace recorder::tables {

namespace {

constexpr std::string_view kShort = "the frame is smaller than the size given with it";
constexpr std::string_view kNoConfig = "the encoder would not configure";
constexpr std::string_view kRefused = "the encoder refused the frame: ";
constexpr std::string_view kTooLarge = "the frame is larger than an upload may be, at every quality";

std::string reason_of(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory for the picture";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory for the encoded bytes";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "a missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "an invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "a width or height of 0 or above 16383";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "the first partition is larger than 512 KiB";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "a partition is larger than 16 MiB";
    case VP8_ENC_ERROR_BAD_WRITE: return "the encoded bytes could not be written";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file is larger than 4 GiB";
    case VP8_ENC_ERROR_USER_ABORT: return "the encoding was stopped";
    default: break;
  }
  return "error " + std::to_string(static_cast<int>(error));
}

platform::Error refused(WebPEncodingError error) { return {std::string(kRefused) + reason_of(error)}; }

struct PictureFree {
  void operator()(WebPPicture* picture) const {
    WebPPictureFree(picture);
    delete picture;
  }
};
using Picture = std::unique_ptr<WebPPicture, PictureFree>;

// The pixels as libwebp's picture, after checking that the buffer holds
// width × height × 4 bytes (a product that may not fit 64 bits).
platform::Result<Picture> import(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), &bytes) ||
      __builtin_mul_overflow(bytes, std::uint64_t{4}, &bytes) || rgba.size() < bytes) {
    return platform::Error{std::string(kShort)};
  }
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION || width == 0 || height == 0) {
    return refused(VP8_ENC_ERROR_BAD_DIMENSION);
  }
  Picture picture(new WebPPicture);
  if (!WebPPictureInit(picture.get())) return platform::Error{std::string(kNoConfig)};
  picture->use_argb = 1;
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  if (!WebPPictureImportRGBA(picture.get(), rgba.data(), static_cast<int>(width) * 4)) {
    return refused(picture->error_code);
  }
  return picture;
}

platform::Result<std::string> encode(WebPPicture& picture, int quality) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return platform::Error{std::string(kNoConfig)};
  config.lossless = 0;
  config.quality = static_cast<float>(quality);
  config.method = 2;
  if (!WebPValidateConfig(&config)) return platform::Error{std::string(kNoConfig)};
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool done = WebPEncode(&config, &picture) != 0;
  std::string bytes(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  if (!done) return refused(picture.error_code);
  return bytes;
}

}  // namespace

platform::Result<std::string> encode_webp_at(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, int quality) {
  auto picture = import(rgba, width, height);
  if (!picture) return picture.error();
  return encode(**picture, quality);
}

platform::Result<std::string> encode_step_picture(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height, std::uint64_t max_bytes) {
  auto picture = import(rgba, width, height);
  if (!picture) return picture.error();
  for (int quality : kStepPictureQualities) {
    auto bytes = encode(**picture, quality);
    if (!bytes) return bytes.error();
    if (bytes->size() <= max_bytes) return bytes;
  }
  return platform::Error{std::string(kTooLarge)};
}

platform::Result<std::string> encode_step_picture(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height) {
  return encode_step_picture(rgba, width, height, ::contracts::upload_contract().maxUploadBytes);
}

}  // namespace recorder::tables
