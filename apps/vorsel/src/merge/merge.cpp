#include "vorsel/merge/merge.hpp"

#include <webp/decode.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <list>
#include <memory>
#include <ranges>
#include <set>
#include <unordered_map>
#include <utility>

#include "vorsel/library/codecs.hpp"

namespace vorsel::merge {
namespace {

// A version's steps by uid. Matching by uid only works when every step has
// exactly one, so a version with a step lacking one, or a uid used twice,
// has no index and cannot be merged.
using StepIndex = std::unordered_map<std::string_view, std::size_t>;

std::optional<StepIndex> step_index_of(const qmf::Guide& guide) {
  StepIndex index;
  index.reserve(guide.steps.size());
  for (std::size_t i = 0; i < guide.steps.size(); ++i) {
    const std::string* uid = library::step_uid_of(guide.steps[i].metadata);
    if (uid == nullptr || !index.emplace(*uid, i).second) return std::nullopt;
  }
  return index;
}

const qmf::Step* step_of(const qmf::Guide& guide, const StepIndex& index, std::string_view uid) {
  const auto found = index.find(uid);
  return found == index.end() ? nullptr : &guide.steps[found->second];
}

// The three-way rule: the sides agree, or only one of them moved away from
// the base. Without a base value (null) any difference is a conflict, which
// answers false.
template <class T>
bool settle(const T* base, const T& local, const T& remote, T& out) {
  if (local == remote || (base != nullptr && remote == *base)) {
    out = local;
    return true;
  }
  if (base != nullptr && local == *base) {
    out = remote;
    return true;
  }
  return false;
}

template <auto Field, class Record>
bool settle_field(const Record* base, const Record& local, const Record& remote, Record& out) {
  return settle(base == nullptr ? nullptr : &(base->*Field), local.*Field, remote.*Field, out.*Field);
}

const json::Value* member_of(const std::optional<json::Value>* metadata, const std::string& key) {
  if (metadata == nullptr || !*metadata) return nullptr;
  const auto found = (*metadata)->find(key);
  return found == (*metadata)->end() ? nullptr : &*found;
}

// A missing member is a value of its own.
bool same_member(const json::Value* a, const json::Value* b) {
  return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
}

bool is_object_or_none(const std::optional<json::Value>* metadata) {
  return metadata == nullptr || !*metadata || (*metadata)->is_object();
}

// The agent that captured a step says nothing about what the step shows, and
// each computer writes its own: it is local's and never a conflict.
constexpr std::string_view kCaptureAgent = "captureAgent";

// Metadata is merged member by member over the union of the three objects'
// keys, so that two sides adding or changing different members both land.
// A base that is missing (no base step) is an empty object. Metadata that is
// not an object has no members to merge and is refused.
bool merge_metadata(const std::optional<json::Value>* base, const std::optional<json::Value>& local,
                    const std::optional<json::Value>& remote, std::optional<json::Value>& out) {
  if (!is_object_or_none(base) || !is_object_or_none(&local) || !is_object_or_none(&remote)) return false;
  std::set<std::string> keys;
  for (const std::optional<json::Value>* metadata : {base, &local, &remote}) {
    if (metadata == nullptr || !*metadata) continue;
    for (auto member = (*metadata)->begin(); member != (*metadata)->end(); ++member) keys.insert(member.key());
  }
  json::Value merged = json::Value::object();
  for (const std::string& key : keys) {
    const json::Value* mine = member_of(&local, key);
    if (key == kCaptureAgent) {
      if (mine != nullptr) merged[key] = *mine;
      continue;
    }
    const json::Value* theirs = member_of(&remote, key);
    const json::Value* agreed = member_of(base, key);
    const json::Value* taken = nullptr;
    if (same_member(mine, theirs) || same_member(theirs, agreed)) {
      taken = mine;
    } else if (same_member(mine, agreed)) {
      taken = theirs;
    } else {
      return false;
    }
    if (taken != nullptr) merged[key] = *taken;
  }
  if (!local && !remote && merged.empty()) {
    out.reset();
  } else {
    out = std::move(merged);
  }
  return true;
}

// A step as it counts for "changed or not": where it stands, which picture
// file it shows and which program captured it do not count; its markings do.
struct ComparableStep {
  qmf::Step step;
  std::optional<std::vector<qmf::Annotation>> annotations;
  friend bool operator==(const ComparableStep&, const ComparableStep&) = default;
};

ComparableStep comparable_step(const qmf::Step& step) {
  ComparableStep comparable{step, std::nullopt};
  comparable.step.position = 0;
  if (comparable.step.media) {
    comparable.annotations = std::move(comparable.step.media->annotations);
    comparable.step.media.reset();
  }
  if (comparable.step.metadata && comparable.step.metadata->is_object()) {
    comparable.step.metadata->erase(std::string(kCaptureAgent));
  }
  return comparable;
}

bool alike(const qmf::Step& a, const qmf::Step& b) { return comparable_step(a) == comparable_step(b); }

// A step both sides hold, without its picture (compared last, below).
std::optional<qmf::Step> merge_step(const qmf::Step* base, const qmf::Step& local, const qmf::Step& remote) {
  // Every field, metadata member by member included, would come out as
  // local's: most steps of a guide are untouched on both sides.
  if (local == remote) return local;
  qmf::Step out;
  if (local.media.has_value() != remote.media.has_value()) return std::nullopt;
  if (local.media) {
    out.media = local.media;
    const std::vector<qmf::Annotation>* agreed = nullptr;
    if (base != nullptr && base->media) agreed = &base->media->annotations;
    if (!settle(agreed, local.media->annotations, remote.media->annotations, out.media->annotations)) {
      return std::nullopt;
    }
  }
  const bool merged = settle_field<&qmf::Step::stepType>(base, local, remote, out) &&
                      settle_field<&qmf::Step::title>(base, local, remote, out) &&
                      settle_field<&qmf::Step::bodyRichtext>(base, local, remote, out) &&
                      settle_field<&qmf::Step::links>(base, local, remote, out) &&
                      settle_field<&qmf::Step::estimatedMinutes>(base, local, remote, out) &&
                      merge_metadata(base == nullptr ? nullptr : &base->metadata, local.metadata, remote.metadata,
                                     out.metadata) &&
                      settle_field<&qmf::Step::decisionOptions>(base, local, remote, out);
  if (!merged) return std::nullopt;
  return out;
}

bool merge_guide_fields(const qmf::Guide& base, const qmf::Guide& local, const qmf::Guide& remote, qmf::Guide& out) {
  out.id = local.id;
  out.kind = local.kind;
  out.visibility = local.visibility;
  return settle_field<&qmf::Guide::title>(&base, local, remote, out) &&
         settle_field<&qmf::Guide::description>(&base, local, remote, out) &&
         settle_field<&qmf::Guide::outcome>(&base, local, remote, out) &&
         settle_field<&qmf::Guide::tags>(&base, local, remote, out) &&
         settle_field<&qmf::Guide::estimatedMinutes>(&base, local, remote, out) &&
         merge_metadata(&base.metadata, local.metadata, remote.metadata, out.metadata);
}

// A step of the merged guide, waiting for its place; its picture is still
// the one in the version it came from.
struct Kept {
  qmf::Step step;
  const std::optional<std::string>* frame = nullptr;
};

using KeptSteps = std::unordered_map<std::string_view, Kept>;

std::vector<std::string> uid_list_of(const qmf::Guide& guide) {
  return library::find_step_uid_field(std::views::transform(guide.steps, &qmf::Step::metadata));
}

// The side that kept the shared steps in the agreed order gives way to the
// other side's order; the steps only it holds are then slotted in after the
// step they followed there.
std::optional<std::vector<std::string_view>> merged_order(const qmf::Guide& base, const qmf::Guide& local,
                                                          const qmf::Guide& remote, const KeptSteps& kept) {
  const std::vector<std::string> base_uids = uid_list_of(base);
  const std::vector<std::string> local_uids = uid_list_of(local);
  const std::vector<std::string> remote_uids = uid_list_of(remote);
  const auto common = library::filter_in_all_three_lists(base_uids, local_uids, remote_uids);

  const std::vector<std::string>* skeleton = nullptr;
  const std::vector<std::string>* other = nullptr;
  if (common[1] == common[0]) {
    skeleton = &remote_uids;
    other = &local_uids;
  } else if (common[2] == common[0] || common[2] == common[1]) {
    skeleton = &local_uids;
    other = &remote_uids;
  } else {
    return std::nullopt;
  }

  // The order holds the kept steps' own keys, which outlive the uid lists.
  using Order = std::list<std::string_view>;
  Order order;
  std::unordered_map<std::string_view, Order::iterator> placed;
  placed.reserve(kept.size());
  for (const std::string& uid : *skeleton) {
    const auto step = kept.find(uid);
    if (step != kept.end()) placed.emplace(step->first, order.insert(order.end(), step->first));
  }
  // The nearest uid before the walk's current one that is in the order; none
  // puts a step at the front.
  std::optional<Order::iterator> before;
  for (const std::string& uid : *other) {
    auto found = placed.find(uid);
    if (found == placed.end()) {
      const auto step = kept.find(uid);
      if (step != kept.end()) {
        const auto at = before ? std::next(*before) : order.begin();
        found = placed.emplace(step->first, order.insert(at, step->first)).first;
      }
    }
    if (found != placed.end()) before = found->second;
  }
  if (placed.size() != kept.size()) return std::nullopt;
  return std::vector<std::string_view>(order.begin(), order.end());
}

struct WebPRelease {
  void operator()(std::uint8_t* pixels) const { WebPFree(pixels); }
};
using Decoded = std::unique_ptr<std::uint8_t, WebPRelease>;

const std::uint8_t* bytes_of(std::string_view picture) { return reinterpret_cast<const std::uint8_t*>(picture.data()); }

Decoded decode_still(std::string_view picture, const WebPBitstreamFeatures& features) {
  int width = 0;
  int height = 0;
  Decoded pixels(features.has_alpha ? WebPDecodeRGBA(bytes_of(picture), picture.size(), &width, &height)
                                    : WebPDecodeRGB(bytes_of(picture), picture.size(), &width, &height));
  if (width != features.width || height != features.height) pixels.reset();
  return pixels;
}

// Sum of the absolute differences of red, green and blue over `pixels`
// pixels in a row.
std::uint32_t row_difference(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t pixels, unsigned channels) {
  const std::uint32_t bytes = pixels * channels;
  std::uint32_t at = 0;
  std::uint32_t sum = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: colour values whatever pixel they belong to,
  // or four whole RGBA pixels with their alpha cleared on both sides.
  const __m128i colours = _mm_set1_epi32(channels == 4 ? 0x00FFFFFF : -1);
  __m128i total = _mm_setzero_si128();
  for (; at + 16 <= bytes; at += 16) {
    const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)), colours);
    const __m128i y = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)), colours);
    total = _mm_add_epi64(total, _mm_sad_epu8(x, y));
  }
  sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
