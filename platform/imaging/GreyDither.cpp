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
    : width_(std::max(width, 0)),
      carry_(static_cast<std::size_t>(width_), kMaxCarry * 256),
      errors_(static_cast<std::size_t>(width_) + 2, 8) {}

void GreyDither::dither(std::uint8_t* row) {
  // The pass along the row: the only part where one pixel waits for the one
  // before it. Each pixel's table entry is found from what the row above left
  // for its column and its own value; the previous pixel's error only picks
  // the field.
  const std::uint32_t* next = kTables.next[0].data();
  const std::uint16_t* carry = carry_.data();
  std::uint8_t* errors = errors_.data() + 1;
  const int w = width_;
  unsigned state = 8;  // 8 * (previous pixel's error + 1); none at the row start
  auto step = [&](int x) {
    const int s = row[x];
    const std::uint32_t field = (next[carry[x] + s] >> state) & 0xFF;
    state = field & 31;
    row[x] = static_cast<std::uint8_t>(s + static_cast<int>(field >> 5) - 2);
    errors[x] = static_cast<std::uint8_t>(state);
  };
  if (!oddRow_) {
    for (int x = 0; x < w; ++x) step(x);
  } else {
    for (int x = w - 1; x >= 0; --x) step(x);
  }
  // What this row leaves for each column of the next: 1/16 of the error of
  // the pixel above and behind in this row's direction, 5/16 of the one
  // above, 3/16 of the one above and ahead. Held as 8 * (error + 1), the
  // spare columns at either end being error 0, the weighted sum is
  // 8 * (carry + 9). No pixel waits for another here; the fixed blocks of 16
  // let the compiler use vector instructions.
  std::uint16_t* out = carry_.data();
  const std::uint8_t* behind = errors + (oddRow_ ? 1 : -1);
  const std::uint8_t* ahead = errors + (oddRow_ ? -1 : 1);
  auto leave = [&](int c) {
    out[c] = static_cast<std::uint16_t>(
        (behind[c] + 5 * static_cast<unsigned>(errors[c]) + 3 * static_cast<unsigned>(ahead[c])) << 5);
  };
  int c = 0;
  for (; c + 16 <= w; c += 16)
    for (int k = 0; k < 16; ++k) leave(c + k);
  for (; c < w; ++c) leave(c);
  oddRow_ = !oddRow_;
}

}  // namespace kelvaro::jpeg
