// Step frames behind the `qmframe` scheme: the id check, the kept frames
// first, the session's frame files after, and nothing ever consumed.

#include "recorder/capture/thumbnail/step_frames.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "recorder/program/session_service.hpp"
#include "recorder/program/steps_service.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "testkit/testkit.hpp"

namespace recorder::capture::thumbnail {
namespace step_frames_test {

using platform::shell::SchemeRequest;

constexpr char kKept[] = "0123456789abcdef0123456789ABCDEF";
constexpr char kFiled[] = "ffffffffffffffffffffffffffffffff";

class FakeSources final : public StepFrameSources {
 public:
  std::optional<std::string> kept_frame(std::string_view id) const override {
    ++kept_asks;
    auto it = kept.find(std::string(id));
    return it == kept.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::filesystem::path> frame_file_of_address(std::string_view id) const override {
    ++session_asks;
    auto it = files.find("http://qmframe.localhost/" + std::string(id));
    return it == files.end() ? std::nullopt : std::optional(it->second);
  }
  std::map<std::string, std::string> kept;
  std::map<std::string, std::filesystem::path> files;
  mutable int kept_asks = 0;
  mutable int session_asks = 0;
};

SchemeRequest request(std::string path) {
  SchemeRequest r;
  r.scheme = "qmframe";
  r.path = std::move(path);
  return r;
}

std::string body_of(const platform::shell::SchemeResponse& response) {
  return {response.body.begin(), response.body.end()};
}

TEST(StepFrames, AnIdThatIsNotThirtyTwoHexDigitsIsRefused) {
  FakeSources sources;
  const std::string id = kKept;
  for (const std::string& bad : {id.substr(1), id + "0", "g" + id.substr(1), std::string()}) {
    auto answer = serve_step_frame(request("/" + bad), sources);
    EXPECT_EQ(answer.status, 400) << bad;
    EXPECT_TRUE(answer.body.empty());
    EXPECT_TRUE(answer.headers.empty());
  }
  EXPECT_EQ(sources.kept_asks + sources.session_asks, 0);
  EXPECT_TRUE(is_frame_id(kKept));
}

TEST(StepFrames, KeptFramesComeFirstThenTheSessionsFilesAndNothingIsConsumed) {
  testkit::TempFolder folder;
  FakeSources sources;
  sources.kept[kKept] = "kept bytes";
  const auto file = folder.path() / "step-000001.webp";
  std::ofstream(file, std::ios::binary) << "file bytes";
  sources.files[std::string("http://qmframe.localhost/") + kFiled] = file;

  for (int i = 0; i < 2; ++i) {
    auto kept = serve_step_frame(request(std::string("/") + kKept), sources);
    EXPECT_EQ(kept.status, 200);
    EXPECT_EQ(kept.mime_type, "image/webp");
    EXPECT_EQ(kept.headers, (std::vector<std::pair<std::string, std::string>>{{"cache-control", "no-store"}}));
    EXPECT_EQ(body_of(kept), "kept bytes");
  }
  EXPECT_EQ(sources.session_asks, 0) << "a kept frame needs no session";

  auto filed = serve_step_frame(request(std::string("//") + kFiled), sources);
  EXPECT_EQ(filed.status, 200);
  EXPECT_EQ(body_of(filed), "file bytes");

  // Letter case matters once the id passed the check.
  std::string lower = kKept;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(serve_step_frame(request("/" + lower), sources).status, 404);

  std::filesystem::remove(file);
  auto deleted = serve_step_frame(request(std::string("/") + kFiled), sources);
  EXPECT_EQ(deleted.status, 404);
  EXPECT_TRUE(deleted.body.empty());
}

// WebP bytes of a picture of that size, one colour.
std::string webp_of(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4, 200);
  auto bytes = tables::encode_webp_at(rgba, width, height, 90);
  return bytes ? *bytes : std::string();
}

std::pair<int, int> size_of(const platform::shell::SchemeResponse& response) {
  int width = 0, height = 0;
  if (!WebPGetInfo(response.body.data(), response.body.size(), &width, &height)) return {0, 0};
  return {width, height};
}

TEST(StepFrames, TheListsSizeIsAFrameMadeSmallAndNothingElseChanges) {
  testkit::TempFolder folder;
  FakeSources sources;
  sources.kept[kKept] = webp_of(1920, 1080);
  const auto file = folder.path() / "step-000001.webp";
  std::ofstream(file, std::ios::binary) << webp_of(1280, 800);
  sources.files[std::string("http://qmframe.localhost/") + kFiled] = file;
  auto asked = [&](const char* id, std::string query) {
    SchemeRequest r = request(std::string("/") + id);
    r.query = std::move(query);
    return serve_step_frame(r, sources);
  };

  EXPECT_EQ(size_of(asked(kKept, "size=list")), (std::pair{192, 108}));
  EXPECT_EQ(size_of(asked(kKept, "v=2&size=list")), (std::pair{192, 108}));
  EXPECT_EQ(size_of(asked(kFiled, "size=list")), (std::pair{192, 120})) << "a frame file too";
  EXPECT_EQ(asked(kKept, "size=list").mime_type, "image/webp");
  EXPECT_EQ(size_of(asked(kKept, "")), (std::pair{1920, 1080})) << "without the query, the frame";
  EXPECT_EQ(size_of(asked(kKept, "size=listed")), (std::pair{1920, 1080}));

  // No smaller picture to make: the frame's own bytes.
  sources.kept[kKept] = webp_of(100, 60);
  EXPECT_EQ(body_of(asked(kKept, "size=list")), sources.kept[kKept]);
  sources.kept[kKept] = "not a picture";
  EXPECT_EQ(body_of(asked(kKept, "size=list")), "not a picture");
}

struct Owners {
  class Steps final : public steps::Service {
   public:
    std::optional<std::string> kept_frame(std::string_view id) override {
      return id == kKept ? std::optional<std::string>("kept") : std::nullopt;
    }
  };
  Steps steps;
  session::Service session;  // no body yet
};

TEST(StepFrames, TheShellServesThroughTheOwnersAndAnOwnerWithoutABodyFindsNothing) {
  Owners owners;
  testkit::LoopThread loop;
  loop.shell().register_scheme("qmframe", step_frame_scheme_handler(owner_step_frame_sources(&owners.steps, &owners.session)));
  auto hit = loop.shell().fetch("main", std::string("http://qmframe.localhost/") + kKept);
  EXPECT_EQ(hit.get().status, 200);
  EXPECT_EQ(loop.shell().fetch("main", std::string("http://qmframe.localhost/") + kFiled).get().status, 404);
  EXPECT_EQ(loop.shell().fetch("main", "http://qmframe.localhost/").get().status, 400);

  auto none = owner_step_frame_sources(nullptr, nullptr);
  EXPECT_FALSE(none->kept_frame(kKept));
  EXPECT_FALSE(none->frame_file_of_address(kKept));
}

}  // namespace step_frames_test
}  // namespace recorder::capture::thumbnail
