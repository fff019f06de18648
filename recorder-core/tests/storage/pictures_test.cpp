#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "library_fixture.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/pictures.hpp"

namespace storage_test {
namespace storage_pictures_test {

using namespace recorder::storage;
using platform::shell::SchemeResponse;

class PicturesTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    forget_library_pictures();
    put_guide(library(), kId, masked_manifest({1, 2}), 1'800'000'000'000);
  }
  void TearDown() override {
    forget_library_pictures();
    StorageTest::TearDown();
  }
  fs::path library() const { return root() / "library.noindex"; }
  std::string cover() {
    auto lists = list_folder_guides({library()});
    EXPECT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].size(), 1u);
    return lists[0][0].cover.value_or("");
  }
};

void expect_picture(const SchemeResponse& answer, const std::string& bytes) {
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.mime_type, "image/webp");
  EXPECT_EQ(answer.headers, (std::vector<std::pair<std::string, std::string>>{{"Cache-Control", "no-store"}}));
  EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), bytes);
}

void expect_not_found(const SchemeResponse& answer) {
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.mime_type, "");
  EXPECT_TRUE(answer.headers.empty());
  EXPECT_TRUE(answer.body.empty());
}

TEST_F(PicturesTest, ACoverIsServedUntilThePicturesAreForgotten) {
  expect_not_found(serve_library_picture_at("http://qmlib.localhost/" + id_of('a')));
  const std::string address = cover();
  ASSERT_TRUE(address.starts_with("http://qmlib.localhost/"));
  const std::string id = address.substr(23);
  EXPECT_TRUE(is_id(id));
  expect_picture(serve_library_picture_at(address), "webp step-000001.webp");
  expect_picture(serve_library_picture_at(address + "?v=2"), "webp step-000001.webp");
  expect_picture(serve_library_picture_at("qmlib://localhost/" + id), "webp step-000001.webp");
  // The id is taken as it is: a percent-encoded or slashed form is another id.
  expect_not_found(serve_library_picture_at("http://qmlib.localhost/%" + id.substr(1)));
  expect_not_found(serve_library_picture_at("http://qmlib.localhost/" + id + "/"));
  expect_not_found(serve_library_picture_at("http://qmlib.localhost/"));

  forget_library_pictures();
  expect_not_found(serve_library_picture_at(address));
}

TEST_F(PicturesTest, AListedIdWinsOverAPresentedOneAndIconsComeFromMemory) {
  const std::string id = cover().substr(23);
  PictureTable presented;
  presented[id] = PictureSource{library(), kId, "step-000002.webp"};
  const std::string shown = register_guide_picture(presented, library(), kId, "step-000002.webp");
  replace_presented_pictures(presented, IconTable{{id_of('c'), "icon bytes"}});
  expect_picture(serve_library_picture_at("http://qmlib.localhost/" + id), "webp step-000001.webp");
  expect_picture(serve_library_picture_at(shown), "webp step-000002.webp");

  fs::remove_all(library());
  expect_picture(serve_library_picture_at("http://qmlib.localhost/" + id_of('c')), "icon bytes");
  expect_not_found(serve_library_picture_at(shown));
}

TEST_F(PicturesTest, ClosingTheViewerKeepsTheCoversOfTheLastListing) {
  const std::string address = cover();
  PictureTable presented;
  const std::string shown = register_guide_picture(presented, library(), kId, "step-000002.webp");
  replace_presented_pictures(presented, IconTable{{id_of('c'), "icon"}});
  forget_presented_pictures();
  expect_not_found(serve_library_picture_at(shown));
  expect_not_found(serve_library_picture_at("http://qmlib.localhost/" + id_of('c')));
  expect_picture(serve_library_picture_at(address), "webp step-000001.webp");
}

TEST_F(PicturesTest, APictureWhoseFileWentAnswersNotFound) {
  const std::string address = cover();
  fs::remove(library() / kId / "step-000001.webp");
  expect_not_found(serve_library_picture_at(address));
}

