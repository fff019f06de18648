#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"

namespace sim_automation_test {

using namespace platform::desktop;
using namespace std::chrono_literals;

// Window 7 belongs to another app, window 9 to the program itself, window
// 11 is hidden.
constexpr const char* kScenario = R"({
  "ownProcess": 100,
  "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
  "windows": [
    {"id": 7, "class": "Notepad", "process": 4242, "visible": true, "bounds": [0, 0, 800, 600],
     "title": "Sign in", "children": [{"id": 70, "bounds": [0, 300, 800, 300], "process": 4242}],
     "elements": [
       {"ref": "toolbar", "type": 50021, "bounds": [0, 0, 800, 40], "children": [
         {"ref": "save", "type": 50000, "name": "Save", "automationId": "saveButton", "class": "Button",
          "help": "Saves the file", "bounds": [0, 0, 80, 40], "focusable": true},
         {"ref": "more", "type": 50000, "name": "More", "bounds": [80, 0, 80, 40], "expand": "collapsed"}]},
       {"ref": "label", "name": "User name", "bounds": [10, 50, 100, 20]},
       {"ref": "user", "type": 50004, "name": "User name", "labelledBy": "label",
        "bounds": [120, 50, 200, 24], "focusable": true, "value": {"text": "ann"}},
       {"ref": "form", "type": 50026, "children": [
         {"ref": "pin", "type": 50004, "password": true, "bounds": [120, 80, 200, 24], "value": {}},
         {"ref": "group", "type": 50026, "children": [
           {"ref": "again", "type": 50004, "password": true, "bounds": [120, 110, 200, 24], "value": {}}]},
         {"ref": "code", "type": 50004, "password": true, "bounds": [120, 140, 200, 24], "value": {}}]},
       {"ref": "remember", "type": 50002, "name": "Remember me", "bounds": [10, 200, 100, 20],
        "toggle": "on", "process": 4243, "runtimeId": [5, 6]}]},
    {"id": 9, "class": "Vorsel", "process": 100, "visible": true, "bounds": [900, 0, 400, 300],
     "elements": [{"ref": "own", "type": 50004, "bounds": [900, 0, 400, 30], "focusable": true, "value": {}}]},
    {"id": 11, "process": 4242, "visible": false, "bounds": [0, 0, 100, 100]}]})";

constexpr Point kSave{10, 10}, kMore{90, 10}, kLabel{20, 55}, kUser{130, 60}, kPin{130, 90}, kAgain{130, 120},
    kRemember{20, 205}, kOwn{1000, 10};

constexpr Property kEveryProperty[] = {
    Property::control_type, Property::name, Property::automation_id, Property::class_name, Property::help_text,
    Property::is_password, Property::bounds, Property::value_pattern_available, Property::value_read_only,
    Property::expand_collapse_available, Property::is_dialog, Property::native_window, Property::process_id,
    Property::labelled_by, Property::runtime_id, Property::toggle_state, Property::expand_collapse_state};

class SimAutomation : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock_for_tests(clock_); }
  void TearDown() override { platform::set_clock_for_tests(nullptr); }

  std::unique_ptr<SimDesktop> load(const char* text = kScenario) {
    auto sim = SimDesktop::from_scenario_text(text);
    EXPECT_TRUE(sim.ok()) << sim.error().message;
    return sim.ok() ? std::move(*sim) : nullptr;
  }

  std::shared_ptr<Automation> open(SimDesktop& sim, Timeouts timeouts = {}) {
    auto automation = sim.open_automation(timeouts);
    EXPECT_TRUE(automation.ok()) << automation.error().message;
    return automation.ok() ? *automation : nullptr;
  }

  static Element at(Automation& automation, Point point) {
    auto found = automation.element_from_point(point);
    if (!found.ok() || !*found) {
      ADD_FAILURE() << "no element at " << point.x << ", " << point.y;
      return {};
    }
    return **found;
  }

  template <class T>
  static T current(Automation& automation, const Element& e, Property property) {
    auto value = automation.read(e, property, Form::current);
    if (!value.ok()) {
      ADD_FAILURE() << value.error().message;
      return T{};
    }
    return std::get<T>(*value);
  }

  static std::string name_of(Automation& automation, const Element& e) {
    return current<std::string>(automation, e, Property::name);
  }

  static bool same(Automation& automation, const Element& a, const Element& b) {
    auto equal = automation.compare(a, b);
    return equal.ok() && *equal;
  }

  std::chrono::milliseconds charged() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->steady_now() - start_);
  }

  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
  std::chrono::steady_clock::time_point start_ = clock_->steady_now();
};

