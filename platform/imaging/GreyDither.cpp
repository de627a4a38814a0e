#include "GreyDither.h"

#include <algorithm>
#include <array>

namespace kelvaro::jpeg {

namespace {

constexpr int kLevels = 236;

// The error carried into a pixel, rounded: errors are in sixteenths and the
// shift rounds towards minus infinity, so adding 8 rounds to nearest.
constexpr int Rounded(int sixteenths) { return (sixteenths + 8) >> 4; }

// Each pixel's own error (value minus its level) is -1, 0 or 1, so what a
// row leaves for a column of the next (1, 5 and 3 sixteenths of three such
// errors) lies within -9..9.
constexpr int kMaxCarry = 9;

struct Tables {
  // The level each grey value maps to: the nearest level, ties going the way
  // of the library's colour index (level j takes the values up to
  // ((2j + 1) * 255 + 235) / 470).
  std::array<std::uint8_t, 256> level{};
  // For an error carried from the row above and a sample value, the outcome
  // for each error of the pixel before it (-1, 0, 1), as three 8-bit fields:
  // the low five bits hold 8 * (this pixel's error + 1), which is the shift
  // that selects the next pixel's field; the top three bits hold the level
  // minus the sample, plus 2. This keeps the step from pixel to pixel, the
  // only one that cannot overlap with the next pixel's, down to a shift and
  // a mask.
  std::array<std::array<std::uint32_t, 256>, 2 * kMaxCarry + 1> next{};
  int maxError = 0;

  constexpr Tables() {
    constexpr int maxj = kLevels - 1;
    int j = 0;
    int largest = (255 + maxj) / (2 * maxj);
    for (int v = 0; v < 256; ++v) {
      while (v > largest) {
        ++j;
        largest = ((2 * j + 1) * 255 + maxj) / (2 * maxj);
      }
      level[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((j * 255 + maxj / 2) / maxj);
      const int e = v - level[static_cast<std::size_t>(v)];
      maxError = std::max(maxError, e < 0 ? -e : e);
    }
    for (int carry = -kMaxCarry; carry <= kMaxCarry; ++carry)
      for (int s = 0; s < 256; ++s) {
        std::uint32_t code = 0;
        for (int before = -1; before <= 1; ++before) {
          const int v = std::clamp(s + Rounded(carry + 7 * before), 0, 255);
          const int q = level[static_cast<std::size_t>(v)];
          const auto field = static_cast<std::uint32_t>(8 * (v - q + 1) | (q - s + 2) << 5);
          code |= field << (8 * (before + 1));
        }
        next[static_cast<std::size_t>(carry + kMaxCarry)][static_cast<std::size_t>(s)] = code;
      }
  }
};

constexpr Tables kTables;
static_assert(kTables.maxError == 1, "the carry bound rests on errors of at most 1");

}  // namespace

GreyDither::GreyDither(int width)
    : width_(std::max(width, 0)), errors_(static_cast<std::size_t>(width_) + 2, 0) {}

void GreyDither::dither(std::uint8_t* row) {
  // For the pixel at column x, errors_[x + 1] holds what the row above left
  // for it. As the pass moves on, the entry behind the pixel is overwritten
  // with what this row leaves for the next one (3/16, 5/16 and 1/16 of the
  // errors of its three neighbours above), and the pixel ahead gets 7/16.
  unsigned state = 8;  // 8 * (previous pixel's error + 1); none at the row start
  int belowPrev = 0;   // sum so far for the column behind, next row
  int belowHere = 0;   // 1/16 part for the column of the previous pixel
  std::int8_t* errors = errors_.data();
  const std::uint32_t* next = kTables.next[kMaxCarry].data();  // carry 0
  auto step = [&](std::uint8_t& sample, std::int8_t* behind, int carry) {
    const int s = sample;
    const std::uint32_t field = (next[carry * 256 + s] >> state) & 0xFF;
    state = field & 31;
    sample = static_cast<std::uint8_t>(s + static_cast<int>(field >> 5) - 2);
    const int e = static_cast<int>(state >> 3) - 1;
    *behind = static_cast<std::int8_t>(belowPrev + 3 * e);
    belowPrev = belowHere + 5 * e;
    belowHere = e;
  };
  const int w = width_;
  if (!oddRow_) {
    for (int x = 0; x < w; ++x) step(row[x], errors + x, errors[x + 1]);
    errors[w] = static_cast<std::int8_t>(belowPrev);
  } else {
    for (int x = w - 1; x >= 0; --x) step(row[x], errors + x + 2, errors[x + 1]);
    errors[1] = static_cast<std::int8_t>(belowPrev);
  }
  oddRow_ = !oddRow_;
}

}  // namespace kelvaro::jpeg
