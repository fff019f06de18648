#include "recorder/capture/element/choice.hpp"

#include <gtest/gtest.h>

#include "inspect_fixture.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/records/element.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace recorder::capture::element {
namespace choice_test {

using records::label_digest;
using testing::InspectTest;
using testing::window_scenario;

const StopTest kNever = [](const ElementNode&) { return false; };
const std::string k80(80, 'x');
const std::string k81(81, 'y');

// ------------------------------------------------------------ fingerprints

std::string fingerprint_elements() {
  std::string ten;
  for (int i = 1; i <= 10; ++i) {
    ten += std::string(i > 1 ? "," : "") + R"({"type": 50000, "runtimeId": [)" + std::to_string(40 + i) +
           R"(], "name": "B)" + std::to_string(i) + R"(", "bounds": [10, 10, 5, 5]})";
  }
  return R"(
    {"ref": "shipping", "runtimeId": [60], "name": "Shipping   options"},
    {"ref": "card", "runtimeId": [61], "name": "4111 1111 1111 1111"},
    {"type": 50026, "runtimeId": [1], "children": [
      {"runtimeId": [2], "name": "First label"},
      {"runtimeId": [3], "name": "Email address"},
      {"type": 50000, "runtimeId": [4], "name": "Save", "labelledBy": "shipping", "bounds": [10, 10, 50, 20]},
      {"type": 50000, "runtimeId": [5], "name": " Open  file "},
      {"runtimeId": [6], "name": "After"}]},
    {"type": 50026, "runtimeId": [10], "children": [
      {"runtimeId": [11], "name": ")" + k80 + R"("},
      {"type": 50000, "runtimeId": [12], "name": "One", "labelledBy": "card"}]},
    {"type": 50026, "runtimeId": [20], "children": [
      {"runtimeId": [21], "name": ")" + k81 + R"("},
      {"type": 50000, "runtimeId": [22], "name": "Two"}]},
    {"type": 50026, "runtimeId": [30], "children": [
      {"runtimeId": [31], "name": "Hello"},
      {"runtimeId": [32]},
      {"type": 50000, "runtimeId": [33], "name": "Three"}]},
    {"type": 50026, "runtimeId": [40], "children": [)" + ten + "]}";
}

struct FingerprintCase {
  std::string what;
  std::int32_t node;
  std::string role;
  ElementFingerprint expected;
};

class NodeFingerprint : public InspectTest, public ::testing::WithParamInterface<FingerprintCase> {};

TEST_P(NodeFingerprint, FollowsTheLabelSiblingAndNearRules) {
  load(window_scenario(fingerprint_elements()));
  const auto& c = GetParam();
  EXPECT_EQ(node_fingerprint(*root_, ElementNode{find(c.node)}, c.role, kNever), c.expected);
}

std::vector<std::string> first_eight() {
  std::vector<std::string> out;
  for (int i = 1; i <= 8; ++i) out.push_back(label_digest("B" + std::to_string(i)));
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeFingerprint,
    ::testing::Values(
        FingerprintCase{"ordinary words label it and the nearer static text before it is near",
                        4,
                        "AXButton",
                        {{label_digest("Save"), label_digest("Open file")}, "Shipping options", label_digest("Email address")}},
        FingerprintCase{"a card number labelling it gives no section and eighty characters are near", 12, "AXButton",
                        {{label_digest("One")}, std::nullopt, label_digest(k80)}},
        FingerprintCase{"eighty one characters are never near", 22, "AXButton", {{label_digest("Two")}, std::nullopt, std::nullopt}},
        FingerprintCase{"a static text without caption in between clears near", 33, "AXButton",
                        {{label_digest("Three")}, std::nullopt, std::nullopt}},
        FingerprintCase{"ten siblings give the first eight", 41, "AXButton", {first_eight(), std::nullopt, std::nullopt}},
        FingerprintCase{"static texts are never siblings", 4, "AXStaticText",
                        {{}, "Shipping options", label_digest("Email address")}}),
    testkit::named_by_what);