TEST_F(SimAutomation, ReadsEveryMemberOfAnElementBack) {
  auto sim = load();
  auto automation = open(*sim);
  auto& a = *automation;

  auto user = at(a, kUser);
  EXPECT_EQ(current<std::int32_t>(a, user, Property::control_type), 50004);
  EXPECT_EQ(name_of(a, user), "User name");
  EXPECT_EQ(current<Rect>(a, user, Property::bounds), (Rect{120, 50, 200, 24}));
  EXPECT_TRUE(current<bool>(a, user, Property::value_pattern_available));
  EXPECT_FALSE(current<bool>(a, user, Property::value_read_only));
  EXPECT_FALSE(current<bool>(a, user, Property::is_password));
  EXPECT_FALSE(current<bool>(a, user, Property::expand_collapse_available));
  EXPECT_EQ(current<WindowId>(a, user, Property::native_window), WindowId{0});
  EXPECT_EQ(current<std::int32_t>(a, user, Property::process_id), 4242);  // the window's
  EXPECT_TRUE(same(a, current<Element>(a, user, Property::labelled_by), at(a, kLabel)));
  EXPECT_TRUE(current<Element>(a, at(a, kLabel), Property::labelled_by).empty());
  EXPECT_FALSE(a.read(user, Property::toggle_state, Form::current).ok());
  EXPECT_FALSE(a.read(user, Property::expand_collapse_state, Form::current).ok());

  auto save = at(a, kSave);
  EXPECT_EQ(current<std::string>(a, save, Property::automation_id), "saveButton");
  EXPECT_EQ(current<std::string>(a, save, Property::class_name), "Button");
  EXPECT_EQ(current<std::string>(a, save, Property::help_text), "Saves the file");
  EXPECT_FALSE(current<bool>(a, save, Property::value_pattern_available));
  auto more = at(a, kMore);
  EXPECT_TRUE(current<bool>(a, more, Property::expand_collapse_available));
  EXPECT_EQ(current<ExpandState>(a, more, Property::expand_collapse_state), ExpandState::collapsed);
  auto remember = at(a, kRemember);
  EXPECT_EQ(current<ToggleState>(a, remember, Property::toggle_state), ToggleState::on);
  EXPECT_EQ(current<std::int32_t>(a, remember, Property::process_id), 4243);
  EXPECT_EQ(current<std::vector<std::int32_t>>(a, remember, Property::runtime_id), (std::vector<std::int32_t>{5, 6}));
  ASSERT_TRUE(sim->set_element("remember", Property::toggle_state, ToggleState::indeterminate).ok());
  EXPECT_EQ(current<ToggleState>(a, remember, Property::toggle_state), ToggleState::indeterminate);
  EXPECT_FALSE(sim->set_element("remember", Property::name, true).ok());
  EXPECT_FALSE(sim->set_element("nobody", Property::name, std::string("x")).ok());

  // The window's own element, from the window.
  auto window = **a.element_from_window(7, false);
  EXPECT_EQ(current<std::int32_t>(a, window, Property::control_type), 50032);
  EXPECT_EQ(name_of(a, window), "Sign in");
  EXPECT_EQ(current<std::string>(a, window, Property::class_name), "Notepad");
  EXPECT_EQ(current<Rect>(a, window, Property::bounds), (Rect{0, 0, 800, 600}));
  EXPECT_EQ(current<WindowId>(a, window, Property::native_window), WindowId{7});
  EXPECT_EQ(current<std::int32_t>(a, window, Property::process_id), 4242);

  // Runtime ids nobody gave are never empty and never the same twice.
  std::set<std::vector<std::int32_t>> ids;
  int elements = 0;
  std::vector<Element> stack{*a.root()};
  while (!stack.empty()) {
    auto e = stack.back();
    stack.pop_back();
    ++elements;
    auto id = current<std::vector<std::int32_t>>(a, e, Property::runtime_id);
    EXPECT_FALSE(id.empty());
    ids.insert(id);
    for (auto child = *a.first_child(e); child; child = *a.next_sibling(*child)) stack.push_back(*child);
  }
  EXPECT_EQ(elements, 1 + 2 + 11 + 1);  // root, two visible windows, their elements
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(elements));
}

