#pragma once

// The sample-data table: the made-up values drawn over blurred personal
// information. The browser extension reads the same text, so both make the
// same value from the same input.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"
#include "recorder/records/marks.hpp"

namespace recorder::tables {

struct SampleTable {
  std::vector<records::MarkKind> kinds;
  std::vector<std::string> emails;
  std::string emailDomain;
  // A count of digits, as text, to the card numbers of that length.
  std::map<std::string, std::vector<std::string>> cards;
  // A two-letter country code to that country's example account.
  std::map<std::string, std::string> ibans;
  std::vector<std::string> addressWords;
  std::vector<std::string> addressWordsCyrillic;
  std::vector<std::string> keepWords;
  std::vector<std::string> keepSuffixes;
};

inline constexpr std::string_view kSampleStop = "the sample table reads";

json::Result<SampleTable> read_sample_table(std::string_view text);
SampleTable built_sample_table(std::string_view text);
// The embedded table, read on first use.
const SampleTable& sample_table();

}  // namespace recorder::tables
