// Scoring a candidate control against a wanted one.

#include "recorder/masking/element_match.hpp"

#include <gtest/gtest.h>

namespace recorder::masking {
namespace element_match_test {

MatchDescription labelled(std::string label) {
  MatchDescription d;
  d.label = std::move(label);
  return d;
}

TEST(ScoreElementMatch, LabelsDecideWhoIsACandidate) {
  const MatchDescription wanted = labelled("Save  file");
  EXPECT_EQ(score_element_match(wanted, 3, labelled("Save file")), (std::pair<std::size_t, double>{3, 5}));
  EXPECT_FALSE(score_element_match(wanted, 0, labelled("Open")));
  EXPECT_FALSE(score_element_match(wanted, 0, MatchDescription{}));
  MatchDescription with_items;
  with_items.items = {"a"};
  EXPECT_FALSE(score_element_match(with_items, 0, labelled("x")));
  MatchDescription with_id;
  with_id.identifier = "id";
  EXPECT_FALSE(score_element_match(with_id, 0, labelled("x")));
  EXPECT_EQ(score_element_match(MatchDescription{}, 0, labelled("x"))->second, 0);
}

TEST(ScoreElementMatch, AddsItemsIdentifierTextAndSize) {
  MatchDescription wanted = labelled("Go");
  wanted.items = {"a", "b", "c", "d"};
  wanted.identifier = "go";
  wanted.text = "Press  go now";
  wanted.size = MatchSize{100, 20};
  MatchDescription candidate = labelled("Go");
  candidate.items = {"a", "b"};
  candidate.identifier = "go";
  candidate.text = "go  now";
  candidate.size = MatchSize{126, 20};
  EXPECT_DOUBLE_EQ(score_element_match(wanted, 0, candidate)->second, 5 + 2 + 4 + 3 + 1.5);
  candidate.size = MatchSize{140, 20};
  candidate.text = "  ";
  EXPECT_DOUBLE_EQ(score_element_match(wanted, 0, candidate)->second, 5 + 2 + 4);
}

}  // namespace element_match_test
}  // namespace recorder::masking
