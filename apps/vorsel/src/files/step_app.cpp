// The app entries of a presented guide. A key comes from a stored step,
// which may have arrived in someone else's guide file: the desktop only
// compares it with its own entries and never opens it, so nothing remote
// is reached through it.

#include "recorder/capture/targets/icons.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/capture/records/step_metadata.hpp"
#include "vorsel/files/import.hpp"

namespace vorsel::files {

namespace storage = recorder::storage;

std::optional<GuideApp> collect_step_app(const platform::desktop::Desktop& desktop, AppAddresses& addresses,
                                         storage::IconTable& icons, const storage::DraftStep& step) {
  const json::Value metadata = recorder::capture::step_records::write_step_metadata(step, std::nullopt);
  auto app = metadata.find("app");
  if (app == metadata.end() || !app->is_object()) return std::nullopt;
  auto key = app->find("key");
  auto name = app->find("name");
  if (key == app->end() || name == app->end() || !key->is_string() || !name->is_string()) return std::nullopt;

  GuideApp entry{step.seq, key->get<std::string>(), name->get<std::string>(), std::nullopt};
  auto known = addresses.find(entry.key);
  if (known == addresses.end()) {
    std::optional<std::string> address;
    if (auto icon = recorder::capture::targets::app_icon_webp(desktop, entry.key)) {
      std::string id = storage::new_random_id();
      address = storage::library_picture_url(id);
      icons[std::move(id)] = std::move(*icon);
    }
    known = addresses.emplace(entry.key, std::move(address)).first;
  }
  entry.icon = known->second;
  return entry;
}

std::optional<GuideApp> collect_step_app(AppAddresses& addresses, storage::IconTable& icons,
                                         const storage::DraftStep& step) {
  return collect_step_app(platform::desktop::get(), addresses, icons, step);
}

}  // namespace vorsel::files