TEST_F(PicturesTest, ACoverAskedAtTheListsSizeComesSmall) {
  // A full screen as the cover's frame.
  std::vector<std::uint8_t> rgba(std::size_t{1920} * 1080 * 4, 120);
  const std::string screen = *recorder::tables::encode_webp_at(rgba, 1920, 1080, 80);
  std::ofstream(library() / kId / "step-000001.webp", std::ios::binary | std::ios::trunc) << screen;
  const std::string address = cover();
  auto width_of = [](const SchemeResponse& answer) {
    int width = 0, height = 0;
    EXPECT_EQ(answer.status, 200);
    WebPGetInfo(answer.body.data(), answer.body.size(), &width, &height);
    return std::pair{width, height};
  };
  EXPECT_EQ(width_of(serve_library_picture_at(address + "?size=list")), (std::pair{192, 108}));
  EXPECT_EQ(width_of(serve_library_picture_at(address + "?v=2&size=list")), (std::pair{192, 108}));
  expect_picture(serve_library_picture_at(address), screen);
  expect_picture(serve_library_picture_at(address + "?size=listed"), screen);
}

// Off the asking thread: the web view asks on the window's thread.
TEST_F(PicturesTest, TheResponderAnswersTheSchemeRequestOnAnotherThread) {
  const std::string address = cover();
  auto request = platform::shell::parse_scheme_address(address);
  ASSERT_TRUE(request);
  request->method = "POST";
  std::promise<std::pair<SchemeResponse, std::thread::id>> answered;
  library_picture_responder()(*request, platform::shell::SchemeResponder([&](SchemeResponse response) {
    answered.set_value({std::move(response), std::this_thread::get_id()});
  }));
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [response, thread] = future.get();
  expect_picture(response, "webp step-000001.webp");
  EXPECT_NE(thread, std::this_thread::get_id());
}

// A screen of covers asked for at once is served two at a time, so that
// the pool and the cores stay free for the listing and the search; every
// request is still answered.
TEST_F(PicturesTest, TheResponderServesTwoPicturesAtATimeAndAnswersEveryOne) {
  const std::string address = cover();
  auto request = platform::shell::parse_scheme_address(address);
  ASSERT_TRUE(request);
  std::atomic<int> reading{0};
  std::atomic<int> most{0};
  files->on_call = [&](const platform::system::FaultFiles::Call& call) {
    if (call.call != platform::system::FileCall::read || !call.path.ends_with(".webp")) return;
    const int now = ++reading;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    --reading;
  };
  constexpr int kAsked = 8;
  std::vector<std::promise<SchemeResponse>> answers(kAsked);
  for (auto& answer : answers)
    library_picture_responder()(*request, platform::shell::SchemeResponder([&answer](SchemeResponse response) {
      answer.set_value(std::move(response));
    }));
  for (auto& answer : answers) {
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    expect_picture(future.get(), "webp step-000001.webp");
  }
  files->on_call = nullptr;
  EXPECT_GE(most.load(), 1);
  EXPECT_LE(most.load(), 2);
}

