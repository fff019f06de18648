#pragma once

// The three-way merge of a guide that changed both on this computer and on
// the library server since the two last agreed. Steps are matched by the
// "stepUid" of their metadata, never by position; every field is settled
// against the agreed copy, and a field both sides changed differently
// leaves the versions apart. Pure functions: nothing is kept or written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qmf/records.hpp"

namespace vorsel::merge {

// A guide with its step pictures: one entry per step, in step order, the
// bytes of the step's WebP picture or none.
struct Version {
  qmf::Guide guide;
  std::vector<std::optional<std::string>> frames;
  friend bool operator==(const Version&, const Version&) = default;
};

// The merge of `local` and `remote` over `base` (the agreed copy, whose
// pictures are not needed), with positions 0, 1, 2, … in merged order and
// one picture entry per merged step; none when the versions cannot be
// merged. No reason is given: the caller keeps the local version apart
// whatever the cause.
std::optional<Version> merge_guides(const qmf::Guide& base, const Version& local, const Version& remote);

// Whether two WebP pictures show the same thing: identical bytes, or still
// pictures of one size and one pixel layout that `tiles_look_alike` holds
// alike. An animated or undecodable picture is never alike to other bytes.
bool pictures_look_alike(std::string_view a, std::string_view b);

// Two decoded pictures of `width` × `height` pixels of `channels` bytes each
// (3: RGB, 4: RGBA), rows packed: cut into 16 × 16 tiles from the top left
// (smaller at the right and bottom edges), they are alike when no tile's
// mean difference of red, green and blue (alpha is ignored), in whole steps,
// exceeds 24. Pictures without pixels are alike.
bool tiles_look_alike(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t width, std::uint32_t height,
                      unsigned channels);

}  // namespace vorsel::merge
