#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "recorder/records/storage/folders.hpp"
#include "support.hpp"

namespace storage_test {

inline std::string id_of(char c) { return std::string(32, c); }

// Sets the manifest's modification time to `ms` after 1970.
inline void set_manifest_time(const fs::path& folder, std::uint64_t ms) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ms / 1000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((ms % 1000) * 1'000'000);
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "manifest.json").c_str(), times, 0), 0);
}

// A masked guide of these seqs in `library`, its manifest dated `ms`.
inline recorder::manifest::Manifest masked_manifest(const std::vector<std::uint64_t>& seqs) {
  auto m = sample_manifest(seqs);
  for (auto& step : m.steps) step.redacted = true;
  return m;
}

inline void put_guide(const fs::path& library, const std::string& id, const recorder::manifest::Manifest& m,
                      std::uint64_t ms) {
  fill_folder(library / id, m);
  set_manifest_time(library / id, ms);
}

}  // namespace storage_test
