#pragma once

// Temporaries the program writes outside its own folders (an export's
// "<name>.part" beside the file the user chose). Each one is noted in the
// program's data folder while it exists, so that a temporary a kill left
// behind is removed at the next start instead of staying in the user's
// folder.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace recorder::storage {

inline constexpr std::string_view kPendingFolder = "pending-temporaries";

// Held for as long as the temporary may exist. Its end removes the
// temporary when it is still there (a write that failed, or threw) and then
// the note. A note that cannot be written does not stop the write.
class PendingTemporary {
 public:
  explicit PendingTemporary(std::filesystem::path temporary);
  ~PendingTemporary();
  PendingTemporary(const PendingTemporary&) = delete;
  PendingTemporary& operator=(const PendingTemporary&) = delete;

 private:
  std::filesystem::path temporary_;
  std::optional<std::filesystem::path> note_;
};

// At start: every noted temporary that is still a plain file is removed,
// and its note with it. Gives how many temporaries went.
std::size_t remove_pending_temporaries();

}  // namespace recorder::storage
