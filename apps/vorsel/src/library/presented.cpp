#include "vorsel/library/presented.hpp"

#include <unordered_map>
#include <variant>

#include "platform/desktop/desktop.hpp"
#include "recorder/capture/targets/icons.hpp"
#include "recorder/manifest/answers.hpp"
#include "recorder/session/record.hpp"
#include "recorder/storage/folders.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/pictures.hpp"
#include "recorder/storage/run_steps.hpp"
#include "recorder/storage/titles.hpp"

namespace vorsel::library {

namespace storage = recorder::storage;

namespace {

// App key to the icon's address (none when the app has none), for one
// presentation: each key's icon is looked up once.
using SeenApps = std::unordered_map<std::string, std::optional<std::string>>;

const std::string* string_member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

std::optional<GuideApp> collect_step_app(SeenApps& seen, storage::IconTable& icons,
                                         const storage::DraftStep& step) {
  const json::Value metadata = storage::step_metadata_of(step, std::nullopt);
  if (!metadata.is_object()) return std::nullopt;
  auto app = metadata.find("app");
  if (app == metadata.end()) return std::nullopt;
  const std::string* key = string_member(*app, "key");
  const std::string* name = string_member(*app, "name");
  if (!key || !name) return std::nullopt;
  auto known = seen.find(*key);
  if (known == seen.end()) {
    std::optional<std::string> address;
    if (auto bytes = recorder::capture::targets::app_icon_webp(platform::desktop::get(), *key)) {
      std::string token = storage::new_random_id();
      address = storage::library_picture_url(token);
      icons[std::move(token)] = std::move(*bytes);
    }
    known = seen.emplace(*key, std::move(address)).first;
  }
  return GuideApp{step.seq, *key, *name, known->second};
}

json::Ordered write_guide_app(const GuideApp& app) {
  json::Ordered entry = json::Ordered::object();
  entry["seq"] = app.seq;
  entry["key"] = app.key;
  entry["name"] = app.name;
  if (app.icon) entry["icon"] = *app.icon;
  else entry["icon"] = nullptr;
  return entry;
}

}  // namespace

std::optional<PresentedGuideRecord> presented_guide_view(const std::filesystem::path& store, std::string_view id) {
  auto probed = storage::probe_guide_folder(store, id);
  const auto* readable = probed ? std::get_if<storage::probe::Readable>(&*probed) : nullptr;
  if (!readable) return std::nullopt;
  const auto& manifest = readable->manifest;

  // Built privately: nothing reaches the picture table before the one swap
  // at the end, so two builds at once never mix their tokens.
  storage::PictureTable frames;
  auto converted = storage::presentable_guide_steps(store, id, manifest, [&](const recorder::records::Step& step) {
    return storage::register_guide_picture(frames, store, id, step.frame.file);
  });

  PresentedGuideRecord guide;
  guide.id = std::string(id);
  guide.title = storage::guide_title_or_date(manifest);
  guide.zoomEnabled = manifest.recording.zoomEnabled;
  guide.steps.reserve(converted.size());
  for (std::size_t index = 0; index < converted.size(); ++index) {
    auto& [step, extras] = converted[index];
    guide.steps.push_back(storage::draft_step_of(std::move(step), std::move(extras), index));
  }

  SeenApps seen;
  storage::IconTable icons;
  for (const auto& step : guide.steps)
    if (auto app = collect_step_app(seen, icons, step)) guide.apps.push_back(std::move(*app));

  storage::replace_presented_pictures(std::move(frames), std::move(icons));
  return guide;
}

json::Ordered write_presented_guide(const PresentedGuideRecord& guide) {
  json::Ordered out = json::Ordered::object();
  out["library"] = std::string(name_of(guide.library));
  out["id"] = guide.id;
  out["title"] = guide.title;
  out["zoomEnabled"] = guide.zoomEnabled;
  json::Ordered steps = json::Ordered::array();
  // The review page's own writer: one step form for both windows.
  for (const auto& step : guide.steps)
    steps.push_back(recorder::manifest::build_message(recorder::session::draft_step_message(step)));
  out["steps"] = std::move(steps);
  json::Ordered apps = json::Ordered::array();
  for (const auto& app : guide.apps) apps.push_back(write_guide_app(app));
  out["apps"] = std::move(apps);
  return out;
}

}  // namespace vorsel::library
