// The X11 desktop's accessibility over AT-SPI 2, against the fixture app.
// Run by `e2e/run --accessibility`: GTK's bridge is on, so the fixture and
// this process's own window both publish their controls. The tests share
// one fixture (an app takes up to a second to register) and run in order.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "x_client.hpp"

using platform::desktop::Automation;
using platform::desktop::Element;
using platform::desktop::ExpandState;
using platform::desktop::Form;
using platform::desktop::Point;
using platform::desktop::Property;
using platform::desktop::Rect;
using platform::desktop::ToggleState;
using platform::desktop::ValueChange;
using platform::desktop::WindowId;
using Clock = std::chrono::steady_clock;

namespace atspi_test {

using namespace e2e::desktop;

constexpr std::int32_t kButton = 50000, kCheckBox = 50002, kEdit = 50004, kMenuItem = 50011, kTabItem = 50019,
                       kText = 50020, kToolBar = 50021, kWindow = 50032;

// The suite's own calls wait this long for the fixture: on a busy machine an
// app can take longer than the default quarter second to answer, and only
// the stalled-app test is about that time-out.
constexpr platform::desktop::Timeouts kPatient{10s, 10s};

Point centre(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

bool near(const Rect& a, const Rect& b, int slack) {
  return std::abs(a.x - b.x) <= slack && std::abs(a.y - b.y) <= slack && std::abs(a.width - b.width) <= slack &&
         std::abs(a.height - b.height) <= slack;
}

// Lets this process's own GTK windows handle what came in.
void pump(std::chrono::milliseconds span) {
  const auto until = Clock::now() + span;
  while (Clock::now() < until) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(5ms);
  }
}

class Atspi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = Fixture::start().release();
    ASSERT_NE(fixture_, nullptr);
    main_ = fixture_->window("main");
    ASSERT_NE(main_, 0u);
    // The first opening may start the accessibility bus: later ones use it.
    ASSERT_TRUE(eventually(
        [] {
          auto opened = x11().open_automation(kPatient);
          if (opened) automation_ = new std::shared_ptr<Automation>(*opened);
          return opened.ok();
        },
        30s));
    // Registration takes up to a second: wait for the fixture's app.
    ASSERT_TRUE(eventually(
        [] {
          auto root = a().root();
          if (!root) return false;
          for (auto app = a().first_child(*root); app && *app; app = a().next_sibling(**app)) {
            auto pid = a().read(**app, Property::process_id, Form::current);
            if (pid && std::get<std::int32_t>(*pid) == fixture_->pid()) return true;
          }
          return false;
        },
        10s));
  }
  static void TearDownTestSuite() {
    delete automation_;
    automation_ = nullptr;
    delete fixture_;
    fixture_ = nullptr;
  }

  static Automation& a() { return **automation_; }

  static Element at(Point p) {
    auto found = a().element_from_point(p);
    if (!found) {
      ADD_FAILURE() << "the lookup at " << p.x << ", " << p.y << " failed: " << found.error().message;
      return {};
    }
    if (!*found) {
      ADD_FAILURE() << "no element at " << p.x << ", " << p.y;
      return {};
    }
    return **found;
  }
  static Element control(const std::string& id) {
    auto where = fixture_->where(id);
    if (!where) {
      ADD_FAILURE() << id << " is nowhere";
      return {};
    }
    return at(centre(*where));
  }

  template <class T>
  static T read_as(const Element& e, Property property, Form form) {
    auto value = a().read(e, property, form);
    if (!value) {
      ADD_FAILURE() << value.error().message;
      return T{};
    }
    return std::get<T>(*value);
  }
  template <class T>
  static T current(const Element& e, Property property) {
    return read_as<T>(e, property, Form::current);
  }
  template <class T>
  static T cached(const Element& e, Property property) {
    return read_as<T>(e, property, Form::cached);
  }
  static std::string name_of(const Element& e) { return current<std::string>(e, Property::name); }
  static bool same(const Element& x, const Element& y) {
    auto equal = a().compare(x, y);
    return equal && *equal;
  }
  static void click(const std::string& id) {
    auto where = fixture_->where(id);
    ASSERT_TRUE(where) << id;
    e2e::XClient client;
    auto p = centre(*where);
    client.click(p.x, p.y);
    client.sync();
  }

  static Fixture* fixture_;
  static WindowId main_;
  static std::shared_ptr<Automation>* automation_;
};

