#pragma once

#include <filesystem>
#include <string>

namespace testkit {

// A fresh folder removed with everything in it when the test ends; for
// application-data folders, libraries and recordings.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace testkit
