#include "recorder/wording/capture/text/shape.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include "recorder/records/text/case.hpp"

namespace recorder::capture::text {
namespace {

// "may" is both the short and the full month word.
constexpr std::array<std::string_view, 23> kMonthWords = {
    "jan",     "feb",      "mar",      "apr",     "may",      "jun",     "jul",     "aug",
    "sep",     "oct",      "nov",      "dec",     "january",  "february", "march",  "april",
    "june",    "july",     "august",   "september", "october", "november", "december"};
constexpr std::array<std::string_view, 14> kDayWords = {
    "mon",    "tue",     "wed",       "thu",      "fri",    "sat",      "sun",
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void push_shape_run(std::string& run, bool digits, std::string& key) {
  if (run.empty()) return;
  if (digits) {
    key += '#';
  } else {
    std::string lowered = recorder::text::full_lower_case(run);
    std::string bare;
    std::copy_if(lowered.begin(), lowered.end(), std::back_inserter(bare), [](char c) { return c != ',' && c != '.'; });
    if (is_one_of(bare, kMonthWords)) {
      key += "@M";
    } else if (is_one_of(bare, kDayWords)) {
      key += "@D";
    } else {
      key += lowered;
    }
  }
  run.clear();
}

std::string shape_key(std::string_view text) {
  std::string key;
  std::string run;
  bool digits = false;
  for (char c : text) {
    if (!run.empty() && is_ascii_digit(c) != digits) push_shape_run(run, digits, key);
    digits = is_ascii_digit(c);
    run += c;
  }
  push_shape_run(run, digits, key);
  return key;
}

}  // namespace recorder::capture::text
