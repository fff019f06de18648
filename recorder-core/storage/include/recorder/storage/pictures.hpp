#pragma once

// The one registry of library pictures the pages may load, each under a
// fresh random id at "http://qmlib.localhost/<id>", and the responder of
// that scheme. Pages never see a file path: an id stands for a frame file
// of one guide folder, or for an app icon held in memory.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/shell/shell.hpp"

namespace recorder::storage {

inline constexpr std::string_view kLibraryPictureBase = "http://qmlib.localhost/";
inline constexpr std::string_view kLibraryScheme = "qmlib";

struct PictureSource {
  std::filesystem::path library;
  std::string guide_id;
  std::string frame_file;
  bool operator==(const PictureSource&) const = default;
};

// Picture id to where it lives, to the time its listing gave it, and to an
// app icon's WebP bytes.
using PictureTable = std::map<std::string, PictureSource>;
using PictureTimes = std::map<std::string, std::uint64_t>;
using IconTable = std::map<std::string, std::string>;

// (library folder, guide id, frame file, manifest time) to the id a listing
// gave it, so that an unchanged guide keeps its cover's address.
using ReuseKey = std::tuple<std::string, std::string, std::string, std::uint64_t>;
using ReuseIndex = std::map<ReuseKey, std::string>;

std::string library_picture_url(std::string_view id);

// Enters a new id for the frame in `table` and answers its address; ids are
// never reused here.
std::string register_guide_picture(PictureTable& table, const std::filesystem::path& library,
                                   std::string_view guide_id, std::string_view frame_file);

// Drops the whole registry; every address answers 404 until the next
// listing or presented guide.
void forget_library_pictures();
// Empties the presented pictures and icons; listed covers stay.
void forget_presented_pictures();

// The listing's reuse index from the current listing tables (empty without
// a registry), and the swap of the listing tables for new ones.
ReuseIndex listing_reuse_index();
// Answers the table's new generation: each replacement or drop of the
// listing's table gives a new one, so a listing can tell whether the table
// it put in place is still there.
std::uint64_t replace_listing_pictures(PictureTable pictures, PictureTimes times);
std::uint64_t listing_pictures_generation();
// The presented guide's tables replace the ones of the guide shown before.
void replace_presented_pictures(PictureTable pictures, IconTable icons);

// 200 with "image/webp" and "Cache-Control: no-store", or 404 with no
// headers and no body. The id is the request's path without its leading
// "/" characters, taken as it is; host and method are not looked at.
platform::shell::SchemeResponse serve_library_picture(const platform::shell::SchemeRequest& request);
// The same for a full address in either form the web view uses.
platform::shell::SchemeResponse serve_library_picture_at(std::string_view address);
// The responder the start-up registers for the scheme.
platform::shell::SchemeHandler library_picture_responder();

// Where a text step's link of a masked, present step of the guide points:
// the first text step with that seq decides; none without an acceptable
// link.
std::optional<std::string> resolve_step_link_target(const std::filesystem::path& library, std::string_view guide_id,
                                                    std::uint64_t seq);

}  // namespace recorder::storage
