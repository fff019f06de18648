#pragma once

// Files that a reader, or a crash half-way, sees either old or whole new:
// written under a temporary beside the target, flushed, renamed over it.

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace recorder::storage {

// folder/name through folder/"." + name + ".part". The folder must exist.
// Any failure removes the temporary and leaves the old file as it was; the
// answer is the first failure, or none with the file in place.
std::error_code write_file_atomically(const std::filesystem::path& folder, std::string_view name,
                                      std::string_view bytes);
// The same write through a temporary the caller names; the folder of the
// target is flushed after the rename so the rename itself lasts. When
// `still_wanted` is given and answers false once the bytes are on disk, the
// temporary is removed instead of renamed (operation_canceled).
std::error_code write_file_through(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                   std::string_view bytes, bool flush_folder_after,
                                   const std::function<bool()>& still_wanted = {});

// Flushes the folder itself, so that renames in it reach the disk.
std::error_code flush_folder(const std::filesystem::path& folder);

}  // namespace recorder::storage
