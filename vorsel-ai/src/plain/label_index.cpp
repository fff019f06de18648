#include "plain/label_index.hpp"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <random>

#include "contracts/measures.hpp"
#include "plain/chars.hpp"

namespace ai::plain {

namespace {

// Hashes are polynomials modulo the Mersenne prime 2^61 - 1, with a base
// drawn once per process, so that no answer can be written to collide.
constexpr std::uint64_t kHashPrime = (std::uint64_t{1} << 61) - 1;

std::uint64_t times_mod(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  std::uint64_t sum = static_cast<std::uint64_t>(product & kHashPrime) + static_cast<std::uint64_t>(product >> 61);
  if (sum >= kHashPrime) sum -= kHashPrime;
  return sum;
}

std::uint64_t plus_mod(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum >= kHashPrime ? sum - kHashPrime : sum;
}

std::uint64_t hash_base() {
  static const std::uint64_t base = [] {
    std::random_device device;
    const std::uint64_t drawn = (std::uint64_t{device()} << 32) | device();
    return drawn % (kHashPrime - (1 << 22)) + (1 << 21);
  }();
  return base;
}

constexpr char32_t kSigma = U'\u03C3';
constexpr char32_t kFinalSigma = U'\u03C2';

// The full lower-case mapping of one character, out of context.
void append_lower(char32_t c, std::u32string& out) {
  if (c < 0x80) {
    out += c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return;
  }
  UChar source[2];
  std::int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
  UChar lower[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t written = u_strToLower(lower, 8, source, length, "", &status);
  if (U_FAILURE(status)) {
    out += c;
    return;
  }
  for (std::int32_t i = 0; i < written;) {
    UChar32 d;
    U16_NEXT(lower, i, written, d);
    out += static_cast<char32_t>(d);
  }
}

char32_t weak(char32_t c) { return c == kFinalSigma ? kSigma : c; }

std::uint64_t hash_of(const std::u32string& text) {
  std::uint64_t hash = 0;
  for (const char32_t c : text) hash = plus_mod(times_mod(hash, hash_base()), weak(c) + 1);
  return hash;
}

}  // namespace

LabelIndex::LabelIndex(const std::u32string& chars, const LabelSet& labels) : chars_(chars), labels_(labels) {
  for (const auto& label : labels_) {
    // Labels are normalized already: collapsed and lower-cased.
    const std::u32string text = to_scalars(label);
    label_hashes_.push_back(hash_of(text));
    longest_label_ = std::max(longest_label_, text.size());
  }
  std::sort(label_hashes_.begin(), label_hashes_.end());

  // The weaker form of the whole block: each run of white space is one
  // space, standing where the run starts.
  const std::size_t n = chars_.size();
  solid_before_.assign(n + 1, 0);
  weak_before_.assign(n + 1, 0);
  std::u32string form;
  for (std::size_t at = 0; at < n; ++at) {
    const bool white = contracts::is_web_whitespace(chars_[at]);
    weak_before_[at] = static_cast<std::int32_t>(form.size());
    solid_before_[at + 1] = solid_before_[at] + (white ? 0 : 1);
    if (!white) {
      append_lower(chars_[at], form);
    } else if (at == 0 || !contracts::is_web_whitespace(chars_[at - 1])) {
      form += U' ';
    }
  }
  weak_before_[n] = static_cast<std::int32_t>(form.size());
  weak_hashes_.assign(form.size() + 1, 0);
  powers_.assign(form.size() + 1, 1);
  for (std::size_t k = 0; k < form.size(); ++k) {
    weak_hashes_[k + 1] = plus_mod(times_mod(weak_hashes_[k], hash_base()), weak(form[k]) + 1);
    powers_[k + 1] = times_mod(powers_[k], hash_base());
  }
}

std::uint64_t LabelIndex::stretch_hash(std::size_t from, std::size_t to) const {
  const std::uint64_t shifted = times_mod(weak_hashes_[from], powers_[to - from]);
  return plus_mod(weak_hashes_[to], kHashPrime - shifted);
}

bool LabelIndex::is_label(std::int32_t begin, std::int32_t end) const {
  const auto b = static_cast<std::size_t>(begin);
  const auto e = static_cast<std::size_t>(end);
  // A label is never empty once its white space is trimmed.
  if (solid_before_[e] == solid_before_[b]) return false;
  std::size_t from = static_cast<std::size_t>(weak_before_[b]);
  std::size_t to = static_cast<std::size_t>(weak_before_[e]);
  // Without the space of white space at either end.
  if (contracts::is_web_whitespace(chars_[b]) && (b == 0 || !contracts::is_web_whitespace(chars_[b - 1]))) ++from;
  if (contracts::is_web_whitespace(chars_[e - 1])) --to;
  if (to - from > longest_label_) return false;
  if (!std::binary_search(label_hashes_.begin(), label_hashes_.end(), stretch_hash(from, to))) return false;
  std::string text;
  for (std::size_t at = b; at < e; ++at) append_utf8(text, chars_[at]);
  return labels_.contains(normalize_label(text));
}

}  // namespace ai::plain
