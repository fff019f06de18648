#include "recorder/storage/titles.hpp"

#include <ctime>
#include <limits>

#include "recorder/records/text/clip.hpp"
#include "recorder/storage/guides.hpp"

namespace recorder::storage {
namespace {

constexpr std::size_t kTitleLimit = 200;
// The largest time whose count of 100 ns steps since 1601 fits 64 bits.
constexpr std::uint64_t kLastTitledMs = 1'833'029'933'770'955ull;
constexpr std::int64_t kEpochSeconds1601 = 11'644'473'600;

}  // namespace

std::string default_recording_title(std::uint64_t ms) {
  if (ms > kLastTitledMs) return "Recording";
  // Seconds since 1601, as the count of intervals gives them, back to Unix time.
  std::uint64_t intervals = ms * 10'000 + 116'444'736'000'000'000ull;
  std::int64_t seconds = static_cast<std::int64_t>(intervals / 10'000'000) - kEpochSeconds1601;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return "Recording";
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = local.tm_mon + 1;
  const char* name = month <= 1 ? months[0] : month > 12 ? "" : months[month - 1];
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "Recording, %d %s %lld, %02d:%02d", local.tm_mday, name,
                static_cast<long long>(local.tm_year) + 1900, local.tm_hour, local.tm_min);
  return buffer;
}

std::string guide_title_or_date(const manifest::Manifest& manifest) {
  if (manifest.recording.title) return *manifest.recording.title;
  return default_recording_title(manifest.recording.startedAt);
}

StoredStatus clip_guide_title(const std::filesystem::path& library, std::string_view id, std::string_view title) {
  return set_guide_title(library, id, text::clip_text(title, kTitleLimit));
}

}  // namespace recorder::storage
