#pragma once

// Step pictures served through the `qmframe` scheme: from the frames the
// capture pipeline keeps in memory, else from the frame file of the step
// with that address. Serving never takes a frame away.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "recorder/records/tables/list_picture.hpp"

namespace recorder::session {
class Service;
}
namespace recorder::steps {
class Service;
}

namespace recorder::capture::thumbnail {

// Where step frames are found. The two lookups take their owners' locks
// one after the other, never both at once.
class StepFrameSources {
 public:
  virtual ~StepFrameSources() = default;
  // The bytes of the kept frame with this id, copied under its lock.
  virtual std::optional<std::string> kept_frame(std::string_view frame_id) const = 0;
  // The frame file of the step whose address ends in this id.
  virtual std::optional<std::filesystem::path> frame_file_of_address(std::string_view frame_id) const = 0;
};

// Over the pipeline's kept frames and the session's steps; an owner that is
// absent or has no body yet finds nothing.
std::shared_ptr<const StepFrameSources> owner_step_frame_sources(steps::Service* steps, session::Service* session);

// Exactly 32 of 0-9, A-F and a-f.
bool is_frame_id(std::string_view text);

// 200 with the frame; 400 for an id that is not one, 404 for an unknown id
// or a frame file that cannot be read. Asked with the query "size=list", the
// frame at `kListPictureWidth` pixels wide (the frame itself when it is no
// wider, or cannot be made smaller): a page showing many steps small then
// holds small pictures, not a full screen for each.
platform::shell::SchemeResponse serve_step_frame(const platform::shell::SchemeRequest& request,
                                                 const StepFrameSources& sources);

// The `qmframe` responder; it answers on the thread the shell calls it on.
platform::shell::SchemeHandler step_frame_scheme_handler(std::shared_ptr<const StepFrameSources> sources);

}  // namespace recorder::capture::thumbnail