// Made small once and kept beside the records; made again when its frame
// changes, and not kept without a record folder.
TEST_F(PicturesTest, AListSizeCoverIsKeptUntilItsFrameChanges) {
  const fs::path records = root() / "records";
  keep_listing_records_in(records);
  auto screen = [](std::uint8_t grey) {
    std::vector<std::uint8_t> rgba(std::size_t{960} * 540 * 4, grey);
    return *recorder::tables::encode_webp_at(rgba, 960, 540, 80);
  };
  auto grey_of = [](const SchemeResponse& answer) {
    int width = 0, height = 0;
    std::uint8_t* rgba = WebPDecodeRGBA(answer.body.data(), answer.body.size(), &width, &height);
    const int grey = rgba ? rgba[0] : -1;
    WebPFree(rgba);
    EXPECT_EQ(width, 192);
    return grey;
  };
  const fs::path frame = library() / kId / "step-000001.webp";
  std::ofstream(frame, std::ios::binary | std::ios::trunc) << screen(200);
  const std::string small = cover() + "?size=list";
  EXPECT_NEAR(grey_of(serve_library_picture_at(small)), 200, 3);
  std::vector<fs::path> kept;
  for (const auto& file : fs::directory_iterator(records / "covers")) kept.push_back(file.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The kept file is what is served while the frame stays the same file.
  std::string bytes;
  {
    std::ifstream in(kept[0], std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string line = bytes.substr(0, bytes.find('\n') + 1);
  std::vector<std::uint8_t> dark(std::size_t{192} * 108 * 4, 20);
  std::ofstream(kept[0], std::ios::binary | std::ios::trunc) << line << *recorder::tables::encode_webp_at(dark, 192, 108, 80);
  EXPECT_NEAR(grey_of(serve_library_picture_at(small)), 20, 3);
  // A frame written anew is made small again.
  std::ofstream(frame, std::ios::binary | std::ios::trunc) << screen(90) << "more";
  EXPECT_NEAR(grey_of(serve_library_picture_at(small)), 90, 3);
  EXPECT_NEAR(grey_of(serve_library_picture_at(small)), 90, 3);

  keep_listing_records_in(std::nullopt);
  fs::remove_all(records);
  EXPECT_NEAR(grey_of(serve_library_picture_at(small)), 90, 3);
  EXPECT_FALSE(fs::exists(records));
}

// A guide's kept small cover goes with the guide: at once when the program
// deletes it, and with the next record written when its folder went
// otherwise; the covers of the guides still there stay.
TEST_F(PicturesTest, AKeptSmallCoverGoesWithItsGuide) {
  const fs::path records = root() / "records";
  keep_listing_records_in(records);
  set_folder_settling_time(std::chrono::milliseconds(20));
  const std::string third = id_of('c');
  put_guide(library(), kOtherId, masked_manifest({1}), 1'700'000'000'000);
  put_guide(library(), third, masked_manifest({1}), 1'600'000'000'000);
  std::vector<std::uint8_t> rgba(std::size_t{960} * 540 * 4, 128);
  const std::string screen = *recorder::tables::encode_webp_at(rgba, 960, 540, 80);
  for (const auto& id : {kId, kOtherId, third})
    std::ofstream(library() / id / "step-000001.webp", std::ios::binary | std::ios::trunc) << screen;
  auto kept = [&] {
    std::vector<std::string> ids;
    for (const auto& file : fs::directory_iterator(records / "covers")) {
      const std::string name = file.path().filename().string();
      ids.push_back(name.substr(name.find('-') + 1, 32));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto lists = list_folder_guides({library()});
  ASSERT_EQ(lists.at(0).size(), 3u);
  for (const auto& guide : lists[0]) EXPECT_EQ(serve_library_picture_at(*guide.cover + "?size=list").status, 200);
  wait_for_listing_records();
  ASSERT_EQ(kept(), (std::vector<std::string>{kId, third, kOtherId}));

  ASSERT_TRUE(delete_guide_folder(library(), kOtherId));
  EXPECT_EQ(kept(), (std::vector<std::string>{kId, third}));
  fs::remove_all(library() / third);
  EXPECT_EQ(list_folder_guides({library()}).at(0).size(), 1u);
  wait_for_listing_records();
  EXPECT_EQ(kept(), (std::vector<std::string>{kId}));

  set_folder_settling_time(std::chrono::seconds(3));
  keep_listing_records_in(std::nullopt);
}

TEST_F(PicturesTest, AStepLinkIsTheFirstTextStepOfThatSeq) {
  auto m = masked_manifest({1, 2, 9});
  auto text = [](std::uint64_t seq, std::optional<std::string> url) {
    recorder::records::TextStep step;
    step.seq = seq;
    step.title = "Read on";
    if (url) step.link = recorder::records::Link{"More", *url};
    return step;
  };
  m.steps[0].after = {text(3, "https://example.com/help"), text(4, "ftp://example.com/file"), text(5, std::nullopt)};
  m.steps[1].after = {text(6, "mailto:help@example.com"), text(8, "https://example.com/later")};
  m.steps[2].redacted = false;
  m.steps[2].after = {text(7, "https://example.com/unmasked")};
  put_guide(library(), kOtherId, m, 1'800'000'000'000);

  struct Case {
    std::uint64_t seq;
    std::optional<std::string> target;
  };
  const Case cases[] = {{3, "https://example.com/help"},
                        {4, std::nullopt},
                        {5, std::nullopt},
                        {6, "mailto:help@example.com"},
                        {8, "https://example.com/later"},
                        {7, std::nullopt},
                        {1, std::nullopt},
                        {99, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(resolve_step_link_target(library(), kOtherId, c.seq), c.target) << c.seq;
  EXPECT_EQ(resolve_step_link_target(library(), "not an id", 3), std::nullopt);
}

}  // namespace storage_pictures_test
}  // namespace storage_test