TEST_F(SimAutomation, RefusesBrokenElementsNamingThePlace) {
  struct Case {
    const char* what;
    const char* scenario;
    const char* place;
  };
  const Case cases[] = {
      {"unknown member", R"({"windows": [{"id": 1, "elements": [{"ref": "a", "colour": "red"}]}]})",
       R"(window 0 element 0 has an unknown member "colour")"},
      {"wrong type in a child",
       R"({"windows": [{"id": 1, "elements": [{"children": [{"name": 5}]}]}]})",
       "window 0 element 0 child 0 name must be a text"},
      {"control type out of range", R"({"windows": [{"id": 1, "elements": [{"type": 12}]}]})",
       "window 0 element 0 type must be a control type"},
      {"unknown state", R"({"windows": [{"id": 1, "elements": [{"expand": "open"}]}]})",
       "window 0 element 0 expand must be one of"},
      {"unknown property to fail", R"({"windows": [{"id": 1, "elements": [{"fail": ["colour"]}]}]})",
       "window 0 element 0 fail 0 names no property"},
      {"empty runtime id", R"({"windows": [{"id": 1, "elements": [{"runtimeId": []}]}]})",
       "window 0 element 0 runtimeId must be a list"},
      {"ref twice across windows",
       R"({"windows": [{"id": 1, "elements": [{"ref": "a"}]}, {"id": 2, "elements": [{"ref": "a"}]}]})",
       R"(window 1 element 0 ref "a" is given twice)"},
      {"runtime id twice",
       R"({"windows": [{"id": 1, "elements": [{"runtimeId": [1]}, {"runtimeId": [1]}]}]})",
       "window 0 element 1 runtimeId is given twice"},
      {"label names nothing", R"({"windows": [{"id": 1, "elements": [{"labelledBy": "nobody"}]}]})",
       R"(window 0 element 0 labelledBy "nobody" names no element)"},
      {"focus names nothing", R"({"focus": "nobody"})", R"(the scenario's focus "nobody" names no element)"},
      {"set step names nothing",
       R"({"script": [{"at": 1, "set": {"ref": "nobody", "property": "name", "value": "x"}}]})",
       R"(script step 0 set ref "nobody" names no element)"},
      {"set step value of the wrong type",
       R"({"windows": [{"id": 1, "elements": [{"ref": "a"}]}],
           "script": [{"at": 1, "set": {"ref": "a", "property": "name", "value": 3}}]})",
       "script step 0 set value must be a text"},
      {"set step property unknown",
       R"({"windows": [{"id": 1, "elements": [{"ref": "a"}]}],
           "script": [{"at": 1, "set": {"ref": "a", "property": "colour", "value": 3}}]})",
       R"(script step 0 set property "colour" names no property)"},
      {"focus step names nothing", R"({"script": [{"at": 1, "focus": "nobody"}]})",
       R"(script step 0 focus "nobody" names no element)"},
      {"value step names no window", R"({"script": [{"at": 1, "valueChanged": {"window": 5}}]})",
       "script step 0 valueChanged window 5 names no window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sim = SimDesktop::from_scenario_text(c.scenario);
    ASSERT_FALSE(sim.ok());
    EXPECT_NE(sim.error().message.find(c.place), std::string::npos) << sim.error().message;
  }
}

TEST_F(SimAutomation, SnapshotsKeepWhatTheyTookWhileCurrentValuesChange) {
  auto sim = load();
  auto automation = open(*sim);
  auto& a = *automation;
  auto toolbar = at(a, {500, 10});
  auto kids = *a.children_cached(toolbar);
  ASSERT_EQ(kids.size(), 2u);
  ASSERT_TRUE(sim->set_element("save", Property::name, std::string("Store")).ok());
  EXPECT_EQ(std::get<std::string>(*a.read(kids[0], Property::name, Form::cached)), "Save");
  EXPECT_EQ(name_of(a, kids[0]), "Store");
  EXPECT_EQ(sim->reads("save", Property::name, Form::cached), 1);
  EXPECT_EQ(sim->reads("save", Property::name, Form::current), 1);
  EXPECT_EQ(std::get<Rect>(*a.read(kids[1], Property::bounds, Form::cached)), (Rect{80, 0, 80, 40}));
  EXPECT_TRUE(std::get<bool>(*a.read(kids[1], Property::expand_collapse_available, Form::cached)));
  // Only the ten cached properties have a cached form.
  EXPECT_FALSE(a.read(kids[1], Property::expand_collapse_state, Form::cached).ok());

  // A property failing now is missing from later snapshots only.
  sim->fail_reads("more", Property::name);
  EXPECT_EQ(std::get<std::string>(*a.read(kids[1], Property::name, Form::cached)), "More");
  auto again = *a.children_cached(toolbar);
  EXPECT_FALSE(a.read(again[1], Property::name, Form::cached).ok());
  EXPECT_FALSE(a.read(again[1], Property::name, Form::current).ok());
  EXPECT_TRUE(a.read(again[1], Property::control_type, Form::cached).ok());

  auto window = **a.element_from_window(7, true);
  EXPECT_EQ(std::get<std::string>(*a.read(window, Property::name, Form::cached)), "Sign in");
  EXPECT_EQ(std::get<std::int32_t>(*a.read(window, Property::control_type, Form::cached)), 50032);
  EXPECT_FALSE(a.read(window, Property::is_dialog, Form::cached).ok());
}