Fixture* Atspi::fixture_ = nullptr;
WindowId Atspi::main_ = 0;
std::shared_ptr<Automation>* Atspi::automation_ = nullptr;

TEST_F(Atspi, APointGivesTheControlUnderIt) {
  auto save_area = fixture_->where("tool-save");
  ASSERT_TRUE(save_area);
  auto save = at(centre(*save_area));
  EXPECT_EQ(current<std::int32_t>(save, Property::control_type), kButton);
  EXPECT_EQ(name_of(save), "Save File");
  EXPECT_EQ(current<std::string>(save, Property::automation_id), "tool-save");
  EXPECT_TRUE(near(current<Rect>(save, Property::bounds), *save_area, 1))
      << current<Rect>(save, Property::bounds).x << " " << save_area->x;
  EXPECT_EQ(current<std::int32_t>(save, Property::process_id), fixture_->pid());
  EXPECT_FALSE(current<bool>(save, Property::value_pattern_available));
  EXPECT_FALSE(a().read(save, Property::toggle_state, Form::current).ok());

  auto entry = control("name-entry");
  EXPECT_EQ(current<std::int32_t>(entry, Property::control_type), kEdit);
  EXPECT_TRUE(current<bool>(entry, Property::value_pattern_available));
  EXPECT_FALSE(current<bool>(entry, Property::value_read_only));
  EXPECT_FALSE(current<bool>(entry, Property::is_password));
  auto label = current<Element>(entry, Property::labelled_by);
  ASSERT_FALSE(label.empty());
  EXPECT_EQ(name_of(label), "Name");
  EXPECT_EQ(current<std::int32_t>(label, Property::control_type), kText);
  EXPECT_TRUE(current<Element>(label, Property::labelled_by).empty());

  auto password = control("password-entry");
  EXPECT_EQ(current<std::int32_t>(password, Property::control_type), kEdit);
  EXPECT_TRUE(current<bool>(password, Property::is_password));

  auto tab = control("tab-form");
  EXPECT_EQ(current<std::int32_t>(tab, Property::control_type), kTabItem);
  EXPECT_EQ(name_of(tab), "Form");
}

TEST_F(Atspi, ACheckBoxAndAMenuFollowClicks) {
  auto check = control("remember-check");
  EXPECT_EQ(current<std::int32_t>(check, Property::control_type), kCheckBox);
  EXPECT_EQ(current<ToggleState>(check, Property::toggle_state), ToggleState::off);
  click("remember-check");
  EXPECT_TRUE(eventually([&] { return current<ToggleState>(check, Property::toggle_state) == ToggleState::on; }));
  click("remember-check");
  EXPECT_TRUE(eventually([&] { return current<ToggleState>(check, Property::toggle_state) == ToggleState::off; }));

  auto file = control("menu-file");
  EXPECT_EQ(current<std::int32_t>(file, Property::control_type), kMenuItem);
  EXPECT_EQ(name_of(file), "File");
  EXPECT_TRUE(current<bool>(file, Property::expand_collapse_available));
  EXPECT_EQ(current<ExpandState>(file, Property::expand_collapse_state), ExpandState::collapsed);
  // Closed, its items are not in the control view.
  EXPECT_EQ(*a().first_child(file), std::nullopt);

  click("menu-file");
  EXPECT_TRUE(eventually(
      [&] { return current<ExpandState>(file, Property::expand_collapse_state) == ExpandState::expanded; }));
  // A point in the popup menu: the item, not what the popup lies over.
  std::optional<Rect> open;
  ASSERT_TRUE(eventually([&] { return (open = fixture_->where("menu-open")) && open->width > 1; }));
  auto item = at(centre(*open));
  EXPECT_EQ(current<std::int32_t>(item, Property::control_type), kMenuItem);
  EXPECT_EQ(name_of(item), "Open");
  auto first = a().first_child(file);
  ASSERT_TRUE(first && *first);
  EXPECT_TRUE(same(**first, item));

  e2e::XClient client;
  client.key("Escape", true);
  client.key("Escape", false);
  client.sync();
  EXPECT_TRUE(eventually(
      [&] { return current<ExpandState>(file, Property::expand_collapse_state) == ExpandState::collapsed; }));
}

