#pragma once

#include <cstdint>
#include <vector>

namespace kelvaro::jpeg {

// Floyd-Steinberg dithering of 8-bit grey rows to 236 evenly spaced levels,
// level j being (j * 255 + 117) / 235, with exactly the arithmetic of the
// library's one-pass colour quantiser: the same level chosen for each value,
// rows taken alternately left to right and right to left, errors kept in
// sixteenths and rounded by adding 8 and shifting down, pixel plus error
// limited to 0..255. Rows must be given top to bottom, every one of them:
// the error carries from row to row.
class GreyDither {
 public:
  explicit GreyDither(int width);

  // Replaces the grey values of the next row by their dithered levels.
  void dither(std::uint8_t* row);

 private:
  int width_;
  bool oddRow_ = false;
  // For each column, what the row above left for it, as the offset of its
  // row in the dither table: (carry in sixteenths + 9) * 256.
  std::vector<std::uint16_t> carry_;
  // The errors of the row just done, as 8 * (error + 1), with a spare column
  // of error 0 at either end.
  std::vector<std::uint8_t> errors_;
};

}  // namespace kelvaro::jpeg