TEST_F(SimAutomation, CachedReadOfALiveElementFails) {
  auto sim = load();
  auto automation = open(*sim);
  for (const auto& live : {at(*automation, kSave), **automation->element_from_window(7, false),
                           **automation->first_child(*automation->root())}) {
    EXPECT_FALSE(automation->read(live, Property::name, Form::cached).ok());
    EXPECT_TRUE(automation->read(live, Property::name, Form::current).ok());
  }
  EXPECT_EQ(sim->reads("save", Property::name, Form::cached), 1);  // failed reads count too
}

TEST_F(SimAutomation, ASlowAppIsChargedToTheClockAndFailsBeyondTheTimeout) {
  auto sim = load();
  auto automation = open(*sim);
  auto& a = *automation;
  auto user = at(a, kUser);
  auto toolbar_kids = *a.children_cached(at(a, {500, 10}));

  sim->delay_reads("user", 300ms);
  EXPECT_FALSE(a.read(user, Property::name, Form::current).ok());
  EXPECT_EQ(charged(), 250ms);
  EXPECT_FALSE(a.parent(user).ok());
  EXPECT_EQ(charged(), 500ms);

  sim->delay_reads("user", 100ms);
  EXPECT_EQ(name_of(a, user), "User name");
  EXPECT_EQ(charged(), 600ms);

  // Cached reads come from the snapshot: no time passes.
  sim->delay_reads("save", 300ms);
  EXPECT_TRUE(a.read(toolbar_kids[0], Property::name, Form::cached).ok());
  EXPECT_EQ(charged(), 600ms);

  // The scenario's delay, against a shorter transaction time-out.
  auto slow = load(R"({"windows": [{"id": 1, "visible": true, "bounds": [0, 0, 100, 100],
                         "elements": [{"ref": "a", "bounds": [0, 0, 10, 10], "delayMs": 200,
                                       "children": [{"ref": "b"}]}]}]})");
  auto quick = open(*slow, {250ms, 150ms});
  auto slow_a = at(*quick, {5, 5});
  EXPECT_FALSE(quick->first_child(slow_a).ok());
  EXPECT_EQ(charged(), 750ms);
  slow->delay_reads("a", 150ms);
  EXPECT_TRUE(quick->first_child(slow_a)->has_value());
  EXPECT_EQ(charged(), 900ms);
}

TEST_F(SimAutomation, ARemovedElementFailsEveryRead) {
  auto sim = load();
  auto automation = open(*sim);
  auto& a = *automation;
  auto window = **a.element_from_window(7, false);
  auto toolbar = at(a, {500, 10});
  auto save_cached = a.children_cached(toolbar)->front();
  auto save = at(a, kSave);

  sim->remove_element("toolbar");
  for (const auto& gone : {toolbar, save, save_cached}) {
    for (auto property : kEveryProperty) {
      for (auto form : {Form::current, Form::cached}) {
        EXPECT_FALSE(a.read(gone, property, form).ok()) << static_cast<int>(property);
      }
    }
    EXPECT_FALSE(a.parent(gone).ok());
    EXPECT_FALSE(a.first_child(gone).ok());
    EXPECT_FALSE(a.next_sibling(gone).ok());
    EXPECT_FALSE(a.children_cached(gone).ok());
    EXPECT_FALSE(a.password_descendants(gone, 5).ok());
  }
  // The tree closes over it.
  EXPECT_TRUE(same(a, **a.first_child(window), at(a, kLabel)));
  EXPECT_TRUE(same(a, at(a, kSave), window));
  EXPECT_FALSE(a.add_text_changed_handler(save, [](Element) {}).ok());
}

