#pragma once

// Words looked up once, in the language of the process at their first use,
// and kept as finished text for the rest of the process. A word first
// needed before the language is settled stays English.

#include <mutex>
#include <string>
#include <string_view>

namespace recorder::words {

class KeptWord {
 public:
  explicit constexpr KeptWord(std::string_view key) : key_(key) {}
  KeptWord(const KeptWord&) = delete;
  KeptWord& operator=(const KeptWord&) = delete;

  const std::string& text();

 private:
  std::string_view key_;
  std::once_flag once_;
  std::string text_;
};

// The failure texts of the recording commands.
const std::string& worker_failed_text();
const std::string& stopped_in_the_way_text();
const std::string& nothing_to_recapture_text();

// The titles of the steps flyout and the recording bar, and the tray's
// Settings item (also the `{settings}` of the not-ready line).
const std::string& steps_window_title();
const std::string& recording_window_title();
const std::string& settings_item_text();

}  // namespace recorder::words
