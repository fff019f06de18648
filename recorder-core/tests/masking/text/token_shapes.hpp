#pragma once

// Token-shaped characters made when a test runs, so that no file of the
// tree holds anything that looks like a live key.

#include <cstddef>
#include <string>
#include <string_view>

namespace recorder::masking::testing_support {

inline std::string cycled(std::string_view alphabet, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out += alphabet[i % alphabet.size()];
  return out;
}

// Upper- and lower-case letters and digits, never three lower-case letters
// in a row.
inline std::string mixed(std::size_t n) { return cycled("aB3xQ9mZ2kL7pR4tW8", n); }
inline std::string upper_digits(std::size_t n) { return cycled("Q7ZK2XW9RM4TB8PV", n); }
inline std::string lower_hex(std::size_t n) { return cycled("3f9a0c7e1b5d2a8c4e6f", n); }
inline std::string mixed_hex(std::size_t n) { return cycled("3F9a0C7e1B5d2A8c4E6f", n); }

// The text with each {mixed:N}, {hex:N} and {HEX:N} replaced.
inline std::string expand_token_shapes(std::string text) {
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open)) {
    const std::size_t colon = text.find(':', open);
    const std::size_t close = text.find('}', open);
    if (colon == std::string::npos || close == std::string::npos || colon > close) {
      ++open;
      continue;
    }
    const std::string kind = text.substr(open + 1, colon - open - 1);
    const std::string count = text.substr(colon + 1, close - colon - 1);
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
        (kind != "mixed" && kind != "hex" && kind != "HEX")) {
      ++open;
      continue;
    }
    const std::size_t n = std::stoul(count);
    const std::string shape = kind == "mixed" ? mixed(n) : kind == "hex" ? lower_hex(n) : mixed_hex(n);
    text.replace(open, close - open + 1, shape);
    open += shape.size();
  }
  return text;
}

}  // namespace recorder::masking::testing_support
