#include "recorder/storage/pictures.hpp"

#include <deque>
#include <mutex>
#include <utility>
#include <variant>

#include "platform/system/files.hpp"
#include "recorder/program/program.hpp"
#include "recorder/records/review/links.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/tables/list_picture.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/probe.hpp"

namespace recorder::storage {
namespace {

struct LibraryPictures {
  PictureTable listing;
  PictureTimes listing_times;
  PictureTable presented;
  IconTable icons;
};

// Guards the registry and whether it exists. Held only to look up, copy or
// swap tables, never while a file is read.
std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<LibraryPictures>& registry() {
  static std::optional<LibraryPictures> pictures;
  return pictures;
}

// Moves on whenever the listing's table is replaced or dropped.
std::uint64_t& listing_generation() {
  static std::uint64_t generation = 0;
  return generation;
}

LibraryPictures& registry_made() {
  auto& pictures = registry();
  if (!pictures) pictures.emplace();
  return *pictures;
}

platform::shell::SchemeResponse not_found() {
  platform::shell::SchemeResponse response;
  response.status = 404;
  response.mime_type.clear();
  return response;
}

platform::shell::SchemeResponse picture(const std::string& bytes) {
  platform::shell::SchemeResponse response;
  response.status = 200;
  response.mime_type = "image/webp";
  response.headers = {{"Cache-Control", "no-store"}};
  response.body.assign(bytes.begin(), bytes.end());
  return response;
}

}  // namespace

std::string library_picture_url(std::string_view id) { return std::string(kLibraryPictureBase) + std::string(id); }

std::string register_guide_picture(PictureTable& table, const std::filesystem::path& library,
                                   std::string_view guide_id, std::string_view frame_file) {
  std::string id = new_random_id();
  table[id] = PictureSource{library, std::string(guide_id), std::string(frame_file)};
  return library_picture_url(id);
}

void forget_library_pictures() {
  std::lock_guard lock(registry_mutex());
  registry().reset();
  ++listing_generation();
}

void forget_presented_pictures() {
  std::lock_guard lock(registry_mutex());
  if (!registry()) return;
  registry()->presented.clear();
  registry()->icons.clear();
}

ReuseIndex listing_reuse_index() {
  std::lock_guard lock(registry_mutex());
  ReuseIndex index;
  if (!registry()) return index;
  for (const auto& [id, source] : registry()->listing) {
    auto time = registry()->listing_times.find(id);
    if (time == registry()->listing_times.end()) continue;
    index[{source.library.native(), source.guide_id, source.frame_file, time->second}] = id;
  }
  return index;
}

std::uint64_t replace_listing_pictures(PictureTable pictures, PictureTimes times) {
  std::lock_guard lock(registry_mutex());
  auto& made = registry_made();
  made.listing = std::move(pictures);
  made.listing_times = std::move(times);
  return ++listing_generation();
}

std::uint64_t listing_pictures_generation() {
  std::lock_guard lock(registry_mutex());
  return listing_generation();
}

void replace_presented_pictures(PictureTable pictures, IconTable icons) {
  std::lock_guard lock(registry_mutex());
  auto& made = registry_made();
  made.presented = std::move(pictures);
  made.icons = std::move(icons);
}

platform::shell::SchemeResponse serve_library_picture(const platform::shell::SchemeRequest& request) {
  std::string_view id = request.path;
  std::string_view query = request.query;
  // The query is never part of the id, whoever parsed the address.
  if (auto at = id.find('?'); at != std::string_view::npos) {
    if (query.empty()) query = id.substr(at + 1);
    id = id.substr(0, at);
  }
  while (id.starts_with('/')) id.remove_prefix(1);
  const std::string key(id);

  std::optional<PictureSource> source;
  {
    std::lock_guard lock(registry_mutex());
    if (!registry()) return not_found();
    if (auto hit = registry()->listing.find(key); hit != registry()->listing.end()) source = hit->second;
    else if (auto shown = registry()->presented.find(key); shown != registry()->presented.end())
      source = shown->second;
  }
  if (!source) {
    std::optional<std::string> icon;
    {
      std::lock_guard lock(registry_mutex());
      if (!registry()) return not_found();
      if (auto hit = registry()->icons.find(key); hit != registry()->icons.end()) icon = hit->second;
    }
    return icon ? picture(*icon) : not_found();
  }
  auto path = resolve_frame_in_folder(source->library, source->guide_id, source->frame_file);
  if (!path) return not_found();
  // A card shows its cover small: the page asks for the list's size.
  if (tables::asks_list_size(query)) {
    if (auto small = list_size_cover(source->library, source->guide_id, *path)) return picture(*small);
  }
  std::string bytes;
  if (platform::system::files().read_file(*path, bytes)) return not_found();
  return picture(bytes);
}

platform::shell::SchemeResponse serve_library_picture_at(std::string_view address) {
  auto request = platform::shell::parse_scheme_address(address);
  if (!request) return not_found();
  return serve_library_picture(*request);
}

namespace {

// The pictures asked for and not yet served, in the order asked, and how
// many servers take them from here on the blocking pool.
struct PictureQueue {
  std::mutex mutex;
  std::deque<std::pair<platform::shell::SchemeRequest, platform::shell::SchemeResponder>> waiting;
  std::size_t serving = 0;
};

PictureQueue& picture_queue() {
  // Kept until exit on purpose, as the pool that serves it.
  static auto* queue = new PictureQueue();
  return *queue;
}

// Making a cover small is decoding and scaling a whole frame, and a screen
// of covers is asked for at once: served all together they would take
// every core, and every thread of the blocking pool, from the listing and
// the search the user waits on. Two are served at a time.
constexpr std::size_t kPictureServers = 2;

void serve_waiting_pictures() {
  auto& queue = picture_queue();
  for (;;) {
    std::pair<platform::shell::SchemeRequest, platform::shell::SchemeResponder> next;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.waiting.empty()) {
        --queue.serving;
        return;
      }
      next = std::move(queue.waiting.front());
      queue.waiting.pop_front();
    }
    platform::shell::SchemeResponse response;
    try {
      response = serve_library_picture(next.first);
    } catch (...) {
      response = not_found();
    }
    next.second.respond(std::move(response));
  }
}

}  // namespace

