#include "recorder/capture/thumbnail/step_frames.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "recorder/capture/thumbnail/table.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/steps_service.hpp"
#include "recorder/records/tables/step_picture.hpp"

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
  if (tables::asks_list_size(request.query)) {
    if (auto small = tables::list_picture_of(bytes)) return picture_response(std::move(*small));
  }
  return picture_response(std::move(bytes));
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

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