TEST_F(SimAutomation, WalksTellNoneFromFailure) {
  auto sim = load();
  auto automation = open(*sim);
  auto& a = *automation;
  auto root = *a.root();
  auto save = at(a, kSave);
  auto more = at(a, kMore);
  auto window7 = **a.element_from_window(7, false);

  // None: a leaf has no child, the last child no sibling, the root no parent.
  EXPECT_EQ(*a.first_child(save), std::nullopt);
  EXPECT_EQ(*a.next_sibling(more), std::nullopt);
  EXPECT_EQ(*a.parent(root), std::nullopt);
  EXPECT_EQ(*a.element_from_point({1800, 900}), std::nullopt);
  EXPECT_EQ(*a.element_from_window(70, false), std::nullopt);  // a child window has no element of its own

  // Failed: no element, an element of nothing, a window that does not exist.
  EXPECT_FALSE(a.parent(Element()).ok());
  EXPECT_FALSE(a.read(Element(), Property::name, Form::current).ok());
  EXPECT_FALSE(a.element_from_window(999, false).ok());

  // Up and across.
  EXPECT_TRUE(same(a, **a.next_sibling(save), more));
  auto toolbar = **a.parent(save);
  EXPECT_EQ(current<std::int32_t>(a, toolbar, Property::control_type), 50021);
  EXPECT_TRUE(same(a, **a.parent(toolbar), window7));
  EXPECT_TRUE(same(a, **a.parent(window7), root));
  EXPECT_FALSE(same(a, save, more));

  // The root holds the visible windows front to back.
  auto first = **a.first_child(root);
  EXPECT_TRUE(same(a, first, window7));
  auto second = **a.next_sibling(first);
  EXPECT_EQ(current<WindowId>(a, second, Property::native_window), WindowId{9});
  EXPECT_EQ(*a.next_sibling(second), std::nullopt);

  // A point takes the deepest element in the front-most window holding it,
  // else that window's own element.
  EXPECT_EQ(name_of(a, at(a, kSave)), "Save");
  EXPECT_TRUE(same(a, at(a, {700, 500}), window7));
}

TEST_F(SimAutomation, PasswordSearchStopsAtItsLimitInTreeOrder) {
  auto sim = load();
  auto automation = open(*sim);
  auto& a = *automation;
  auto window = **a.element_from_window(7, false);

  auto two = *a.password_descendants(window, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(same(a, two[0], at(a, kPin)));
  EXPECT_TRUE(same(a, two[1], at(a, kAgain)));
  EXPECT_EQ(a.password_descendants(window, 10)->size(), 3u);
  EXPECT_TRUE(a.password_descendants(window, 0)->empty());
  EXPECT_TRUE(a.password_descendants(at(a, kPin), 10)->empty());  // descendants only
  EXPECT_FALSE(a.read(two[0], Property::is_password, Form::cached).ok());  // live

  // Live: a field that stops being one is no longer found.
  ASSERT_TRUE(sim->set_element("pin", Property::is_password, false).ok());
  EXPECT_EQ(a.password_descendants(window, 10)->size(), 2u);
}

TEST_F(SimAutomation, OpeningFailsWithoutAccessibility) {
  auto off = load(R"({"accessibility": false})");
  EXPECT_FALSE(off->open_automation({}).ok());
  auto sim = load();
  sim->fail_open_automation(true);
  EXPECT_FALSE(sim->open_automation({}).ok());
  sim->fail_open_automation(false);
  EXPECT_TRUE(sim->open_automation({}).ok());
}

TEST_F(SimAutomation, EventsGoOutInOrderOnOneThreadOutsideTheLock) {
  auto sim = load();
  auto automation = open(*sim);
  auto& a = *automation;
  std::mutex mutex;
  std::vector<std::string> heard;
  std::set<std::thread::id> threads;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    heard.push_back(std::move(what));
    threads.insert(std::this_thread::get_id());
  };
  // Handlers read the desktop again: they are not called under its lock.
  ASSERT_TRUE(a.add_focus_changed_handler([&](Element e) { note("focus " + name_of(a, e)); }).ok());
  ASSERT_TRUE(a.add_text_changed_handler(at(a, kUser), [&](Element e) { note("text " + name_of(a, e)); }).ok());
  auto watch = sim->watch_value_changes([&](const ValueChange& c) { note("value " + std::to_string(c.window)); });
  ASSERT_TRUE(watch.ok());

  ASSERT_TRUE(sim->focus("save").ok());
  ASSERT_TRUE(sim->text_changed("user").ok());
  ASSERT_TRUE(sim->text_changed("pin").ok());  // nobody listens to it
  sim->value_changed(7, true, 0);
  ASSERT_TRUE(sim->focus("user").ok());
  EXPECT_FALSE(sim->focus("nobody").ok());
  sim->settle();

  EXPECT_EQ(heard, (std::vector<std::string>{"focus Save", "text User name", "value 7", "focus User name"}));
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  EXPECT_EQ(sim->handler_calls().added, 2);
}

