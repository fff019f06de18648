#include "recorder/capture/targets/list.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "json/hash.hpp"
#include "recorder/records/text/clip.hpp"

namespace recorder::capture::targets {

namespace {

constexpr std::size_t kTitleCharacters = 120;
constexpr double kLeastSide = 64;
constexpr double kCanvasWidth = 256;
constexpr double kCanvasHeight = 160;

}  // namespace

PickList TargetList::pick_list() const {
  PickList list;
  for (std::size_t i = 0; i < answer.displays.size() && i < display_identities.size(); ++i) {
    list.displays.push_back({answer.displays[i].key, display_identities[i]});
  }
  list.identities = identities;
  for (const auto& app : answer.apps) list.app_pids.push_back(static_cast<std::uint32_t>(app.pid));
  for (const auto& w : answer.windows) list.windows.push_back({w.id, static_cast<std::uint32_t>(w.pid)});
  return list;
}

std::vector<std::optional<std::string>> display_subtitles(std::span<const std::string> names) {
  std::vector<std::optional<std::string>> subtitles;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool shared = false;
    for (std::size_t j = 0; j < names.size() && !shared; ++j) shared = j != i && names[j] == names[i];
    subtitles.push_back(shared ? std::optional<std::string>("Display " + std::to_string(i + 1)) : std::nullopt);
  }
  return subtitles;
}

std::vector<DisplayOffer> offer_displays(std::span<const displays::DisplaySummary> summaries) {
  const auto names = displays::display_names(summaries, 0);
  const auto subtitles = display_subtitles(names);
  std::vector<Box> rects;
  for (const auto& s : summaries) rects.push_back(s.physical);
  const auto places = displays::layout_display_boxes(rects, kCanvasWidth, kCanvasHeight);
  std::vector<DisplayOffer> offers;
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    const Box& p = places[i];
    offers.push_back({answers::DisplayEntry{json::fnv1a_32(summaries[i].identity), names[i], subtitles[i],
                                            records::Rect{p.x, p.y, p.width, p.height}},
                      summaries[i].identity});
  }
  return offers;
}

void offer_apps_and_windows(std::span<const ListedWindow> listed, std::span<const windows::RunningApp> identities,
                            std::uint32_t own, answers::RecordingTargets& into) {
  if (identities.empty()) return;
  for (const auto& [w, text] : listed) {
    if (w.process_id == own || w.floating) continue;
    // A NaN side fails both comparisons, so it is skipped too.
    if (!(w.frame.width >= kLeastSide) || !(w.frame.height >= kLeastSide)) continue;
    auto identity = std::find_if(identities.begin(), identities.end(), [&](const windows::RunningApp& r) {
      return r.pid == static_cast<std::int32_t>(w.process_id) && r.has_app_window;
    });
    if (identity == identities.end()) continue;
    const auto pid = static_cast<std::int32_t>(w.process_id);
    if (std::none_of(into.apps.begin(), into.apps.end(), [&](const answers::AppEntry& a) { return a.pid == pid; })) {
      into.apps.push_back({pid, identity->name, std::nullopt});
    }
    into.windows.push_back({w.window_id, pid, identity->name, clean_window_title(text)});
  }
}

std::optional<std::string> clean_window_title(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto joined = text::clip_text(*text, std::numeric_limits<std::size_t>::max());
  if (!joined) return std::nullopt;
  // Keep whole characters: cut before the lead byte of the 121st.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < joined->size(); ++i) {
    const auto byte = static_cast<unsigned char>((*joined)[i]);
    if ((byte & 0xC0) != 0x80 && characters++ == kTitleCharacters) {
      joined->resize(i);
      break;
    }
  }
  return joined;
}

TargetList list_targets(Desktop& desktop) {
  TargetList list;
  std::vector<ListedWindow> listed;
  for (auto& w : windows::list_visible_windows(desktop)) {
    auto text = windows::window_title(desktop, w.handle);
    listed.push_back({w, std::move(text)});
  }
  std::vector<std::uint32_t> asked_and_known;
  for (const auto& [w, text] : listed) {
    (void)text;
    if (std::find(asked_and_known.begin(), asked_and_known.end(), w.process_id) != asked_and_known.end()) continue;
    if (w.process_id > 0x7fffffffu) continue;
    // A process whose identity cannot be read is asked again at its next window.
    if (auto identity = windows::app_of_running_process(desktop, static_cast<std::int32_t>(w.process_id))) {
      list.identities.push_back(std::move(*identity));
      asked_and_known.push_back(w.process_id);
    }
  }
  for (auto& offer : offer_displays(displays::list_display_summaries(desktop))) {
    list.answer.displays.push_back(std::move(offer.entry));
    list.display_identities.push_back(std::move(offer.identity));
  }
  const std::uint32_t own = std::min<std::uint32_t>(desktop.own_process_id(), 0x7fffffffu);
  offer_apps_and_windows(listed, list.identities, own, list.answer);
  return list;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> offered_window_ids(Desktop& desktop) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ids;
  for (const auto& w : list_targets(desktop).answer.windows) ids.emplace_back(w.id, static_cast<std::uint32_t>(w.pid));
  return ids;
}

}  // namespace recorder::capture::targets
