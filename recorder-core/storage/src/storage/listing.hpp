#pragma once

// One listing of a folder, with each entry's own type (links not followed).

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace recorder::storage::detail {

struct ListedEntry {
  std::filesystem::path path;
  std::string raw;   // the name as stored
  std::string text;  // the name as text, invalid bytes replaced
  std::filesystem::file_type type = std::filesystem::file_type::unknown;
  std::uint64_t size = 0;
  // The entry could not be read; its failure.
  std::error_code error;
};

struct Listing {
  std::error_code error;  // the folder itself could not be listed
  std::vector<ListedEntry> entries;
};

Listing list_folder(const std::filesystem::path& folder);

inline bool is_real_folder(const ListedEntry& e) { return !e.error && e.type == std::filesystem::file_type::directory; }
inline bool is_plain_file(const ListedEntry& e) { return !e.error && e.type == std::filesystem::file_type::regular; }

}  // namespace recorder::storage::detail
