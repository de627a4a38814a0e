#include "RowSampler.h"

#include <algorithm>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "JpegError.h"
#include "engine/Sampling.h"

namespace kelvaro::jpeg {

namespace {

// (a * b) / 255 rounded, for a, b in 0..255.
inline std::uint8_t Scale255(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// Writes the sampled pixels of one decoded row, red first when Rgb, blue
// first otherwise.
template <bool Rgb>
void SampleRow(const RowFormat& format, const std::uint8_t* src,
               const std::vector<std::size_t>& columns, std::uint8_t* dst) {
  constexpr int R = Rgb ? 0 : 2, B = Rgb ? 2 : 0;
  switch (format.components) {
    case 1: {
      // Greyscale, already dithered to its levels.
      for (std::size_t c : columns) {
        const std::uint8_t v = src[c];
        dst[0] = v;
        dst[1] = v;
        dst[2] = v;
        dst += 3;
      }
      break;
    }
    case 3:
      for (std::size_t c : columns) {
        dst[R] = src[c];
        dst[1] = src[c + 1];
        dst[B] = src[c + 2];
        dst += 3;
      }
      break;
    case 4: {
      // CMYK as stored inverted (255 = no ink), which the library passes
      // through as it is: Photoshop's convention, which the library's own
      // tools and the usual readers take for every CMYK file, with an Adobe
      // segment or without.
      for (std::size_t c : columns) {
        const unsigned cyan = src[c], magenta = src[c + 1], yellow = src[c + 2], black = src[c + 3];
        dst[B] = Scale255(yellow, black);
        dst[1] = Scale255(magenta, black);
        dst[R] = Scale255(cyan, black);
        dst += 3;
      }
      break;
    }
    default:
      throw JpegError(JERR_CONVERSION_NOTIMPL);
  }
}

// The same for three components at evenly spaced columns (a whole-number
// ratio, such as rate 50): no table of columns to read.
template <bool Rgb>
void SampleRowEvenly(const std::uint8_t* src, std::size_t first, std::size_t step, std::size_t w,
                     std::uint8_t* dst) {
  constexpr int R = Rgb ? 0 : 2, B = Rgb ? 2 : 0;
  const std::uint8_t* s = src + first;
  for (std::size_t x = 0; x < w; ++x, s += step, dst += 3) {
    dst[R] = s[0];
    dst[1] = s[1];
    dst[B] = s[2];
  }
}

}  // namespace

RowSampler::RowSampler(const RowFormat& format, int W, int H, int w, int h, RowSink& sink)
    : format_(format), H_(H), h_(h), sink_(sink), rgb_(sink.rgb()),
      columns_(static_cast<std::size_t>(std::max(w, 0))) {
  for (int x = 0; x < w; ++x)
    columns_[static_cast<std::size_t>(x)] = static_cast<std::size_t>(SampleIndex(x, w, W)) *
                                            static_cast<std::size_t>(format.components);
  // Greyscale is dithered here rather than by the library's quantiser, in
  // exactly its way; every row goes through it.
  if (format.components == 1) dither_.emplace(W);
  if (format.components == 3 && w >= 2) {
    step_ = columns_[1] - columns_[0];
    for (std::size_t x = 1; x < columns_.size() && step_ != 0; ++x)
      if (columns_[x] - columns_[x - 1] != step_) step_ = 0;
  }
}

void RowSampler::take(int sy, std::uint8_t* row) {
  if (dither_) dither_->dither(row);
  if (ty_ >= h_ || SampleIndex(ty_, h_, H_) != sy) return;
  if (step_ != 0 && rgb_)
    SampleRowEvenly<true>(row, columns_[0], step_, columns_.size(), sink_.nextRow());
  else if (step_ != 0)
    SampleRowEvenly<false>(row, columns_[0], step_, columns_.size(), sink_.nextRow());
  else if (rgb_)
    SampleRow<true>(format_, row, columns_, sink_.nextRow());
  else
    SampleRow<false>(format_, row, columns_, sink_.nextRow());
  sink_.rowDone();
  for (const int end = NextSampleChange(ty_, h_, H_); ++ty_ < end;) sink_.repeatRow();
}

}  // namespace kelvaro::jpeg
