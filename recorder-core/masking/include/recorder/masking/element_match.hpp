#pragma once

// How well a candidate control fits a wanted one, for the element search.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace recorder::masking {

struct MatchSize {
  double width = 0;
  double height = 0;
};

struct MatchDescription {
  std::optional<std::string> label;  // compared with white space collapsed
  std::vector<std::string> items;    // compared exactly
  std::optional<std::string> identifier;
  std::optional<std::string> text;  // compared with white space collapsed
  std::optional<MatchSize> size;
};

// The candidate's index with its score (at most 17.5), or none when the
// candidate is ruled out.
std::optional<std::pair<std::size_t, double>> score_element_match(const MatchDescription& wanted, std::size_t index,
                                                                  const MatchDescription& candidate);

}  // namespace recorder::masking
