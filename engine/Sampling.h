#pragma once

#include <cstdint>

namespace kelvaro {

// Point sampling: target index i of n takes source index
// floor(((2i+1)N - 1) / 2n) of N, the source pixel under the target pixel's
// centre (the lower one on a boundary). Monotone in i; integer arithmetic only.
inline int SampleIndex(int i, int n, int source) {
  const std::int64_t num = (2 * static_cast<std::int64_t>(i) + 1) * source - 1;
  return static_cast<int>(num / (2 * static_cast<std::int64_t>(n)));
}

// The first target index after i that takes another source index than i
// does: i + 1, or further on where an enlargement repeats a source pixel;
// n after the last.
inline int NextSampleChange(int i, int n, int source) {
  const int taken = SampleIndex(i, n, source);
  for (++i; i < n && SampleIndex(i, n, source) == taken; ++i) {
  }
  return i;
}

}  // namespace kelvaro