TEST_F(Atspi, TheProgramsOwnWindowIsNeverAsked) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 900, 500);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  gtk_container_add(GTK_CONTAINER(window), gtk_entry_new());
  const WindowId own_id = show_and_name(window);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  // This thread runs the window's main loop and does not now: a call into
  // its bridge could not be answered and would wait out the whole time-out.
  auto start = Clock::now();
  auto found = a().element_from_point({x + 50, y + 50});
  EXPECT_LT(Clock::now() - start, kPatient.transaction / 4);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, std::nullopt);
  auto own = a().element_from_window(own_id, false);
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, std::nullopt);
  gtk_widget_destroy(window);
  pump(50ms);
}

TEST_F(Atspi, AWindowGivesItsFrameAndACachedReadKeepsTheSnapshot) {
  auto frame = a().element_from_window(main_, true);
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ(cached<std::string>(**frame, Property::name), "Fixture");
  EXPECT_EQ(cached<std::int32_t>(**frame, Property::control_type), kWindow);
  EXPECT_EQ(current<WindowId>(**frame, Property::native_window), main_);
  EXPECT_FALSE(current<bool>(**frame, Property::is_dialog));
  EXPECT_FALSE(a().read(**frame, Property::native_window, Form::cached).ok());
  EXPECT_FALSE(a().element_from_window(0x7fffff, false).ok());  // no such window

  auto label = control("ready-text");
  auto holder = a().parent(label);
  ASSERT_TRUE(holder && *holder);
  auto kids = a().children_cached(**holder);
  ASSERT_TRUE(kids);
  ASSERT_EQ(kids->size(), 1u);
  auto snapshot = kids->front();
  EXPECT_TRUE(same(snapshot, label));
  ASSERT_TRUE(fixture_->command("rename ready-text Renamed"));
  EXPECT_EQ(cached<std::string>(snapshot, Property::name), "Fixture ready");
  EXPECT_EQ(name_of(snapshot), "Renamed");
  EXPECT_FALSE(a().read(label, Property::name, Form::cached).ok());  // fetched live
  ASSERT_TRUE(fixture_->command("rename ready-text Fixture ready"));
}

