#include "vorsel/library/codecs.hpp"

#include <algorithm>
#include <unordered_set>

namespace vorsel::library {

const std::string* step_uid_of(const std::optional<json::Value>& metadata) {
  if (!metadata || !metadata->is_object()) return nullptr;
  const auto found = metadata->find("stepUid");
  if (found == metadata->end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

bool in_all_three_lists(std::string_view text, const std::vector<std::string>& first,
                        const std::vector<std::string>& second, const std::vector<std::string>& third) {
  const auto holds = [text](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  return holds(first) && holds(second) && holds(third);
}

std::array<std::vector<std::string>, 3> filter_in_all_three_lists(const std::vector<std::string>& first,
                                                                  const std::vector<std::string>& second,
                                                                  const std::vector<std::string>& third) {
  // The answer `in_all_three_lists` gives each text, without searching the
  // lists once per text: a guide of 500 steps asks it 1500 times.
  const std::unordered_set<std::string_view> in_first(first.begin(), first.end());
  const std::unordered_set<std::string_view> in_second(second.begin(), second.end());
  const std::unordered_set<std::string_view> in_third(third.begin(), third.end());
  std::array<std::vector<std::string>, 3> kept;
  const std::array<const std::vector<std::string>*, 3> lists = {&first, &second, &third};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    for (const std::string& text : *lists[i]) {
      if (in_first.contains(text) && in_second.contains(text) && in_third.contains(text)) kept[i].push_back(text);
    }
  }
  return kept;
}

}  // namespace vorsel::library
