#pragma once

// Small readers and writers of the library's fields that neighbouring parts
// of the program share, so that each exists once.

#include <array>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace vorsel::library {

// The "stepUid" of a step's metadata when the metadata is an object holding
// it as a string; none otherwise.
const std::string* step_uid_of(const std::optional<json::Value>& metadata);

// The step uids of a list of step metadata (one optional object per step), in
// list order. A step without a string "stepUid" is passed over.
template <std::ranges::input_range Metadata>
std::vector<std::string> find_step_uid_field(Metadata&& metadata) {
  std::vector<std::string> uids;
  if constexpr (std::ranges::sized_range<Metadata>) uids.reserve(std::ranges::size(metadata));
  for (const std::optional<json::Value>& one : metadata) {
    if (const std::string* uid = step_uid_of(one)) uids.push_back(*uid);
  }
  return uids;
}

// Whether `text` equals, byte for byte, an element of each of the three
// lists. The lists are searched in turn, each from its start, and the search
// ends at the first list that lacks the text.
bool in_all_three_lists(std::string_view text, const std::vector<std::string>& first,
                        const std::vector<std::string>& second, const std::vector<std::string>& third);

// Each list filtered by `in_all_three_lists` over the same three lists, first,
// second, third: the texts that all three hold, each list keeping its own
// order. The merge of a guide compares the three orders of the shared steps
// with it.
std::array<std::vector<std::string>, 3> filter_in_all_three_lists(const std::vector<std::string>& first,
                                                                  const std::vector<std::string>& second,
                                                                  const std::vector<std::string>& third);

}  // namespace vorsel::library
