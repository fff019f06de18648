#include "recorder/records/words/kept.hpp"

#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::words {

const std::string& KeptWord::text() {
  std::call_once(once_, [this] { text_ = look_up_word(key_, process_language()); });
  return text_;
}

#define VORSEL_KEPT_WORD(accessor, key) \
  const std::string& accessor() {       \
    static KeptWord word(key);          \
    return word.text();                 \
  }

VORSEL_KEPT_WORD(worker_failed_text, "capture.workerFailed")
VORSEL_KEPT_WORD(stopped_in_the_way_text, "capture.stoppedInTheWay")
VORSEL_KEPT_WORD(nothing_to_recapture_text, "capture.nothingToRecapture")
VORSEL_KEPT_WORD(steps_window_title, "native.stepsWindow")
VORSEL_KEPT_WORD(recording_window_title, "native.recordingWindow")
VORSEL_KEPT_WORD(settings_item_text, "menu.settings")

#undef VORSEL_KEPT_WORD

}  // namespace recorder::words
