// The step uids of a guide version and the filter that keeps the uids all
// three versions of a merge hold.

#include <gtest/gtest.h>

#include "testkit/case_name.hpp"
#include "vorsel/library/codecs.hpp"

namespace step_uid_codecs_test {

using vorsel::library::filter_in_all_three_lists;
using vorsel::library::find_step_uid_field;
using vorsel::library::in_all_three_lists;
using Texts = std::vector<std::string>;

TEST(StepUidCodecs, OnlyStringUidsAreFound) {
  const std::vector<std::optional<json::Value>> metadata = {
      json::Value{{"stepUid", "first"}, {"captureAgent", "vorsel"}},
      json::Value{{"stepUid", 2}},
      json::Value{{"stepUid", "third"}},
      std::nullopt,
      json::Value::object(),
      json::Value{{"stepUid", nullptr}},
      json::Value::array({"stepUid", "not an object"}),
      json::Value{{"StepUid", "wrong case"}},
      json::Value{{"stepUid", ""}},
  };
  EXPECT_EQ(find_step_uid_field(metadata), (Texts{"first", "third", ""}));
  EXPECT_EQ(find_step_uid_field(std::vector<std::optional<json::Value>>{}), Texts{});
}

struct MembershipCase {
  std::string what;
  std::string text;
  bool held;
};

void PrintTo(const MembershipCase& c, std::ostream* out) { *out << c.what; }

class InAllThree : public ::testing::TestWithParam<MembershipCase> {};

TEST_P(InAllThree, ComparesBytes) {
  const Texts first = {"a1", "b2", "c3", ""};
  const Texts second = {"c3", "a1", "b2", ""};
  const Texts third = {"a1", "c3", "d4", ""};
  EXPECT_EQ(in_all_three_lists(GetParam().text, first, second, third), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(StepUidCodecs, InAllThree,
                         ::testing::Values(MembershipCase{"held by all three", "c3", true},
                                         MembershipCase{"missing from the third", "b2", false},
                                         MembershipCase{"only in the third", "d4", false},
                                         MembershipCase{"differs in letter case", "A1", false},
                                         MembershipCase{"a prefix of a held text", "a", false},
                                         MembershipCase{"a held text and more", "a1 ", false},
                                         MembershipCase{"the empty text held by all", "", true}),
                         testkit::named_by_what);

TEST(StepUidCodecs, FilteredListsKeepTheirOwnOrder) {
  const auto kept = filter_in_all_three_lists({"A", "B", "C"}, {"C", "A"}, {"A", "C", "D"});
  EXPECT_EQ(kept[0], (Texts{"A", "C"}));
  EXPECT_EQ(kept[1], (Texts{"C", "A"}));
  EXPECT_EQ(kept[2], (Texts{"A", "C"}));

  const auto none_shared = filter_in_all_three_lists({"A", "B"}, {"A", "B"}, {"a", "b"});
  EXPECT_EQ(none_shared[0], Texts{});
  EXPECT_EQ(none_shared[1], Texts{});
  EXPECT_EQ(none_shared[2], Texts{});
}

}  // namespace step_uid_codecs_test