TEST_F(SimAutomation, AHandlerMayRemoveItselfOrAnotherDuringDelivery) {
  auto sim = load();
  auto automation = open(*sim);
  auto& a = *automation;
  std::atomic<int> first_calls = 0, third_calls = 0;
  HandlerId first = 0, third = 0;
  first = *a.add_focus_changed_handler([&](Element) {
    ++first_calls;
    EXPECT_TRUE(a.remove_handler(first).ok());
  });
  ASSERT_TRUE(a.add_focus_changed_handler([&](Element) { (void)a.remove_handler(third); }).ok());
  third = *a.add_focus_changed_handler([&](Element) { ++third_calls; });

  ASSERT_TRUE(sim->focus("save").ok());
  ASSERT_TRUE(sim->focus("user").ok());
  sim->settle();
  EXPECT_EQ(first_calls, 1);
  EXPECT_EQ(third_calls, 0);  // removed by the second before its turn
  EXPECT_EQ(sim->handler_calls().removed, 2);
  EXPECT_FALSE(a.remove_handler(first).ok());

  a.remove_all_handlers();
  EXPECT_EQ(sim->handler_calls().removed, 3);
  EXPECT_EQ(sim->handler_calls().added, 3);
}

TEST_F(SimAutomation, RemovingAHandlerFromAnotherThreadWaitsForItsCall) {
  auto sim = load();
  auto automation = open(*sim);
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false;
  std::atomic<bool> finished = false;
  auto id = *automation->add_focus_changed_handler([&](Element) {
    {
      std::lock_guard lock(mutex);
      started = true;
    }
    cv.notify_all();
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  ASSERT_TRUE(sim->focus("save").ok());
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return started; });
  }
  ASSERT_TRUE(automation->remove_handler(id).ok());
  EXPECT_TRUE(finished);
}

TEST_F(SimAutomation, RefusedRegistrationsAreCounted) {
  auto sim = load();
  auto automation = open(*sim);
  auto& a = *automation;
  sim->fail_subscriptions(SimDesktop::SubscriptionKind::focus, 1);
  EXPECT_FALSE(a.add_focus_changed_handler([](Element) {}).ok());
  EXPECT_TRUE(a.add_focus_changed_handler([](Element) {}).ok());
  sim->fail_subscriptions(SimDesktop::SubscriptionKind::text, 1);
  EXPECT_FALSE(a.add_text_changed_handler(at(a, kUser), [](Element) {}).ok());
  EXPECT_TRUE(a.add_text_changed_handler(at(a, kUser), [](Element) {}).ok());
  EXPECT_FALSE(a.add_text_changed_handler(Element(), [](Element) {}).ok());
  sim->fail_subscriptions(SimDesktop::SubscriptionKind::value, 1);
  EXPECT_FALSE(sim->watch_value_changes([](const ValueChange&) {}).ok());
  EXPECT_TRUE(sim->watch_value_changes([](const ValueChange&) {}).ok());

  auto calls = sim->handler_calls();
  EXPECT_EQ(calls.added, 2);
  EXPECT_EQ(calls.failed, 3);
  EXPECT_EQ(sim->subscriptions().made, 1);
  EXPECT_EQ(sim->subscriptions().ended, 1);  // the watch above was dropped at once
}

