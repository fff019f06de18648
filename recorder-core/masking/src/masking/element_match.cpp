#include "recorder/masking/element_match.hpp"

#include <algorithm>
#include <cmath>

#include "recorder/capture/element/target_search.hpp"

namespace recorder::masking {

namespace {

std::string collapsed(const std::string& text) { return capture::element::push_collapsed_text(text); }

bool sizes_close(double a, double b) { return std::abs(a - b) <= 0.25 * std::max(a, b) + 2; }

}  // namespace

std::optional<std::pair<std::size_t, double>> score_element_match(const MatchDescription& wanted, std::size_t index,
                                                                  const MatchDescription& candidate) {
  double score = 0;
  bool count_items = true;
  if (wanted.label) {
    if (!candidate.label || collapsed(*wanted.label) != collapsed(*candidate.label)) return std::nullopt;
    score = 5;
  } else if (!wanted.items.empty()) {
    if (candidate.label) return std::nullopt;
  } else {
    if (wanted.identifier && candidate.label) return std::nullopt;
    count_items = false;
  }
  if (count_items && !wanted.items.empty() && !candidate.items.empty()) {
    const auto found = std::count_if(wanted.items.begin(), wanted.items.end(), [&](const std::string& item) {
      return std::find(candidate.items.begin(), candidate.items.end(), item) != candidate.items.end();
    });
    score += 4.0 * static_cast<double>(found) / static_cast<double>(std::max(wanted.items.size(), candidate.items.size()));
  }
  if (wanted.identifier && candidate.identifier && *wanted.identifier == *candidate.identifier) score += 4;
  if (candidate.text) {
    const std::string c = collapsed(*candidate.text);
    if (!c.empty() && wanted.text && collapsed(*wanted.text).find(c) != std::string::npos) score += 3;
  }
  if (wanted.size && candidate.size && sizes_close(wanted.size->width, candidate.size->width) &&
      sizes_close(wanted.size->height, candidate.size->height)) {
    score += 1.5;
  }
  return std::pair{index, score};
}

}  // namespace recorder::masking
