#include "recorder/masking/element_match.hpp"

namespace recorder::masking {

std::optional<std::pair<std::size_t, double>> score_element_match(const MatchDescription&, std::size_t,
                                                                  const MatchDescription&) {
  return std::nullopt;
}

}  // namespace recorder::masking
