// The chooser's live pictures on the simulated desktop: one message per
// display with its fitted picture and a tile address only beside another
// display, a newer call superseding an older one, a failing grab skipped,
// and window previews bounded to 40 distinct offered windows.

#include "recorder/capture/targets/previews.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../display_grab/frames_fixture.hpp"
#include "json/hash.hpp"

namespace recorder::capture::targets {
namespace targets_previews_test {

using thumbnail::ThumbnailTable;

// The page's end of a channel: what it was sent.
class Heard final : public platform::shell::ChannelSender {
 public:
  bool send(const json::Value& message) override {
    messages.push_back(message);
    return true;
  }
  std::uint32_t id() const override { return 1; }
  std::vector<json::Value> messages;
};

// The picture an address serves, as its WebP size; none once it was taken.
std::optional<std::pair<int, int>> served_size(ThumbnailTable& table, const std::string& url) {
  platform::shell::SchemeRequest request;
  request.scheme = "razezuv";
  request.path = url.substr(url.rfind('/'));
  auto answer = table.serve_thumbnail(request);
  if (answer.status != 200) return std::nullopt;
  int width = 0, height = 0;
  if (!WebPGetInfo(answer.body.data(), answer.body.size(), &width, &height)) return std::pair{-1, -1};
  return std::pair{width, height};
}

constexpr char kTwoDisplays[] = R"({"ownProcess": 100,
  "displays": [{"id": "A", "bounds": [0, 0, 1920, 1080], "paths": [{"monitorPath": "P#1", "friendlyName": "Dell"}]},
               {"id": "B", "bounds": [1920, 0, 1080, 1920], "paths": [{"monitorPath": "Q#1", "friendlyName": "Sam"}]}]})";

constexpr char kOneSmallDisplay[] = R"({"ownProcess": 100,
  "displays": [{"id": "A", "bounds": [0, 0, 200, 100], "paths": [{"monitorPath": "P#1"}]}]})";

class Previews : public capture::testing::FramesTest {
 protected:
  // The call on a thread of its own, the fake clock moved on until it ends:
  // it waits for the program's windows to leave the grabs first.
  void display_previews(Heard& heard) {
    std::atomic<bool> done{false};
    std::thread call([&] {
      send_display_previews(AppHandle{}, table_, heard);
      done = true;
    });
    while (!done) {
      clock_->advance(std::chrono::milliseconds(10));
      std::this_thread::yield();
    }
    call.join();
  }
  ThumbnailTable table_;
};

TEST_F(Previews, EachDisplayIsSentFittedWithATileAddressOnlyBesideAnother) {
  use(kTwoDisplays);
  Heard heard;
  display_previews(heard);
  ASSERT_EQ(heard.messages.size(), 2u);
  const auto& landscape = heard.messages[0];
  const auto& portrait = heard.messages[1];
  EXPECT_EQ(landscape["display"], json::fnv1a_32("P#1"));
  EXPECT_EQ(portrait["display"], json::fnv1a_32("Q#1"));
  ASSERT_TRUE(landscape["tile"].is_string());
  EXPECT_NE(landscape["url"], landscape["tile"]);
  // The card's address does not use up the tile's.
  EXPECT_EQ(served_size(table_, landscape["url"]), (std::pair{256, 144}));
  EXPECT_EQ(served_size(table_, landscape["url"]), std::nullopt);
  EXPECT_EQ(served_size(table_, landscape["tile"]), (std::pair{256, 144}));
  EXPECT_EQ(served_size(table_, portrait["url"]), (std::pair{90, 160}));

  // Alone, a small display keeps its size and has no tile.
  use(kOneSmallDisplay);
  Heard alone;
  display_previews(alone);
  ASSERT_EQ(alone.messages.size(), 1u);
  EXPECT_TRUE(alone.messages[0]["tile"].is_null());
  EXPECT_EQ(served_size(table_, alone.messages[0]["url"]), (std::pair{200, 100}));
}

TEST_F(Previews, ANewerCallTakesTheOlderOnesPicturesAndAFailedGrabIsSkipped) {
  auto& desk = use(kTwoDisplays);
  Heard first;
  display_previews(first);
  ASSERT_EQ(first.messages.size(), 2u);
  desk.fail_display_grab("A", 0x887A0026);
  Heard second;
  display_previews(second);
  ASSERT_EQ(second.messages.size(), 1u);
  EXPECT_EQ(second.messages[0]["display"], json::fnv1a_32("Q#1"));
  EXPECT_EQ(served_size(table_, first.messages[1]["url"]), std::nullopt);
  EXPECT_TRUE(served_size(table_, second.messages[0]["url"]));
}

// 50 listed windows of one app, ids 1 to 50, each 100 × 80.
std::string fifty_windows() {
  std::string windows;
  for (int n = 1; n <= 50; ++n) {
    if (n > 1) windows += ",";
    windows += R"({"id": )" + std::to_string(n) + R"(, "process": 200, "visible": true, "title": "W)" +
               std::to_string(n) + R"(", "bounds": [)" + std::to_string(n * 10) + R"(, 10, 100, 80], "fill": "#ff000080"})";
  }
  return R"({"ownProcess": 100,
    "displays": [{"id": "A", "bounds": [0, 0, 1920, 1080], "paths": [{"monitorPath": "P#1"}]}],
    "processes": [{"pid": 200, "image": "/usr/bin/editor"}], "windows": [)" +
         windows + "]}";
}

TEST_F(Previews, WindowPreviewsTakeAtMost40DistinctOfferedWindows) {
  use(fifty_windows());
  std::vector<std::uint32_t> asked;
  for (std::uint32_t id = 1; id <= 50; ++id) asked.push_back(id);
  Heard heard;
  send_window_previews(asked, table_, heard);
  ASSERT_EQ(heard.messages.size(), 40u);
  std::set<std::uint32_t> ids;
  for (const auto& m : heard.messages) ids.insert(m["id"].get<std::uint32_t>());
  EXPECT_EQ(ids.size(), 40u);
  EXPECT_EQ(*ids.rbegin(), 40u);
  EXPECT_EQ(served_size(table_, heard.messages[0]["url"]), (std::pair{100, 80}));

  // A repeated id counts once; an id not offered, or gone, gets nothing.
  Heard again;
  send_window_previews(std::vector<std::uint32_t>{7, 7, 999, 8}, table_, again);
  std::multiset<std::uint32_t> sent;
  for (const auto& m : again.messages) sent.insert(m["id"].get<std::uint32_t>());
  EXPECT_EQ(sent, (std::multiset<std::uint32_t>{7, 8}));
  // The newer call took the older one's unfetched pictures.
  EXPECT_EQ(served_size(table_, heard.messages[1]["url"]), std::nullopt);
}

}  // namespace targets_previews_test
}  // namespace recorder::capture::targets