#endif
  for (; at < bytes; ++at) {
    if (channels == 4 && at % 4 == 3) continue;
    sum += static_cast<std::uint32_t>(std::abs(a[at] - b[at]));
  }
  return sum;
}

}  // namespace

bool tiles_look_alike(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t width, std::uint32_t height,
                      unsigned channels) {
  constexpr std::uint32_t kTile = 16;
  constexpr std::uint32_t kMostMeanDifference = 24;
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  for (std::uint32_t top = 0; top < height; top += kTile) {
    const std::uint32_t rows = std::min(kTile, height - top);
    for (std::uint32_t left = 0; left < width; left += kTile) {
      const std::uint32_t columns = std::min(kTile, width - left);
      const std::size_t start = static_cast<std::size_t>(top) * stride + static_cast<std::size_t>(left) * channels;
      std::uint32_t sum = 0;
      for (std::uint32_t row = 0; row < rows; ++row) {
        const std::size_t at = start + row * stride;
        sum += row_difference(a + at, b + at, columns, channels);
      }
      if (sum / (3 * rows * columns) > kMostMeanDifference) return false;
    }
  }
  return true;
}

bool pictures_look_alike(std::string_view a, std::string_view b) {
  if (a == b) return true;
  WebPBitstreamFeatures first;
  WebPBitstreamFeatures second;
  if (WebPGetFeatures(bytes_of(a), a.size(), &first) != VP8_STATUS_OK ||
      WebPGetFeatures(bytes_of(b), b.size(), &second) != VP8_STATUS_OK) {
    return false;
  }
  if (first.has_animation || second.has_animation) return false;
  if (first.width != second.width || first.height != second.height || first.has_alpha != second.has_alpha) {
    return false;
  }
  const Decoded pixels_a = decode_still(a, first);
  if (!pixels_a) return false;
  const Decoded pixels_b = decode_still(b, second);
  if (!pixels_b) return false;
  return tiles_look_alike(pixels_a.get(), pixels_b.get(), static_cast<std::uint32_t>(first.width),
                          static_cast<std::uint32_t>(first.height), first.has_alpha ? 4 : 3);
}

