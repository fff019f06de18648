// The thumbnail table behind the `razezuv` scheme: what each kind of entry
// lives for, how a request names its id, and the encoding of thumbnails.

#include "recorder/capture/thumbnail/table.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <string>

#include "testkit/testkit.hpp"

namespace recorder::capture::thumbnail {
namespace table_test {

using platform::shell::SchemeRequest;
using platform::shell::SchemeResponse;

RgbaPicture tile(std::uint32_t width, std::uint32_t height) {
  return {std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0x80), width, height};
}

std::string id_of(const std::string& address) {
  const std::string base = "http://razezuv.localhost/";
  EXPECT_EQ(address.rfind(base, 0), 0u) << address;
  return address.substr(base.size());
}

SchemeRequest request(std::string path, std::string query = {}) {
  SchemeRequest r;
  r.scheme = "razezuv";
  r.path = std::move(path);
  r.query = std::move(query);
  return r;
}

TEST(ThumbnailTable, ARequestNamesItsIdAfterAnyLeadingSlashes) {
  ThumbnailTable table;
  auto icons = table.publish_target_list_icons(std::vector<std::optional<RgbaPicture>>{tile(8, 8)});
  ASSERT_EQ(icons.size(), 1u);
  ASSERT_TRUE(icons[0]);
  const std::string id = id_of(*icons[0]);
  EXPECT_EQ(id.size(), 32u);

  for (const SchemeRequest& hit : {request("/" + id), request("//" + id), request("/" + id, "v=2")}) {
    SchemeResponse answer = table.serve_thumbnail(hit);
    EXPECT_EQ(answer.status, 200) << hit.path;
    EXPECT_EQ(answer.mime_type, "image/webp");
    EXPECT_EQ(answer.headers, (std::vector<std::pair<std::string, std::string>>{{"cache-control", "no-store"}}));
    EXPECT_FALSE(answer.body.empty());
  }
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const SchemeRequest& miss : {request("/"), request(""), request("/" + upper)}) {
    SchemeResponse answer = table.serve_thumbnail(miss);
    EXPECT_EQ(answer.status, 404) << miss.path;
    EXPECT_TRUE(answer.headers.empty());
    EXPECT_TRUE(answer.body.empty());
  }
}

TEST(ThumbnailTable, PreviewsAreServedOnceAndOnlyForTheirGeneration) {
  ThumbnailTable table;
  const std::uint64_t displays = table.begin_preview_generation(PreviewKind::display);
  auto two = table.publish_preview(PreviewKind::display, displays, "webp", 2);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_NE((*two)[0], (*two)[1]);
  EXPECT_EQ(table.serve_thumbnail(request("/" + id_of((*two)[0]))).status, 200);
  EXPECT_EQ(table.serve_thumbnail(request("/" + id_of((*two)[0]))).status, 404);

  // A window generation leaves the display previews alone; a newer display
  // generation drops them and refuses the older one's pictures.
  const std::uint64_t windows = table.begin_preview_generation(PreviewKind::window);
  EXPECT_TRUE(table.publish_preview(PreviewKind::window, windows, "webp", 1));
  const std::uint64_t newer = table.begin_preview_generation(PreviewKind::display);
  EXPECT_EQ(newer, displays + 1);
  EXPECT_EQ(table.serve_thumbnail(request("/" + id_of((*two)[1]))).status, 404);
  EXPECT_FALSE(table.publish_preview(PreviewKind::display, displays, "webp", 1));

  auto icon = table.with_entries([](std::vector<ThumbnailEntry>& entries) {
    return windows::register_thumbnails(entries, std::vector<std::optional<std::string>>{"icon"},
                                        ThumbnailKey::app_icon("editor.desktop"));
  });
  ASSERT_TRUE(icon[0]);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(table.serve_thumbnail(request("/" + id_of(*icon[0]))).status, 200);
  table.remove_thumbnails_by_key(ThumbnailKey::app_icon("other.desktop"));
  EXPECT_EQ(table.serve_thumbnail(request("/" + id_of(*icon[0]))).status, 200);
  table.remove_thumbnails_by_key(ThumbnailKey::app_icon("editor.desktop"));
  EXPECT_EQ(table.serve_thumbnail(request("/" + id_of(*icon[0]))).status, 404);
}

TEST(ThumbnailTable, TargetListIconsReplaceTheirWholeBatch) {
  ThumbnailTable table;
  auto first = table.publish_target_list_icons(
      std::vector<std::optional<RgbaPicture>>{tile(4, 4), std::nullopt, tile(6, 6), tile(0, 0)});
  ASSERT_EQ(first.size(), 4u);
  EXPECT_TRUE(first[0]);
  EXPECT_FALSE(first[1]);
  EXPECT_TRUE(first[2]);
  EXPECT_FALSE(first[3]) << "a picture of no size has no address";

  auto second = table.publish_target_list_icons(std::vector<std::optional<RgbaPicture>>{tile(4, 4)});
  ASSERT_TRUE(second[0]);
  EXPECT_EQ(table.serve_thumbnail(request("/" + id_of(*first[0]))).status, 404);
  EXPECT_EQ(table.serve_thumbnail(request("/" + id_of(*first[2]))).status, 404);
  EXPECT_EQ(table.serve_thumbnail(request("/" + id_of(*second[0]))).status, 200);
}

TEST(ThumbnailEncoding, GivesAWebpOfThePicturesSizeOrNothing) {
  auto webp = encode_thumbnail_webp(tile(256, 144));
  ASSERT_TRUE(webp);
  int width = 0, height = 0;
  ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(webp->data()), webp->size(), &width, &height));
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 144);

  RgbaPicture short_buffer = tile(4, 4);
  short_buffer.pixels.pop_back();
  EXPECT_FALSE(encode_thumbnail_webp(short_buffer));
  EXPECT_FALSE(encode_thumbnail_webp(tile(0, 3)));
  EXPECT_FALSE(encode_thumbnail_webp({{}, 0x80000000u, 0x80000000u}));
}

TEST(ThumbnailScheme, TheShellServesTheProcessTable) {
  testkit::LoopThread loop;
  loop.shell().register_scheme("razezuv", thumbnail_scheme_handler());
  auto icons = thumbnail_table().publish_target_list_icons(std::vector<std::optional<RgbaPicture>>{tile(2, 2)});
  ASSERT_TRUE(icons[0]);
  EXPECT_EQ(loop.shell().fetch("main", *icons[0]).get().status, 200);
  EXPECT_EQ(loop.shell().fetch("main", "http://razezuv.localhost/").get().status, 404);
  thumbnail_table().remove_thumbnails_by_key({ThumbnailKey::Kind::target_list_icon, 0, {}});
}

}  // namespace table_test
}  // namespace recorder::capture::thumbnail
