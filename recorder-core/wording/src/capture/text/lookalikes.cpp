#include "recorder/wording/capture/text/lookalikes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "recorder/records/text/scalars.hpp"

namespace recorder::capture::text {
namespace {

using recorder::text::detail::append_scalar;
using recorder::text::detail::next_scalar;

// The look-alikes that prove nothing: "АВЕЅІЈКМНОРСТУХаеѕіјкорсух".
constexpr std::array<char32_t, 26> kLookAlikes = {
    0x0410, 0x0412, 0x0415, 0x0405, 0x0406, 0x0408, 0x041A, 0x041C, 0x041D, 0x041E, 0x0420, 0x0421, 0x0422,
    0x0423, 0x0425, 0x0430, 0x0435, 0x0455, 0x0456, 0x0458, 0x043A, 0x043E, 0x0440, 0x0441, 0x0443, 0x0445};

struct Pair {
  char32_t latin;
  char32_t cyrillic;
};

// Lower case first, then upper case. m and n pair with т and п; Y and У
// are in no pair.
constexpr std::array<Pair, 28> kPairs = {{
    {U'a', 0x0430}, {U'c', 0x0441}, {U'e', 0x0435}, {U'h', 0x04BB}, {U'i', 0x0456}, {U'j', 0x0458},
    {U'k', 0x043A}, {U'm', 0x0442}, {U'n', 0x043F}, {U'o', 0x043E}, {U'p', 0x0440}, {U's', 0x0455},
    {U'x', 0x0445}, {U'y', 0x0443}, {U'A', 0x0410}, {U'B', 0x0412}, {U'C', 0x0421}, {U'E', 0x0415},
    {U'H', 0x041D}, {U'I', 0x0406}, {U'J', 0x0408}, {U'K', 0x041A}, {U'M', 0x041C}, {U'O', 0x041E},
    {U'P', 0x0420}, {U'S', 0x0405}, {U'T', 0x0422}, {U'X', 0x0425},
}};

char32_t partner(char32_t c, bool to_cyrillic) {
  for (const Pair& pair : kPairs) {
    if (!to_cyrillic && pair.cyrillic == c) return pair.latin;
    if (to_cyrillic && pair.latin == c) return pair.cyrillic;
  }
  return c;
}

}  // namespace

bool text_has_distinct_cyrillic(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = next_scalar(text, at);
    if (c < 0x0400 || c > 0x052F) continue;
    if (std::find(kLookAlikes.begin(), kLookAlikes.end(), c) == kLookAlikes.end()) return true;
  }
  return false;
}

std::string swap_script_lookalikes(std::string_view text, bool to_cyrillic) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t at = 0; at < text.size();) append_scalar(out, partner(next_scalar(text, at), to_cyrillic));
  return out;
}

std::string respell_by_piece(const std::vector<std::string_view>& pieces, std::vector<ScriptCounts> counts,
                             bool default_to_cyrillic) {
  std::string out;
  std::size_t n = std::min(pieces.size(), counts.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto [latin_only, cyrillic_only] = counts[i];
    if (latin_only != 0 && cyrillic_only != 0) {
      out += pieces[i];
    } else if (latin_only != 0) {
      out += swap_script_lookalikes(pieces[i], false);
    } else if (cyrillic_only != 0) {
      out += swap_script_lookalikes(pieces[i], true);
    } else {
      out += swap_script_lookalikes(pieces[i], default_to_cyrillic);
    }
  }
  return out;
}

}  // namespace recorder::capture::text
