#pragma once

#include <algorithm>
#include <string>

namespace kelvaro {

// Letter case as file names are compared: the ASCII letters folded to lower
// case, every other byte as it is (the bytes of a multi-byte character too).
constexpr unsigned char FoldCase(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// Whole names compared as FoldCase folds them.
inline bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

}  // namespace kelvaro
