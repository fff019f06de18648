#pragma once

// The test run's short pass over the benchmarks (scripts/test sets
// VORSEL_BENCH_SMOKE=1) only shows that each benchmark still runs: a
// benchmark whose full case reads many screens or large frames asks here
// for its smallest case instead. Run by hand, without the variable, every
// benchmark measures its full case.

#include <cstdlib>
#include <cstring>

namespace vorsel_bench {

inline bool smoke() {
  static const bool on = [] {
    const char* v = std::getenv("VORSEL_BENCH_SMOKE");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
  }();
  return on;
}

// The full figure by hand, the smallest one in the short pass: a count of
// screens, rounds or iterations, or a frame's side.
template <typename T>
T smoke_or(T full, T smallest) {
  return smoke() ? smallest : full;
}

}  // namespace vorsel_bench
