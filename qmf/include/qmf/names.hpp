#pragma once

// The small pure operations under the writer, the reader and the checks:
// entry names, ids, UTC timestamps, a frame's size from its WebP header and
// the envelope's record of an entry.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "qmf/contract.hpp"
#include "qmf/error.hpp"
#include "qmf/records.hpp"

namespace qmf {

struct MimetypeEntry {
  friend bool operator==(const MimetypeEntry&, const MimetypeEntry&) = default;
};
struct EnvelopeEntry {
  friend bool operator==(const EnvelopeEntry&, const EnvelopeEntry&) = default;
};
struct GuideEntry {
  std::string guideId;
  friend bool operator==(const GuideEntry&, const GuideEntry&) = default;
};
struct MediaEntry {
  std::string sha256;
  friend bool operator==(const MediaEntry&, const MediaEntry&) = default;
};
struct CoverEntry {
  std::string guideId;
  friend bool operator==(const CoverEntry&, const CoverEntry&) = default;
};

using EntryName = std::variant<MimetypeEntry, EnvelopeEntry, GuideEntry, MediaEntry, CoverEntry>;

std::string qmf_entry_name(const EntryName& name);
std::string media_entry_name(std::string_view sha256);
std::variant<EntryName, EntryNameRefusal> parse_entry_name(std::string_view raw);
// The id between the shape's prefix and suffix, or none.
std::optional<std::string> match_entry_shape(std::string_view name, const Shaped& shape);

bool is_guide_id(std::string_view text);
bool is_sha256_hex(std::string_view text);

// YYYY-MM-DDTHH:MM:SS.mmmZ; an instant before 1970 is written as the epoch.
std::string format_utc_timestamp(std::chrono::system_clock::time_point instant);
bool is_utc_timestamp(std::string_view text);

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// Reads headers only; every offset is checked before it is read.
std::variant<FrameSize, WebpRefusal> read_webp_size(std::string_view bytes);

// 64 lowercase hex digits of the bytes' SHA-256.
std::string sha256_hex(std::string_view bytes);

// Adds or replaces the entry's digest and size under its name.
void record_file_entry(std::map<std::string, FileEntry>& files, const std::string& name, std::string_view bytes);

}  // namespace qmf