TEST_F(Atspi, WalksKeepTheToolbarsOrderAndIdentityHolds) {
  auto save = control("tool-save");
  auto item = a().parent(save);
  ASSERT_TRUE(item && *item);
  auto toolbar = a().parent(**item);
  ASSERT_TRUE(toolbar && *toolbar);
  EXPECT_EQ(current<std::int32_t>(**toolbar, Property::control_type), kToolBar);
  std::vector<std::string> names;
  auto child = a().first_child(**toolbar);
  ASSERT_TRUE(child);
  for (; child && *child; child = a().next_sibling(**child)) {
    auto button = a().first_child(**child);
    ASSERT_TRUE(button && *button);
    names.push_back(name_of(**button));
  }
  ASSERT_TRUE(child) << child.error().message;  // the end is none, not a failure
  EXPECT_EQ(names, (std::vector<std::string>{"Save File", "Print"}));

  auto frame = **a().element_from_window(main_, false);
  auto app = a().parent(frame);
  ASSERT_TRUE(app && *app);
  EXPECT_EQ(current<std::int32_t>(**app, Property::process_id), fixture_->pid());
  auto top = a().parent(**app);
  ASSERT_TRUE(top && *top);
  EXPECT_TRUE(same(**top, *a().root()));
  EXPECT_EQ(*a().parent(*a().root()), std::nullopt);

  auto fields = a().password_descendants(frame, 10);
  ASSERT_TRUE(fields) << fields.error().message;
  ASSERT_EQ(fields->size(), 1u);
  auto password = control("password-entry");
  EXPECT_TRUE(same(fields->front(), password));
  EXPECT_EQ(current<std::vector<std::int32_t>>(fields->front(), Property::runtime_id),
            current<std::vector<std::int32_t>>(password, Property::runtime_id));
  auto entry = control("name-entry");
  EXPECT_FALSE(same(entry, password));
  EXPECT_NE(current<std::vector<std::int32_t>>(entry, Property::runtime_id),
            current<std::vector<std::int32_t>>(password, Property::runtime_id));
  EXPECT_TRUE(a().password_descendants(frame, 0)->empty());
  auto everywhere = a().password_descendants(*a().root(), 10);
  ASSERT_TRUE(everywhere);
  EXPECT_EQ(everywhere->size(), 1u);
}

TEST_F(Atspi, FocusAndTypingReachTheirHandlersAndTheValueWatch) {
  auto entry = control("name-entry");
  auto password = control("password-entry");
  std::mutex mutex;
  std::vector<std::vector<std::int32_t>> focused;
  int entry_texts = 0, password_texts = 0;
  std::vector<ValueChange> changes;
  auto focus_id = a().add_focus_changed_handler([&](Element e) {
    // A handler may call the automation again.
    auto id = a().read(e, Property::runtime_id, Form::current);
    std::lock_guard lock(mutex);
    if (id) focused.push_back(std::get<std::vector<std::int32_t>>(*id));
  });
  ASSERT_TRUE(focus_id) << focus_id.error().message;
  auto text_id = a().add_text_changed_handler(entry, [&](Element) {
    std::lock_guard lock(mutex);
    ++entry_texts;
  });
  ASSERT_TRUE(text_id);
  ASSERT_TRUE(a().add_text_changed_handler(password, [&](Element) {
                 std::lock_guard lock(mutex);
                 ++password_texts;
               }).ok());
  auto watch = x11().watch_value_changes([&](const ValueChange& c) {
    std::lock_guard lock(mutex);
    changes.push_back(c);
  });
  ASSERT_TRUE(watch) << watch.error().message;
  // The apps hear of new listeners from the registry.
  std::this_thread::sleep_for(500ms);

  const auto entry_id = current<std::vector<std::int32_t>>(entry, Property::runtime_id);
  click("name-entry");
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return !focused.empty() && focused.back() == entry_id;
  }));
  e2e::XClient client;
  client.type_text("ab");
  client.sync();
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return entry_texts >= 2 && changes.size() >= 2;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(password_texts, 0);
    EXPECT_EQ(changes.front(), (ValueChange{main_, true, 0}));
  }
  ASSERT_TRUE(a().remove_handler(*text_id).ok());
  EXPECT_FALSE(a().remove_handler(*text_id).ok());
  int before = 0;
  {
    std::lock_guard lock(mutex);
    before = entry_texts;
  }
  client.type_text("c");
  client.sync();
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return changes.size() >= 3;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(entry_texts, before);
  }

  // Typing into this process's own entry reaches no value watch.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 900, 500);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 60);
  GtkWidget* own_entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), own_entry);
  show_and_name(window);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  std::size_t seen = 0;
  {
    std::lock_guard lock(mutex);
    seen = changes.size();
  }
  client.click(x + 20, y + 20);
  client.sync();
  pump(200ms);
  client.type_text("own");
  client.sync();
  pump(800ms);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(own_entry)), "own");
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(changes.size(), seen);
  }
  gtk_widget_destroy(window);
  pump(50ms);
  watch->reset();
  a().remove_all_handlers();
  ASSERT_TRUE(fixture_->command("rename name-entry"));
}

