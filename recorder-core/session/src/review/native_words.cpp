#include "recorder/session/review/native_words.hpp"

#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::review {

// The process language is English until it is settled, so nothing here
// has to ask whether it is.
std::string native_word(std::string_view key) { return words::look_up_word(key, words::process_language()); }

std::string native_counted_word(std::string_view key, std::uint64_t count) {
  return words::look_up_counted_word(key, count, words::process_language());
}

}  // namespace recorder::review
