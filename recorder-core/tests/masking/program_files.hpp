#pragma once

// Files that stand for installed programs in the tests of tracing and of
// the never-recorded list: a program has an execute bit, a text file not.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "json/value.hpp"

namespace recorder::masking::testing {

inline std::string make_file(const std::filesystem::path& path, bool program) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << (program ? "#!/bin/sh\n" : "text\n");
  ::chmod(path.c_str(), program ? 0755 : 0644);
  return path.string();
}

// A text as a JSON string, for scenarios built around temporary paths.
inline std::string json_text(const std::string& text) { return json::Value(text).dump(); }

}  // namespace recorder::masking::testing
