#include "recorder/records/storage/error.hpp"

namespace recorder::storage {

std::string_view text_of(StorageKind kind) {
  switch (kind) {
    case StorageKind::FolderNotCreated: return "the recording's folder could not be created";
    case StorageKind::BackupExclusion: return "the recording's folder could not be kept out of Time Machine";
    case StorageKind::ScreenshotNotSaved: return "a screenshot could not be saved";
    case StorageKind::StepsNotSaved: return "the recording's steps could not be saved";
    case StorageKind::ScreenshotsNotDeleted: return "the recording's screenshots could not be deleted";
    case StorageKind::StepScreenshotNotDeleted: return "the step's screenshot could not be deleted";
    case StorageKind::LeftoversNotDeleted: return "screenshots left by an earlier recording could not be deleted";
    case StorageKind::NoAppDataFolder: return "this machine does not say where app data belongs";
    case StorageKind::LibraryFolderAway: return "the library's folder is not connected";
  }
  return "";
}

std::string StorageError::describe() const {
  std::string out(text());
  out += ": ";
  out += source.sentence.empty() ? source.code.message() : source.sentence;
  return out;
}

StorageError storage_error(StorageKind kind, std::error_code code) { return {kind, {code, {}}}; }

StorageError storage_error(StorageKind kind, std::errc code, std::string sentence) {
  return {kind, {std::make_error_code(code), std::move(sentence)}};
}

}  // namespace recorder::storage
