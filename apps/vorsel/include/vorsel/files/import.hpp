#pragma once

// The import side of guide files: a guide file's guides as library guides,
// and the app entries of a presented guide.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/desktop/desktop.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/pictures.hpp"

namespace vorsel::files {

// The app a presented step was recorded in; `icon` is the picture address
// of its icon, none when the desktop has none.
struct GuideApp {
  std::uint64_t seq = 0;
  std::string key;
  std::string name;
  std::optional<std::string> icon;
  bool operator==(const GuideApp&) const = default;
};

// One presentation's icon addresses by app key: each key's icon is asked
// for once, and none is remembered as well as an address.
using AppAddresses = std::unordered_map<std::string, std::optional<std::string>>;

// The step's app as its metadata names it, with the icon registered under a
// new id in `icons` the first time its key is met. None when the metadata
// names no app.
std::optional<GuideApp> collect_step_app(const platform::desktop::Desktop& desktop, AppAddresses& addresses,
                                         recorder::storage::IconTable& icons,
                                         const recorder::storage::DraftStep& step);
// The same over the installed desktop.
std::optional<GuideApp> collect_step_app(AppAddresses& addresses, recorder::storage::IconTable& icons,
                                         const recorder::storage::DraftStep& step);

}  // namespace vorsel::files
