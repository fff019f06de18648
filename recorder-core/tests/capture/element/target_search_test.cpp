#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "capture/element/sim_reader.hpp"
#include "platform/clock.hpp"
#include "recorder/capture/element/target_search.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::element {
namespace target_search_test {

using namespace std::chrono_literals;
namespace desk = platform::desktop;

const std::string kLongId = " " + std::string(150, 'a') + std::string(50, 'b') + " ";

std::string button(const std::string& ref, const std::string& name, const std::string& more = "") {
  return R"({"ref": ")" + ref + R"(", "type": 50000, "name": ")" + name + "\"" + more + "}";
}

// The tree every search row walks: a toolbar, texts, fields and the
// controls inside them. Runtime ids name the elements the reader gives
// extras to.
std::string fixture_elements() {
  std::string field_buttons;
  // After the text, the field's 8th child is "Eighth" and its 9th "Ninth".
  for (int i = 1; i <= 8; ++i) {
    if (i > 1) field_buttons += ", ";
    std::string name = i == 7 ? "Eighth" : i == 8 ? "Ninth" : "Field button " + std::to_string(i);
    field_buttons += button("fb" + std::to_string(i), name);
  }
  return std::string(R"(
    {"ref": "toolbar", "type": 50021, "children": [
      )") + button("save", "Save File", R"(, "automationId": "saveButton")") + ",\n" +
         button("long", "Long", R"(, "automationId": ")" + kLongId + "\"") + ",\n" +
         R"({"ref": "open", "type": 50011, "name": "Open"},
      {"ref": "close", "runtimeId": [8], "type": 50000}]},
    {"ref": "welcome", "type": 50020, "name": "Welcome  to\tMail"},
    {"ref": "heading", "runtimeId": [5], "type": 50020, "name": "Inbox"},
    {"ref": "search", "runtimeId": [6], "type": 50004, "children": [
      {"ref": "typed", "type": 50020, "name": "Typed"}, )" +
         field_buttons + R"(]},
    {"ref": "pin", "type": 50004, "password": true, "children": [)" +
         button("reveal", "Reveal") + R"(]},
    {"ref": "notes", "type": 50030, "children": [)" +
         button("inside", "Inside") + R"(]},
    {"ref": "filled", "type": 50004, "value": {"text": "Typed words"}},
    {"ref": "editor", "type": 50026, "children": [
      {"ref": "draft", "runtimeId": [7], "type": 50020, "name": "Draft text"}]},
    {"ref": "row", "runtimeId": [9], "type": 50026}
  )";
}

std::string scenario(const std::string& elements) {
  return R"({"ownProcess": 100,
    "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
    "windows": [{"id": 7, "process": 4242, "visible": true, "bounds": [0, 0, 800, 600], "title": "Mail",
                 "elements": [)" +
         elements + "]}]}";
}

// `groups` groups under the window, each with `per_group` buttons.
std::string wide_elements(int groups, int per_group, const std::string& name = "Item") {
  std::string out;
  for (int g = 0; g < groups; ++g) {
    if (g > 0) out += ", ";
    out += R"({"type": 50026, "children": [)";
    for (int i = 0; i < per_group; ++i) {
      if (i > 0) out += ", ";
      out += R"({"type": 50000, "name": ")" + name + "\"}";
    }
    out += "]}";
  }
  return out;
}

class TargetSearch : public testing::SimReaderTest {
 protected:
  void load(const std::string& elements = fixture_elements()) {
    SimReaderTest::load(scenario(elements));
    if (!reader_) return;
    reader_->extras[{5}].large = true;
    reader_->extras[{6}].placeholder = "Search mail";
    reader_->extras[{7}].editable_ancestor = true;
    reader_->extras[{8}].subrole = "AXCloseButton";
    reader_->extras[{9}].role = "AXRow";
    reader_->extras[{9}].row_text = "Invoice  42";
  }

  SearchBudget budget() const { return SearchBudget{clock_->steady_now() + 300ms, 5, &clicks_}; }

  SearchOutcome check(const std::vector<TargetMatcher>& matchers, std::vector<std::uint8_t>& found) {
    SearchOutcome outcome;
    check_step_target(outcome, *reader_, reader_->window_element(7), matchers, budget(), found);
    return outcome;
  }

  // A child search from the window that stops at the `stop_at`-th question
  // (never for 0), counting the questions in `asked`.
  SearchOutcome child_search(const TargetMatcher& matcher, int stop_at, std::vector<ElementNode>& matches,
                             int& asked) {
    SearchOutcome outcome;
    asked = 0;
    matches.clear();
    check_child_target(outcome, *reader_, reader_->window_element(7), matcher,
                       [&](const ElementNode&) { return ++asked == stop_at; }, matches);
    return outcome;
  }

  std::atomic<std::uint64_t> clicks_{5};
};

TargetMatcher by_label(const std::string& label, std::optional<std::string> role = std::nullopt) {
  return *target_matcher_from_step(role, std::nullopt, label);
}

struct MatcherCase {
  const char* what;
  TargetMatcher matcher;
  bool found;
};

void PrintTo(const MatcherCase& c, std::ostream* os) { *os << c.what; }

class TargetSearchMatchers : public TargetSearch, public ::testing::WithParamInterface<MatcherCase> {};

TEST_P(TargetSearchMatchers, FindsWhatARecordedClickWouldBeLabelledAndNothingElse) {
  load();
  std::vector<std::uint8_t> found;
  SearchOutcome outcome = check({GetParam().matcher}, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], GetParam().found ? 1 : 0);
  // Every element the fixture hides is hidden by a rule, not by a budget.
  EXPECT_TRUE(outcome.complete);
  // Listing a field's children looks at each child's type; examining one
  // would read its identifier.
  EXPECT_EQ(sim_->reads("fb8", desk::Property::automation_id, desk::Form::current), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TargetSearchMatchers,
    ::testing::Values(
        MatcherCase{"identifier and role", ById{"AXButton", "saveButton"}, true},
        MatcherCase{"the right identifier with the wrong role", ById{"AXMenuItem", "saveButton"}, false},
        MatcherCase{"a label matcher without a role", by_label("Save File"), true},
        MatcherCase{"a capitalised label through its matcher", by_label(" Save  File ", "AXButton"), true},
        MatcherCase{"a label with another role", by_label("Save File", "AXLink"), false},
        MatcherCase{"whitespace runs differ", by_label("welcome to mail"), true},
        MatcherCase{"a menu item is never found by its label", by_label("Open"), false},
        MatcherCase{"a large static text at the top gets no label", by_label("Inbox"), false},
        MatcherCase{"a field by its placeholder", by_label("search mail", "AXTextField"), true},
        MatcherCase{"a button among a field's first 8 children", by_label("Eighth"), true},
        MatcherCase{"the ninth child of a field is never examined", by_label("Ninth"), false},
        MatcherCase{"a text inside a field is not a button", by_label("Typed"), false},
        MatcherCase{"a button inside a password field", by_label("Reveal"), false},
        MatcherCase{"a button inside a text area", by_label("Inside"), false},
        MatcherCase{"a field is never found by what was typed into it", by_label("Typed words"), false},
        MatcherCase{"a text in an editable area", by_label("Draft text"), false},
        MatcherCase{"a window button by its name", by_label("close", "AXButton"), true},
        MatcherCase{"a row by its children's text", by_label("invoice 42", "AXRow"), true}),
    testkit::named_by_what);

TEST_F(TargetSearch, ALongIdentifierIsFoundByItsCutForm) {
  load();
  std::vector<std::uint8_t> found;
  check({ById{"AXButton", std::string(150, 'a')}, ById{"AXButton", std::string(150, 'a') + std::string(50, 'b')},
         ById{"AXButton", std::string(128, 'a')}},
        found);
  EXPECT_EQ(found, (std::vector<std::uint8_t>{0, 0, 1}));
}

TEST_F(TargetSearch, EndsWhenEveryMatcherIsFoundAndNeverWithoutMatchers) {
  load();
  std::vector<std::uint8_t> none;
  SearchOutcome idle = check({}, none);
  EXPECT_EQ(idle.visited, 0u);
  EXPECT_TRUE(idle.complete);

  std::vector<std::uint8_t> found;
  SearchOutcome whole = check({by_label("not anywhere")}, found);
  EXPECT_TRUE(whole.complete);
  std::vector<std::uint8_t> early;
  // The window, its nine children and the save button, then the walk stops.
  SearchOutcome quick = check({ById{"AXButton", "saveButton"}}, early);
  EXPECT_EQ(quick.visited, 11u);
  EXPECT_TRUE(quick.complete);
  EXPECT_LT(quick.visited, whole.visited);
  EXPECT_EQ(quick.labelReads, 0u);
  EXPECT_GT(whole.labelReads, 0u);

  // Flags already set stay set, and a walk with nothing left to find ends at once.
  std::vector<std::uint8_t> known{1};
  EXPECT_EQ(check({by_label("not anywhere")}, known).visited, 0u);
}

TEST_F(TargetSearch, ARootWithoutChildrenIsOneCompleteVisit) {
  load("");
  std::vector<std::uint8_t> found;
  SearchOutcome outcome = check({by_label("anything")}, found);
  EXPECT_EQ(outcome.visited, 1u);
  EXPECT_TRUE(outcome.complete);
}

TEST_F(TargetSearch, SixtyFourChildrenAreAllWalkedButTheWalkIsIncomplete) {
  load(wide_elements(1, 64));
  std::vector<std::uint8_t> found;
  SearchOutcome outcome = check({by_label("nowhere")}, found);
  EXPECT_EQ(outcome.visited, 66u);
  EXPECT_FALSE(outcome.complete);

  load(wide_elements(1, 63));
  outcome = check({by_label("nowhere")}, found);
  EXPECT_EQ(outcome.visited, 65u);
  EXPECT_TRUE(outcome.complete);
}

TEST_F(TargetSearch, StopsAtThreeThousandElements) {
  // The window, 50 groups and 2950 buttons.
  load(wide_elements(50, 59));
  std::vector<std::uint8_t> found;
  SearchOutcome outcome = check({by_label("nowhere")}, found);
  EXPECT_EQ(outcome.visited, 3000u);
  EXPECT_FALSE(outcome.complete);

  load(wide_elements(49, 59) + ", " + wide_elements(1, 58));
  outcome = check({by_label("nowhere")}, found);
  EXPECT_EQ(outcome.visited, 3000u);
  EXPECT_TRUE(outcome.complete);
}

TEST_F(TargetSearch, ANewClickOrThePassedDeadlineEndsTheWalk) {
  load();
  int requests = 0;
  reader_->on_request = [&] {
    if (++requests == 3) ++clicks_;
  };
  std::vector<std::uint8_t> found;
  SearchOutcome clicked = check({by_label("nowhere")}, found);
  EXPECT_FALSE(clicked.complete);
  // The element read when the click came is finished; the next one is not begun.
  EXPECT_EQ(clicked.visited, 2u);

  clicks_ = 5;
  reader_->on_request = nullptr;
  SearchOutcome late;
  check_step_target(late, *reader_, reader_->window_element(7), {by_label("nowhere")},
                    SearchBudget{clock_->steady_now(), 5, &clicks_}, found);
  EXPECT_EQ(late.visited, 0u);
  EXPECT_FALSE(late.complete);
}

TEST_F(TargetSearch, AnElementWhoseRoleCannotBeReadHidesItsSubtree) {
  load(R"({"type": 50026, "fail": ["controlType"], "children": [)" +
       button("hidden", "Hidden", R"(, "automationId": "hidden")") + "]}");
  std::vector<std::uint8_t> found;
  SearchOutcome outcome = check({ById{"AXButton", "hidden"}}, found);
  EXPECT_EQ(found, std::vector<std::uint8_t>{0});
  EXPECT_EQ(outcome.visited, 2u);
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(sim_->reads("hidden", desk::Property::automation_id, desk::Form::current), 0);
}

TEST_F(TargetSearch, ChildSearchGathersAtMostEightMatchesWithoutTouchingComplete) {
  load(wide_elements(1, 10));
  std::vector<ElementNode> matches;
  int asked = 0;
  SearchOutcome outcome = child_search(by_label("item"), 0, matches, asked);
  EXPECT_EQ(matches.size(), 8u);
  EXPECT_TRUE(outcome.complete);
  // The window, the group and eight buttons: the stop test is asked for each.
  EXPECT_EQ(outcome.visited, 10u);
  EXPECT_EQ(asked, 10);
  EXPECT_EQ(find_matching_children(*reader_, reader_->window_element(7), by_label("item"), nullptr).size(), 8u);
}

TEST_F(TargetSearch, ChildSearchAsksTheStopTestAfterTheElementLimit) {
  load(wide_elements(50, 59));
  std::vector<ElementNode> matches;
  int asked = 0;
  SearchOutcome outcome = child_search(by_label("nowhere"), 0, matches, asked);
  EXPECT_EQ(asked, 3000);
  EXPECT_FALSE(outcome.complete);

  load(wide_elements(1, 10));
  outcome = child_search(by_label("item"), 4, matches, asked);
  EXPECT_EQ(outcome.visited, 3u);
  EXPECT_EQ(matches.size(), 1u);
  EXPECT_FALSE(outcome.complete);
}

TEST_F(TargetSearch, ChildSearchWalksDownFromTheApplicationNode) {
  load();
  auto matches = find_matching_children(*reader_, ApplicationNode{4242}, ById{"AXButton", "saveButton"}, nullptr);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(reader_->read_ax_attributes_of_node(matches[0], std::array<std::string_view, 1>{"AXTitle"})
                .at(0)
                .text()
                ->c_str(),
            std::string("Save File"));
  EXPECT_TRUE(find_matching_children(*reader_, ApplicationNode{5000}, by_label("Save File"), nullptr).empty());
}

}  // namespace target_search_test
}  // namespace recorder::capture::element