std::optional<Version> merge_guides(const qmf::Guide& base, const Version& local, const Version& remote) {
  const auto base_index = step_index_of(base);
  const auto local_index = step_index_of(local.guide);
  const auto remote_index = step_index_of(remote.guide);
  if (!base_index || !local_index || !remote_index) return std::nullopt;
  if (local.frames.size() != local.guide.steps.size() || remote.frames.size() != remote.guide.steps.size()) {
    return std::nullopt;
  }

  // Pictures are the costly part of a step, so they are compared once
  // everything else has merged; the answer is the same either way.
  KeptSteps kept;
  kept.reserve(local.guide.steps.size() + remote.guide.steps.size());
  std::vector<std::pair<const std::string*, const std::string*>> pictures_to_compare;
  for (std::size_t i = 0; i < local.guide.steps.size(); ++i) {
    const qmf::Step& mine = local.guide.steps[i];
    const std::string_view uid = *library::step_uid_of(mine.metadata);
    const qmf::Step* agreed = step_of(base, *base_index, uid);
    const auto theirs_at = remote_index->find(uid);
    if (theirs_at == remote_index->end()) {
      // Deleted on the server: gone unless changed here.
      if (agreed == nullptr || !alike(mine, *agreed)) kept.emplace(uid, Kept{mine, &local.frames[i]});
      continue;
    }
    const qmf::Step& theirs = remote.guide.steps[theirs_at->second];
    const std::optional<std::string>& my_frame = local.frames[i];
    const std::optional<std::string>& their_frame = remote.frames[theirs_at->second];
    if (my_frame.has_value() != their_frame.has_value()) return std::nullopt;
    auto merged = merge_step(agreed, mine, theirs);
    if (!merged) return std::nullopt;
    if (my_frame) pictures_to_compare.emplace_back(&*my_frame, &*their_frame);
    kept.emplace(uid, Kept{std::move(*merged), &my_frame});
  }
  for (std::size_t i = 0; i < remote.guide.steps.size(); ++i) {
    const qmf::Step& theirs = remote.guide.steps[i];
    const std::string_view uid = *library::step_uid_of(theirs.metadata);
    if (local_index->contains(uid)) continue;
    // Deleted here: gone unless changed on the server.
    const qmf::Step* agreed = step_of(base, *base_index, uid);
    if (agreed == nullptr || !alike(theirs, *agreed)) kept.emplace(uid, Kept{theirs, &remote.frames[i]});
  }

  Version out;
  if (!merge_guide_fields(base, local.guide, remote.guide, out.guide)) return std::nullopt;
  const auto order = merged_order(base, local.guide, remote.guide, kept);
  if (!order) return std::nullopt;
  if (order->size() > std::size_t{std::numeric_limits<std::uint32_t>::max()} + 1) return std::nullopt;
  for (const auto& [mine, theirs] : pictures_to_compare) {
    if (!pictures_look_alike(*mine, *theirs)) return std::nullopt;
  }

  out.guide.steps.reserve(order->size());
  out.frames.reserve(order->size());
  std::uint32_t position = 0;
  for (const std::string_view uid : *order) {
    Kept& step = kept.at(uid);
    step.step.position = position++;
    out.guide.steps.push_back(std::move(step.step));
    out.frames.push_back(*step.frame);
  }
  return out;
}

}  // namespace vorsel::merge
