#include "vorsel/library/presented.hpp"

#include <variant>

#include "recorder/records/manifest/answers.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/record.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/pictures.hpp"
#include "recorder/storage/titles.hpp"

namespace vorsel::library {

namespace storage = recorder::storage;

namespace {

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

  files::AppAddresses seen;
  storage::IconTable icons;
  for (const auto& step : guide.steps)
    if (auto app = files::collect_step_app(seen, icons, step)) guide.apps.push_back(std::move(*app));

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
