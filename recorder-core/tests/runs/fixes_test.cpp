#include <gtest/gtest.h>

#include "../storage/library_fixture.hpp"
#include "recorder/session/runs/fixes.hpp"
#include "recorder/session/runs/journey.hpp"
#include "recorder/storage/guides.hpp"

namespace fixes_test {

using namespace recorder::runs;

PickedControl button(std::optional<std::string> name, std::optional<std::string> identifier = std::nullopt) {
  PickedControl c;
  c.role = "AXButton";
  c.name = std::move(name);
  c.identifier = std::move(identifier);
  return c;
}

std::string written(const std::optional<json::Value>& v) { return v ? v->dump() : "none"; }

TEST(RevealClicksContract, ReadsItsLimitsAndStopsOnBrokenTexts) {
  const auto& contract = read_reveal_clicks_contract();
  EXPECT_EQ(contract.maxSteps, 4u);
  EXPECT_EQ(contract.opens, (std::vector<std::string>{"menu", "popup", "tab", "disclosure", "dialog", "window"}));
  EXPECT_EQ(read_reveal_clicks("{").error(), kRevealClicksUnread);
  EXPECT_EQ(read_reveal_clicks(R"({"maxSteps":-1,"opens":[]})").error(), kRevealClicksMaxSteps);
  EXPECT_EQ(read_reveal_clicks(R"({"maxSteps":1.5,"opens":[]})").error(), kRevealClicksMaxSteps);
  EXPECT_EQ(read_reveal_clicks(R"({"maxSteps":2,"opens":"menu"})").error(), kRevealClicksOpens);
  EXPECT_EQ(read_reveal_clicks(R"({"maxSteps":2,"opens":["menu",3]})")->opens, (std::vector<std::string>{"menu"}));
}

TEST(StepRepairs, WhatAPickedControlWrites) {
  struct Case {
    const char* what;
    PickedControl control;
    const char* expected;
  };
  auto spaces = button("Print");
  spaces.role = "   ";
  auto secure = button("Password");
  secure.secure = true;
  auto placed = button(" Print ", " print-button ");
  placed.section = "Toolbar";
  placed.siblings = {"a", "b"};
  placed.near = "Save";
  placed.bounds = recorder::records::Bounds{1, 2, 30, 12.5};
  const Case cases[] = {
      {"a named button", button(" Print "), R"({"name":"Print","role":"AXButton"})"},
      {"no name and no identifier", button(std::nullopt, " "), "none"},
      {"a role of spaces", spaces, "none"},
      {"a secure field", secure, "none"},
      {"context and size", placed,
       R"({"context":{"near":"Save","section":"Toolbar","siblings":["a","b"]},"identifier":"print-button","name":"Print","role":"AXButton","size":{"height":12.5,"width":30.0}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(write_step_repair(c.control, {})), c.expected) << c.what;
}

TEST(StepRepairs, RevealClicksKeepTheLastFour) {
  std::vector<RevealClick> clicks;
  for (int i = 0; i < 6; ++i) {
    clicks.push_back(RevealClick{button("Item " + std::to_string(i)), i == 5 ? "popup" : "sideways"});
    if (i == 3) clicks.push_back(RevealClick{button(std::nullopt), "menu"});  // cannot be written
  }
  auto repair = write_step_repair(button("Print"), clicks);
  ASSERT_TRUE(repair);
  const auto& reveal = (*repair)["reveal"];
  ASSERT_EQ(reveal.size(), 4u);
  EXPECT_EQ(reveal[0].dump(), R"({"name":"Item 2","role":"AXButton"})");
  EXPECT_EQ(reveal[3].dump(), R"({"name":"Item 5","opens":"popup","role":"AXButton"})");
}

class LibrarySink : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    library = root() / "library";
    storage_test::put_guide(library, storage_test::kId, storage_test::masked_manifest({3, 12}), 1'800'000'000'000);
  }
  json::Value stored(std::size_t index) {
    auto tree = json::Value::parse(storage_test::slurp(library / storage_test::kId / "manifest.json"));
    const auto& step = tree["steps"][index];
    return step.contains("repair") ? step["repair"] : json::Value();
  }
  JourneyPayload step_with_id(std::string id) {
    JourneyPayload p;
    p.id = std::move(id);
    return p;
  }
  std::filesystem::path library;
};

TEST_F(LibrarySink, StoresOnTheNumberedStepOfItsOwnGuide) {
  auto sink = library_repair_sink(library, storage_test::kId);
  const std::vector<RevealClick> via{{button("File"), "menu"}};
  EXPECT_TRUE(sink->record(storage_test::kId, step_with_id("+12"), button("Export"), via));
  EXPECT_EQ(stored(1).dump(),
            R"({"name":"Export","reveal":[{"name":"File","opens":"menu","role":"AXButton"}],"role":"AXButton"})");

  // A second fix replaces the first.
  EXPECT_TRUE(sink->record(storage_test::kId, step_with_id("12"), button("Export as"), {}));
  EXPECT_EQ(stored(1).dump(), R"({"name":"Export as","role":"AXButton"})");

  EXPECT_FALSE(sink->record(storage_test::kId, step_with_id("12a"), button("Print"), {}));
  EXPECT_FALSE(sink->record(storage_test::kOtherId, step_with_id("3"), button("Print"), {}));
  EXPECT_FALSE(sink->record(storage_test::kId, step_with_id("3"), button(std::nullopt), {}));
  EXPECT_TRUE(stored(0).is_null());
}

}  // namespace fixes_test
