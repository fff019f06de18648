#pragma once

// Semantic versions (major.minor.patch, optional pre-release and build
// metadata) with the precedence rules the updater compares by: a
// pre-release ranks below its release, build metadata never counts.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;        // dot-separated identifiers

  // Nothing for a text that is not a version: no leading zeros, no empty
  // identifiers, only [0-9A-Za-z-] in identifiers.
  static std::optional<SemVer> parse(std::string_view text);
  std::string text() const;

  // Precedence; versions that differ only in build metadata compare equal.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

// The updater's rule: whether `offered` is newer than `running`, by
// precedence; build metadata plays no part.
bool update_newer(const SemVer& offered, const SemVer& running);

}  // namespace vorsel
