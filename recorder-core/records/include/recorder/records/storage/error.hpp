#pragma once

// The one failure every storage operation reports: what could not be done
// (a kind with its fixed sentence) and why (the errno of the system call, or
// an input failure with a short sentence of its own).

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace recorder::storage {

enum class StorageKind {
  FolderNotCreated = 0,
  BackupExclusion = 1,  // never produced on this system
  ScreenshotNotSaved = 2,
  StepsNotSaved = 3,
  ScreenshotsNotDeleted = 4,
  StepScreenshotNotDeleted = 5,
  LeftoversNotDeleted = 6,
  NoAppDataFolder = 7,
  LibraryFolderAway = 8,  // never produced here
};

std::string_view text_of(StorageKind kind);

// The source of a failure: the system's error code, and for input failures
// (and failures that have no system error of their own) the sentence that
// says what was wrong with the input.
struct FailureSource {
  std::error_code code;
  std::string sentence;
};

struct StorageError {
  StorageKind kind;
  FailureSource source;

  int index() const { return static_cast<int>(kind); }
  // The kind's text alone.
  std::string_view text() const { return text_of(kind); }
  // The text with its source, for logs.
  std::string describe() const;
};

StorageError storage_error(StorageKind kind, std::error_code code);
// An input failure: `code` names its class (invalid_argument for input the
// operation refuses, no_such_file_or_directory, file_exists, and
// illegal_byte_sequence for data that does not read).
StorageError storage_error(StorageKind kind, std::errc code, std::string sentence);

// A value or the StorageError that kept it from being made.
template <class T>
class Stored {
 public:
  Stored(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Stored(StorageError error) : v_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const StorageError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, StorageError> v_;
};

struct Nothing {
  bool operator==(const Nothing&) const = default;
};
using StoredStatus = Stored<Nothing>;
inline StoredStatus stored_ok() { return Nothing{}; }

}  // namespace recorder::storage
