#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/plain.hpp"

namespace ai::plain {

// Answers whether a stretch of a block's characters, normalized, is one of
// the defined labels. A bracketed text is tried as a label at every "[", and
// a hostile answer nests thousands of them, so a stretch is not normalized
// for each try: a hash of a weaker form, read in constant time from sums
// over the block, turns away every stretch that cannot match, and only the
// rest are normalized and compared. The weaker form is the stretch collapsed
// and lower-cased character by character, with a final sigma read as a
// sigma: equal labels always have equal weaker forms.
class LabelIndex {
 public:
  LabelIndex(const std::u32string& chars, const LabelSet& labels);

  bool is_label(std::int32_t begin, std::int32_t end) const;

 private:
  std::uint64_t stretch_hash(std::size_t from, std::size_t to) const;

  const std::u32string& chars_;
  const LabelSet& labels_;
  std::vector<std::uint64_t> label_hashes_;  // sorted
  std::size_t longest_label_ = 0;            // in characters of the weaker form
  // Characters that are not web white space, and characters of the weaker
  // form, before each index; the hashes of the weaker form's starts.
  std::vector<std::int32_t> solid_before_;
  std::vector<std::int32_t> weak_before_;
  std::vector<std::uint64_t> weak_hashes_;
  std::vector<std::uint64_t> powers_;
};

}  // namespace ai::plain