TEST_F(InspectTest, AStopBeforeTheFirstReadGivesTheEmptyFingerprint) {
  load(window_scenario(fingerprint_elements()));
  EXPECT_EQ(node_fingerprint(*root_, ElementNode{find(4)}, "AXButton", [](const ElementNode&) { return true; }),
            ElementFingerprint{});
}

// ----------------------------------------------------------------- scoring

struct ScoreCase {
  std::string what;
  RememberedTarget target;
  CandidateDescription candidate;
  std::optional<double> score;  // none: rejected
};

class ScoreFingerprint : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreFingerprint, AddsUpTheRules) {
  const auto& c = GetParam();
  auto scored = score_fingerprint(c.target, c.candidate, 3);
  if (!c.score) {
    EXPECT_FALSE(scored);
    return;
  }
  ASSERT_TRUE(scored);
  EXPECT_EQ(scored->first, 3u);
  EXPECT_DOUBLE_EQ(scored->second, *c.score);
}

ElementFingerprint section(std::string s) { return {{}, std::move(s), std::nullopt}; }

RememberedTarget want(ElementFingerprint f, std::string name = "", std::optional<AxSize> size = std::nullopt) {
  return RememberedTarget{std::move(f), std::move(name), size};
}
CandidateDescription have(ElementFingerprint f, std::optional<std::string> help = std::nullopt, AxSize size = {}) {
  return CandidateDescription{std::move(f), std::move(help), size};
}
ElementFingerprint siblings(std::vector<std::string> s) { return {std::move(s), std::nullopt, std::nullopt}; }
ElementFingerprint near(std::string n) { return {{}, std::nullopt, std::move(n)}; }

INSTANTIATE_TEST_SUITE_P(
    Rules, ScoreFingerprint,
    ::testing::Values(
        ScoreCase{"sections equal after collapse score five", want(section("Shipping  options")),
                  have(section(" Shipping options")), 5.0},
        ScoreCase{"a different section is rejected", want(section("Shipping")), have(section("Billing")), std::nullopt},
        ScoreCase{"a missing section is rejected", want(section("Shipping")), have({}), std::nullopt},
        ScoreCase{"a section the target lacks is rejected when it has siblings", want(siblings({"a"})),
                  have({{"a"}, "Extra", std::nullopt}), std::nullopt},
        ScoreCase{"a section the target lacks is kept when it has nothing else", want({}), have(section("Extra")), 0.0},
        ScoreCase{"sibling overlap over the longer list", want(siblings({"a", "b"})),
                  have(siblings({"a", "c", "d", "e"})), 1.0},
        ScoreCase{"equal near adds four", want(near("n")), have(near("n")), 4.0},
        ScoreCase{"help the name holds adds three", want({}, "Save the  file now"), have({}, "the file"), 3.0},
        ScoreCase{"blank help adds nothing", want({}, "Save"), have({}, "  "), 0.0},
        ScoreCase{"a size within a quarter and two adds one and a half", want({}, "", AxSize{100, 20}),
                  have({}, std::nullopt, AxSize{127, 17}), 1.5},
        ScoreCase{"a size too wide adds nothing", want({}, "", AxSize{100, 20}), have({}, std::nullopt, AxSize{140, 20}),
                  0.0}),
    testkit::named_by_what);

struct WinnerCase {
  std::string what;
  std::vector<std::pair<std::size_t, double>> scored;
  std::optional<std::size_t> winner;
};

class ClearWinner : public ::testing::TestWithParam<WinnerCase> {};

TEST_P(ClearWinner, NeedsABestOfOneAndAHalfAndASecondAtMostSixTenths) {
  EXPECT_EQ(clear_winner(GetParam().scored), GetParam().winner);
}

INSTANTIATE_TEST_SUITE_P(Scores, ClearWinner,
                         ::testing::Values(WinnerCase{"five against three wins", {{0, 3.0}, {1, 5.0}}, 1},
                                           WinnerCase{"five against three point oh one is ambiguous", {{0, 5.0}, {1, 3.01}},
                                                      std::nullopt},
                                           WinnerCase{"one point four against zero is ambiguous", {{0, 1.4}, {1, 0.0}},
                                                      std::nullopt},
                                           WinnerCase{"equal fours are ambiguous", {{0, 4.0}, {1, 4.0}}, std::nullopt},
                                           WinnerCase{"the one left wins whatever its score", {{2, 0.0}}, 2},
                                           WinnerCase{"none scored", {}, std::nullopt}),
                         testkit::named_by_what);

