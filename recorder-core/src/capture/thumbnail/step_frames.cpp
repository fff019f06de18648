#include "recorder/capture/thumbnail/step_frames.hpp"

#include <webp/decode.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "recorder/capture/thumbnail/table.hpp"
#include "recorder/session/service.hpp"
#include "recorder/startup/program.hpp"
#include "recorder/steps/service.hpp"
#include "recorder/tables/step_picture.hpp"

namespace recorder::capture::thumbnail {
namespace {

constexpr std::size_t kFrameIdLength = 32;

class OwnerSources final : public StepFrameSources {
 public:
  OwnerSources(steps::Service* steps, session::Service* session) : steps_(steps), session_(session) {}

  std::optional<std::string> kept_frame(std::string_view frame_id) const override {
    std::optional<std::string> bytes;
    (void)startup::call_owner(steps_, [&](steps::Service& s) { bytes = s.kept_frame(frame_id); });
    return bytes;
  }
  std::optional<std::filesystem::path> frame_file_of_address(std::string_view frame_id) const override {
    std::optional<std::filesystem::path> file;
    (void)startup::call_owner(session_, [&](session::Service& s) { file = s.frame_file_of_address(frame_id); });
    return file;
  }

 private:
  steps::Service* steps_;
  session::Service* session_;
};

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

// The picture answered for the request: the frame, or its list size.
platform::shell::SchemeResponse frame_response(const platform::shell::SchemeRequest& request, std::string bytes) {
  if (asks_list_size(request.query)) {
    if (auto small = list_picture_of(bytes)) return picture_response(std::move(*small));
  }
  return picture_response(std::move(bytes));
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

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
  auto small = tables::encode_webp_at(rgba, kListPictureWidth, static_cast<std::uint32_t>(small_height), 80);
  if (!small) return std::nullopt;
  return std::move(*small);
}

std::shared_ptr<const StepFrameSources> owner_step_frame_sources(steps::Service* steps, session::Service* session) {
  return std::make_shared<OwnerSources>(steps, session);
}

bool is_frame_id(std::string_view text) {
  if (text.size() != kFrameIdLength) return false;
  for (char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

platform::shell::SchemeResponse serve_step_frame(const platform::shell::SchemeRequest& request,
                                                 const StepFrameSources& sources) {
  const std::string_view id = requested_id(request);
  if (!is_frame_id(id)) return empty_response(400);
  if (auto kept = sources.kept_frame(id)) return frame_response(request, std::move(*kept));
  auto file = sources.frame_file_of_address(id);
  if (!file) return empty_response(404);
  // Read after the session's lock is let go.
  auto bytes = read_whole_file(*file);
  if (!bytes) return empty_response(404);
  return frame_response(request, std::move(*bytes));
}

platform::shell::SchemeHandler step_frame_scheme_handler(std::shared_ptr<const StepFrameSources> sources) {
  return [sources = std::move(sources)](platform::shell::SchemeRequest request,
                                        platform::shell::SchemeResponder responder) {
    responder.respond(serve_step_frame(request, *sources));
  };
}

}  // namespace recorder::capture::thumbnail