TEST_F(Atspi, AStalledAppFailsInTimeAndLookupsFromManyThreadsAgree) {
  auto save = control("tool-save");
  // With the default quarter-second time-out, against an app that stops
  // answering for far longer.
  auto opened = x11().open_automation({});
  ASSERT_TRUE(opened) << opened.error().message;
  auto hasty = *opened;
  ASSERT_TRUE(fixture_->send("stall 4000"));
  ASSERT_TRUE(fixture_->wait_line("stalling"));
  auto start = Clock::now();
  EXPECT_FALSE(hasty->read(save, Property::name, Form::current).ok());
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_FALSE(fixture_->wait_line("done stall", 0ms)) << "the read gave up only once the app answered";
  ASSERT_TRUE(fixture_->wait_line("done stall 4000"));
  EXPECT_EQ(name_of(save), "Save File");

  std::vector<Point> points;
  for (const char* id : {"tool-save", "name-entry", "password-entry", "remember-check"}) {
    auto where = fixture_->where(id);
    ASSERT_TRUE(where);
    points.push_back(centre(*where));
  }
  std::vector<std::vector<std::int32_t>> alone;
  for (auto p : points) alone.push_back(current<std::vector<std::int32_t>>(at(p), Property::runtime_id));
  std::vector<std::future<std::vector<std::vector<std::int32_t>>>> together;
  for (int t = 0; t < 4; ++t) {
    together.push_back(std::async(std::launch::async, [&] {
      std::vector<std::vector<std::int32_t>> ids;
      for (auto p : points) {
        auto found = a().element_from_point(p);
        if (!found || !*found) return ids;
        auto id = a().read(**found, Property::runtime_id, Form::current);
        if (!id) return ids;
        ids.push_back(std::get<std::vector<std::int32_t>>(*id));
      }
      return ids;
    }));
  }
  for (auto& ids : together) EXPECT_EQ(ids.get(), alone);

  click("dialog-later");
  auto dialog = fixture_->next_window("dialog");
  ASSERT_NE(dialog, 0u);
  std::optional<Element> frame;
  ASSERT_TRUE(eventually([&] {
    auto found = a().element_from_window(dialog, false);
    return found && *found && (frame = **found);
  }));
  EXPECT_TRUE(current<bool>(*frame, Property::is_dialog));
  EXPECT_EQ(name_of(*frame), "Fixture dialog");
  EXPECT_EQ(current<WindowId>(*frame, Property::native_window), dialog);
  click("dialog-ok");
  ASSERT_TRUE(fixture_->wait_line("closed dialog"));
}

// Run by its own ctest entry with AT_SPI_BUS_ADDRESS naming no socket.
TEST(AtspiNoBus, OpeningFailsWithinTheConnectionTimeout) {
  const char* address = std::getenv("AT_SPI_BUS_ADDRESS");
  if (!address || std::string(address).find("nowhere") == std::string::npos) {
    GTEST_SKIP() << "needs AT_SPI_BUS_ADDRESS naming no socket";
  }
  auto desktop = platform::desktop::x11::make_x11_desktop();
  auto start = Clock::now();
  auto opened = desktop->open_automation({250ms, 250ms});
  EXPECT_LT(Clock::now() - start, 450ms);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().message.find("The accessibility bus could not be reached"), std::string::npos)
      << opened.error().message;
  EXPECT_FALSE(desktop->watch_value_changes([](const ValueChange&) {}));
}

}  // namespace atspi_test