// ---------------------------------------------------------------- choosing

// Twelve "Delete" buttons of one identifier in three groups, a "Remove"
// button inside a dialog sheet, and a dock item.
std::string choice_elements() {
  std::string groups;
  for (int g = 0; g < 3; ++g) {
    std::string buttons;
    for (int b = 0; b < 4; ++b) {
      const int id = 100 + g * 10 + b;
      buttons += std::string(b ? "," : "") + R"({"type": 50000, "runtimeId": [)" + std::to_string(id) +
                 R"(], "name": "Delete", "automationId": "delete", "bounds": [)" + std::to_string(10 + b * 60) + ", " +
                 std::to_string(10 + g * 40) + R"(, 50, 20]})";
    }
    groups += std::string(g ? "," : "") + R"({"type": 50026, "runtimeId": [)" + std::to_string(90 + g) +
              R"(], "children": [)" + buttons + "]}";
  }
  return groups + R"(,
    {"type": 50026, "runtimeId": [95], "children": [
      {"runtimeId": [96], "name": "Inbox"},
      {"type": 50000, "runtimeId": [97], "name": "Archive", "automationId": "archive", "bounds": [10, 300, 50, 20]},
      {"runtimeId": [98], "name": "Drafts"},
      {"type": 50000, "runtimeId": [99], "name": "Archive", "automationId": "archive", "bounds": [10, 330, 50, 20]},
      {"type": 50000, "runtimeId": [89], "name": "Archive", "automationId": "archive", "bounds": [10, 360, 50, 20]}]})";
}

class ChooseTarget : public InspectTest {
 protected:
  TargetChoice choose(SearchMode mode, const TargetMatcher& matcher, const RememberedTarget& remembered = {}) {
    return choose_target_element(*root_, SearchContext{4242, ElementNode{find(0)}, kNever}, mode, {},
                                 target_query_of(matcher), remembered, frames_);
  }
  std::vector<std::int32_t> id_of(const TargetChoice& choice) {
    auto read = std::get<ElementHandle>(*choice.element)
                    .automation->read(std::get<ElementHandle>(*choice.element).element,
                                      platform::desktop::Property::runtime_id, platform::desktop::Form::current);
    return std::get<std::vector<std::int32_t>>(*read);
  }
  std::vector<Box> frames_{Box{1, 1, 1, 1}};
};

TEST_F(ChooseTarget, TwelveMatchesTakeEightIntoAnAmbiguousAnswer) {
  load(window_scenario(R"({"type": 50026, "runtimeId": [0], "children": [)" + choice_elements() + "]}"));
  auto choice = choose(SearchMode::window, ById{"AXButton", "delete"});
  EXPECT_EQ(choice.outcome, TargetChoice::Outcome::ambiguous);
  ASSERT_EQ(frames_.size(), 8u);
  EXPECT_EQ(frames_.front(), (Box{10, 10, 50, 20}));
}

TEST_F(ChooseTarget, FingerprintsTellLookAlikesApartOrLeaveThemAmbiguous) {
  load(window_scenario(R"({"type": 50026, "runtimeId": [0], "children": [)" + choice_elements() + "]}"));
  // The text before it tells the first "Archive" apart; the two after
  // "Drafts" both have it, so neither wins.
  auto choice = choose(SearchMode::window, ById{"AXButton", "archive"}, want(near(label_digest("Inbox")), "Archive"));
  EXPECT_EQ(choice.outcome, TargetChoice::Outcome::found);
  EXPECT_EQ(id_of(choice), (std::vector<std::int32_t>{97}));
  EXPECT_TRUE(frames_.empty());
  choice = choose(SearchMode::window, ById{"AXButton", "archive"}, want(near(label_digest("Drafts")), "Archive"));
  EXPECT_EQ(choice.outcome, TargetChoice::Outcome::ambiguous);
  EXPECT_EQ(frames_.size(), 3u);

  // A section nobody has rejects every candidate: ambiguous with all frames.
  RememberedTarget labelled = want(section("Nowhere"), "Archive");
  choice = choose(SearchMode::window, ById{"AXButton", "archive"}, labelled);
  EXPECT_EQ(choice.outcome, TargetChoice::Outcome::ambiguous);
  EXPECT_EQ(frames_.size(), 3u);
}