TEST_F(SimAutomation, TypingReachesTheFocusedElementAndTheValueWatchSkipsTheOwnProcess) {
  auto sim = load();
  auto automation = open(*sim);
  auto& a = *automation;
  std::mutex mutex;
  std::vector<ValueChange> changes;
  std::vector<std::string> focused;
  int user_texts = 0, own_texts = 0;
  ASSERT_TRUE(a.add_focus_changed_handler([&](Element e) {
                 auto name = a.read(e, Property::runtime_id, Form::current);
                 std::lock_guard lock(mutex);
                 focused.push_back(name.ok() ? std::to_string(std::get<std::vector<std::int32_t>>(*name).size()) : "?");
               }).ok());
  ASSERT_TRUE(a.add_text_changed_handler(at(a, kUser), [&](Element) {
                 std::lock_guard lock(mutex);
                 ++user_texts;
               }).ok());
  ASSERT_TRUE(a.add_text_changed_handler(at(a, kOwn), [&](Element) {
                 std::lock_guard lock(mutex);
                 ++own_texts;
               }).ok());
  auto watch = *sim->watch_value_changes([&](const ValueChange& c) {
    std::lock_guard lock(mutex);
    changes.push_back(c);
  });

  sim->click(kUser);
  sim->type_text("ab");
  sim->settle();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(focused.size(), 1u);
    EXPECT_EQ(user_texts, 2);
    EXPECT_EQ(changes, (std::vector<ValueChange>{{7, true, 0}, {7, true, 0}}));
  }

  // The program's own window: its text handler hears it, the watch does not.
  sim->click(kOwn);
  sim->type_text("c");
  sim->value_changed(9, true, 0);
  sim->value_changed(7, false, 3);
  sim->settle();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(focused.size(), 2u);
    EXPECT_EQ(own_texts, 1);
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes.back(), (ValueChange{7, false, 3}));
  }

  // Dropping the subscription ends it.
  watch.reset();
  sim->value_changed(7, true, 0);
  sim->settle();
  EXPECT_EQ(changes.size(), 3u);
  EXPECT_EQ(sim->subscriptions().ended, 1);
}

TEST_F(SimAutomation, ScriptStepsChangeElementsMoveFocusAndReportValues) {
  auto sim = load(R"({"windows": [{"id": 7, "process": 5, "visible": true, "bounds": [0, 0, 100, 100],
      "elements": [{"ref": "a", "name": "Before", "bounds": [0, 0, 50, 50]},
                   {"ref": "b", "bounds": [50, 0, 50, 50], "labelledBy": "a"}]}],
    "script": [{"at": 100, "set": {"ref": "a", "property": "name", "value": "After"}},
               {"at": 150, "set": {"ref": "b", "property": "labelledBy", "value": null}},
               {"at": 200, "focus": "b"},
               {"at": 300, "valueChanged": {"window": 7, "child": 2}}]})");
  auto automation = open(*sim);
  auto& a = *automation;
  std::atomic<int> focus_calls = 0;
  std::vector<ValueChange> changes;
  ASSERT_TRUE(a.add_focus_changed_handler([&](Element) { ++focus_calls; }).ok());
  auto watch = *sim->watch_value_changes([&](const ValueChange& c) { changes.push_back(c); });

  auto first = at(a, {5, 5});
  auto second = at(a, {60, 5});
  clock_->advance(100ms);
  EXPECT_EQ(name_of(a, first), "After");
  EXPECT_FALSE(current<Element>(a, second, Property::labelled_by).empty());
  clock_->advance(50ms);
  EXPECT_TRUE(current<Element>(a, second, Property::labelled_by).empty());
  clock_->advance(50ms);
  sim->settle();
  EXPECT_EQ(focus_calls, 1);
  clock_->advance(100ms);
  sim->settle();
  EXPECT_EQ(changes, (std::vector<ValueChange>{{7, true, 2}}));
}

TEST_F(SimAutomation, KeptElementsAndHandlersFailOnceTheDesktopIsGone) {
  auto sim = load();
  auto automation = open(*sim);
  auto save = at(*automation, kSave);
  auto id = *automation->add_focus_changed_handler([](Element) {});
  auto watch = *sim->watch_value_changes([](const ValueChange&) {});
  ASSERT_TRUE(sim->focus("save").ok());
  sim.reset();

  EXPECT_FALSE(automation->read(save, Property::name, Form::current).ok());
  EXPECT_FALSE(automation->root().ok());
  EXPECT_FALSE(automation->remove_handler(id).ok());
  watch.reset();
  automation.reset();
}

}  // namespace sim_automation_test
