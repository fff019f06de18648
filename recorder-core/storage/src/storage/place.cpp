#include "recorder/storage/place.hpp"

#include <cerrno>

#include "json/value.hpp"
#include "platform/system/files.hpp"
#include "recorder/records/storage/atomic.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/text/scalars.hpp"

namespace recorder::storage {

Stored<std::filesystem::path> library_place_path() {
  auto base = app_data_dir();
  if (!base) return base.error();
  return *base / kLibraryPlaceFile;
}

std::optional<std::filesystem::path> library_folder_from_place() {
  auto path = library_place_path();
  if (!path) return std::nullopt;
  std::string bytes;
  if (platform::system::files().read_file(*path, bytes)) return std::nullopt;
  json::Value value = json::Value::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto folder = value.find("folder");
  if (folder == value.end() || !folder->is_string()) return std::nullopt;
  std::filesystem::path place(folder->get<std::string>());
  // On this system only a path from the root counts; "C:Guides" and
  // "C:\Guides" are names relative to wherever the program runs.
  if (!place.is_absolute()) return std::nullopt;
  return place;
}

StoredStatus write_library_place(const std::optional<std::filesystem::path>& folder) {
  auto path = library_place_path();
  if (!path) return path.error();
  const std::filesystem::path parent = path->parent_path();
  if (parent.empty()) return storage_error(StorageKind::NoAppDataFolder, std::errc::no_such_file_or_directory, "");
  if (!folder) {
    std::error_code error = platform::system::files().remove(*path);
    if (error && error != std::errc::no_such_file_or_directory)
      return storage_error(StorageKind::ScreenshotNotSaved, error);
    return stored_ok();
  }
  const std::string& text = folder->native();
  if (!text::detail::is_utf8(text))
    return storage_error(StorageKind::ScreenshotNotSaved, std::errc::invalid_argument,
                         "the folder's name is not text");
  json::Value object = json::Value::object();
  object["folder"] = text;
  std::string bytes;
  try {
    bytes = object.dump(2);
  } catch (const json::Value::exception&) {
    return storage_error(StorageKind::ScreenshotNotSaved, std::errc::illegal_byte_sequence,
                         "the folder's name is not text");
  }
  if (auto error = write_file_atomically(parent, kLibraryPlaceFile, bytes))
    return storage_error(StorageKind::ScreenshotNotSaved, error);
  return stored_ok();
}

}  // namespace recorder::storage