TEST_F(ChooseTarget, ByLabelSearchesByRoleAndTitleAndADockItemFallsBackToItsMode) {
  load(window_scenario(R"({"type": 50026, "runtimeId": [0], "children": [
      {"type": 50026, "runtimeId": [1], "children": [
        {"type": 50026, "runtimeId": [2], "children": [
          {"type": 50000, "runtimeId": [3], "name": "Save  File", "bounds": [5, 5, 40, 20]}]}]}]})"));
  auto choice = choose(SearchMode::window, ByLabel{"AXButton", "save file"});
  ASSERT_EQ(choice.outcome, TargetChoice::Outcome::found);
  EXPECT_EQ(choice.frame, (Box{5, 5, 40, 20}));
  // A dock item is looked for one level down first, then as its mode says.
  choice = choose(SearchMode::window, ByLabel{"AXDockItem", "save file"});
  EXPECT_EQ(choice.outcome, TargetChoice::Outcome::none);
}

// Rows of a list lie deeper than the role-and-title search reaches: in a
// window they are looked for through the whole tree; other controls are not.
TEST_F(ChooseTarget, ARowDeepInAWindowIsFoundByItsTitleAndOnlyARow) {
  auto deep = [](const std::string& inner) {
    return R"({"type": 50026, "runtimeId": [0], "children": [{"type": 50026, "runtimeId": [1], "children": [
        {"type": 50033, "runtimeId": [2], "children": [{"type": 50023, "runtimeId": [3], "children": [)" +
           inner + "]}]}]}]}";
  };
  load(window_scenario(deep(R"({"type": 50029, "runtimeId": [10], "name": "Builder", "bounds": [5, 5, 200, 20]},
      {"type": 50029, "runtimeId": [11], "name": "Benchmark", "bounds": [5, 25, 200, 20]},
      {"type": 50029, "runtimeId": [12], "name": "Benchmark", "bounds": [5, 45, 200, 20]},
      {"type": 50000, "runtimeId": [13], "name": "Fishbox", "bounds": [5, 65, 200, 20]})")));
  auto row = choose(SearchMode::window, ByLabel{"AXRow", "builder"});
  ASSERT_EQ(row.outcome, TargetChoice::Outcome::found);
  EXPECT_EQ(row.frame, (Box{5, 5, 200, 20}));
  EXPECT_EQ(id_of(row), std::vector<std::int32_t>{10});
  EXPECT_EQ(choose(SearchMode::window, ByLabel{"AXRow", "benchmark"}).outcome, TargetChoice::Outcome::ambiguous);
  EXPECT_EQ(frames_, (std::vector<Box>{{5, 25, 200, 20}, {5, 45, 200, 20}}));
  EXPECT_EQ(choose(SearchMode::window, ByLabel{"AXRow", "themes"}).outcome, TargetChoice::Outcome::none);
  EXPECT_EQ(choose(SearchMode::window, ByLabel{"AXButton", "fishbox"}).outcome, TargetChoice::Outcome::none);
}

struct DepthCase {
  std::string what;
  std::uint32_t depth;
  std::optional<std::string> role;
  std::string label;
  TargetChoice::Outcome outcome;
};

class FindByRoleAndTitle : public InspectTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(FindByRoleAndTitle, ExaminesEveryLevelDownToTheLimit) {
  load(window_scenario(R"({"type": 50026, "runtimeId": [0], "children": [
      {"type": 50000, "runtimeId": [5], "name": "Save", "bounds": [5, 50, 40, 20]},
      {"type": 50000, "runtimeId": [6], "name": "Save…", "bounds": [55, 50, 40, 20]},
      {"type": 50026, "runtimeId": [1], "children": [
        {"type": 50026, "runtimeId": [2], "children": [
          {"type": 50000, "runtimeId": [3], "name": "Print", "bounds": [5, 5, 40, 20]},
          {"type": 50000, "runtimeId": [4], "name": "Flat"}]}]}]})"));
  const auto& c = GetParam();
  EXPECT_EQ(find_by_role_and_title(*root_, {ElementNode{find(0)}}, c.role, c.label, c.depth, kNever).outcome,
            c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindByRoleAndTitle,
    ::testing::Values(DepthCase{"two levels down at limit three", 3, "AXButton", "Print", TargetChoice::Outcome::found},
                      DepthCase{"two levels down not at limit one", 1, "AXButton", "Print", TargetChoice::Outcome::none},
                      DepthCase{"two levels down at limit two", 2, "AXButton", "Print", TargetChoice::Outcome::none},
                      DepthCase{"any role", 3, std::nullopt, "print", TargetChoice::Outcome::found},
                      DepthCase{"save against save with an ellipsis", 1, "AXButton", "Save",
                                TargetChoice::Outcome::ambiguous},
                      DepthCase{"a match without a frame", 3, "AXButton", "Flat", TargetChoice::Outcome::none},
                      DepthCase{"another role", 3, "AXCheckBox", "Print", TargetChoice::Outcome::none}),
    testkit::named_by_what);

TEST_F(InspectTest, AStopThatFiresMidWalkFindsNothing) {
  load(window_scenario(R"({"type": 50026, "runtimeId": [0], "children": [
      {"type": 50026, "runtimeId": [1], "children": [
        {"type": 50000, "runtimeId": [3], "name": "Print", "bounds": [5, 5, 40, 20]}]}]})"));
  int asked = 0;
  auto choice = find_by_role_and_title(*root_, {ElementNode{find(0)}}, "AXButton", "Print", 3,
                                       [&](const ElementNode&) { return ++asked > 1; });
  EXPECT_EQ(choice.outcome, TargetChoice::Outcome::none);
}

// A control fingerprinted at a click is the one winner among look-alikes
// when it is looked for again.
TEST_F(ChooseTarget, AControlDescribedAtAClickIsFoundAgainAmongLookAlikes) {
  load(window_scenario(R"({"type": 50026, "runtimeId": [0], "children": [
      {"ref": "to", "runtimeId": [70], "name": "To"},
      {"ref": "cc", "runtimeId": [71], "name": "Copy to"},
      {"type": 50026, "runtimeId": [80], "children": [
        {"runtimeId": [81], "name": "Recipients"},
        {"type": 50000, "runtimeId": [82], "name": "Add", "automationId": "add", "labelledBy": "to",
         "bounds": [10, 10, 40, 20]},
        {"type": 50000, "runtimeId": [83], "name": "Clear", "bounds": [60, 10, 40, 20]}]},
      {"type": 50026, "runtimeId": [84], "children": [
        {"runtimeId": [85], "name": "Recipients"},
        {"type": 50000, "runtimeId": [86], "name": "Add", "automationId": "add", "labelledBy": "cc",
         "bounds": [10, 60, 40, 20]},
        {"type": 50000, "runtimeId": [87], "name": "Clear", "bounds": [60, 60, 40, 20]}]}]})"));
  auto lookup = element_at_point(*sim_, LookupServices{}, 30, 70, false, 0);
  ASSERT_TRUE(lookup.facts);
  const ElementFacts& clicked = *lookup.facts;
  ASSERT_EQ(clicked.title_label, "Copy to");

  // As the step keeps it and a guide step gives it back.
  records::Element kept;
  kept.role = clicked.role;
  kept.name = clicked.shown_label;
  kept.bounds = records::Bounds{clicked.bounds->x, clicked.bounds->y, clicked.bounds->width, clicked.bounds->height};
  kept.section = clicked.title_label;
  kept.siblings = clicked.sibling_fingerprints;
  kept.near = clicked.near_fingerprint;
  const RememberedTarget remembered = remembered_target_of(kept);
  auto choice = choose(SearchMode::window, ById{"AXButton", "add"}, remembered);
  ASSERT_EQ(choice.outcome, TargetChoice::Outcome::found);
  EXPECT_EQ(id_of(choice), (std::vector<std::int32_t>{86}));
}

}  // namespace choice_test
}  // namespace recorder::capture::element
