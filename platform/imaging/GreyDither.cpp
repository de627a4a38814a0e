#include "GreyDither.h"

#include <algorithm>
#include <array>

namespace kelvaro::jpeg {

namespace {

constexpr int kLevels = 236;

// The level value each grey value maps to: the nearest level, ties going the
// way of the library's colour index (level j takes the values up to
// ((2j + 1) * 255 + 235) / 470).
struct LevelTable {
  std::array<std::uint8_t, 256> level{};
  constexpr LevelTable() {
    constexpr int maxj = kLevels - 1;
    int j = 0;
    int largest = (255 + maxj) / (2 * maxj);
    for (int v = 0; v < 256; ++v) {
      while (v > largest) {
        ++j;
        largest = ((2 * j + 1) * 255 + maxj) / (2 * maxj);
      }
      level[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((j * 255 + maxj / 2) / maxj);
    }
  }
};

constexpr LevelTable kTable;

// The error carried into a pixel, rounded: errors are in sixteenths and the
// shift rounds towards minus infinity, so adding 8 rounds to nearest.
inline int Rounded(int sixteenths) { return (sixteenths + 8) >> 4; }

}  // namespace

GreyDither::GreyDither(int width)
    : width_(std::max(width, 0)), errors_(static_cast<std::size_t>(width_) + 2, 0) {}

void GreyDither::dither(std::uint8_t* row) {
  // For the pixel at column x, errors_[x + 1] holds what the row above left
  // for it. As the pass moves on, the entry behind the pixel is overwritten
  // with what this row leaves for the next one (3/16 + 5/16 + 1/16 of the
  // errors of its three neighbours above), and the pixel ahead gets 7/16.
  int cur = 0;          // 7/16 of the previous pixel's error, in sixteenths
  int belowPrev = 0;    // sum so far for the column behind, next row
  int belowHere = 0;    // 1/16 part for the column of the previous pixel
  int* errors = errors_.data();
  auto step = [&](std::uint8_t& sample, int* behind, int ahead) {
    int v = Rounded(cur + ahead) + sample;
    v = std::clamp(v, 0, 255);
    const int q = kTable.level[static_cast<std::size_t>(v)];
    sample = static_cast<std::uint8_t>(q);
    const int e = v - q;
    *behind = belowPrev + 3 * e;
    belowPrev = belowHere + 5 * e;
    belowHere = e;
    cur = 7 * e;
  };
  const int w = width_;
  if (!oddRow_) {
    for (int x = 0; x < w; ++x) step(row[x], errors + x, errors[x + 1]);
    errors[w] = belowPrev;
  } else {
    for (int x = w - 1; x >= 0; --x) step(row[x], errors + x + 2, errors[x + 1]);
    errors[1] = belowPrev;
  }
  oddRow_ = !oddRow_;
}

}  // namespace kelvaro::jpeg