platform::shell::SchemeHandler library_picture_responder() {
  // Reading a frame and making it small takes longer than a frame of the
  // window: never on the window's thread, where it would hold up every
  // answer to the pages while a screen of covers loads.
  return [](platform::shell::SchemeRequest request, platform::shell::SchemeResponder responder) {
    auto& queue = picture_queue();
    {
      std::lock_guard lock(queue.mutex);
      queue.waiting.emplace_back(std::move(request), std::move(responder));
      if (queue.serving >= kPictureServers) return;
      ++queue.serving;
    }
    try {
      startup::background_runtime().spawn_blocking(serve_waiting_pictures);
    } catch (...) {
      // A server that could not start: the next request starts another.
      std::lock_guard lock(queue.mutex);
      --queue.serving;
    }
  };
}

std::optional<std::string> resolve_step_link_target(const std::filesystem::path& library, std::string_view guide_id,
                                                    std::uint64_t seq) {
  auto folder = folder_for_id(library, guide_id);
  if (!folder) return std::nullopt;
  auto probe = probe_folder_manifest(*folder);
  const auto* readable = std::get_if<probe::Readable>(&probe);
  if (!readable) return std::nullopt;
  // The steps the viewer shows: masked ones whose frame is there.
  for (const auto& step : readable->manifest.steps) {
    if (!step.redacted || !resolve_frame_in_folder(library, guide_id, step.frame.file)) continue;
    for (const auto& text : step.after) {
      if (text.seq != seq) continue;
      if (!text.link || !review::is_link_url(text.link->url)) return std::nullopt;
      return text.link->url;
    }
  }
  return std::nullopt;
}

}  // namespace recorder::storage
