#pragma once

// The pictures and repairs of a guided run of a library guide. The run is
// handed one source for its guide: it serves the pictures of the guide's
// steps by file name, with their media type, and passes a repair the user
// made during the run on to the guide's files. The source never changes
// once built, so the run's threads share it without a lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace recorder::runs {
class RunSource;
}

namespace recorder::system {

// What the run hands over with a repair, as the run keeps them: the state of
// the step being repaired (which carries the step's number as text) and
// what the user picked.
using RunState = json::Value;
using RepairData = json::Value;

// The library's side of a guide's files.
class GuideFiles {
 public:
  virtual ~GuideFiles() = default;
  // The guide's folder under `library` joined with `name`; none unless the
  // id is a valid id with a folder, the name is a frame file name and a
  // regular file is there. Resolves through the storage's own lookup.
  virtual std::optional<std::filesystem::path> resolve_file_in_folder(const std::filesystem::path& library,
                                                                      std::string_view guide_id,
                                                                      std::string_view name) const;
  // Writes the repair into the guide's manifest; true when written.
  virtual bool write_step_repair(const std::filesystem::path& library, std::string_view guide_id,
                                 const RunState& state, const RepairData& repair) const = 0;
};

enum class PictureKind { png, jpeg, webp, gif };

// "image/png", "image/jpeg", "image/webp", "image/gif".
std::string_view media_type(PictureKind kind);

// The kind by the first bytes, each test only on a picture long enough for
// its whole signature: PNG (8 bytes), then JPEG (3), WebP (12), GIF (4).
std::optional<PictureKind> picture_kind(std::string_view bytes);

struct GuidePicture {
  std::string bytes;
  PictureKind kind = PictureKind::webp;
};

struct RunGuideSource {
  std::filesystem::path library;
  std::string guide_id;
  // The picture file names of the steps, in step order.
  std::vector<std::string> pictures;
  std::shared_ptr<const GuideFiles> files;
};

// The source of a run of the guide `guide_id` in `library`: each present
// picture name of the steps is copied, in step order.
std::shared_ptr<const RunGuideSource> make_run_guide_source(std::filesystem::path library, std::string guide_id,
                                                            const std::vector<std::optional<std::string>>& step_pictures,
                                                            std::shared_ptr<const GuideFiles> files);

// The whole file and its kind; none when the name is not one of the
// source's (compared byte for byte), the file cannot be resolved or read,
// or its kind is unknown. Failures are not reported.
std::optional<GuidePicture> guide_picture(const RunGuideSource& source, std::string_view name);

// Passes the repair to the guide's files when `guide_id` is the source's
// own; another guide's id writes nothing and answers false.
bool keep_run_repair(const RunGuideSource& source, std::string_view guide_id, const RunState& state,
                     const RepairData& repair);

}  // namespace recorder::system
