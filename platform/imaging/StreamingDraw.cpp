#include "StreamingDraw.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "GreyDither.h"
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
void SampleRow(const jpeg_decompress_struct& cinfo, const std::uint8_t* src,
               const std::vector<std::size_t>& columns, std::uint8_t* dst) {
  constexpr int R = Rgb ? 0 : 2, B = Rgb ? 2 : 0;
  switch (cinfo.output_components) {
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
      // Adobe files store CMYK inverted (255 = no ink), which the library
      // passes through as it is.
      const bool inverted = cinfo.saw_Adobe_marker;
      for (std::size_t c : columns) {
        unsigned cyan = src[c], magenta = src[c + 1], yellow = src[c + 2], black = src[c + 3];
        if (!inverted) {
          cyan = 255 - cyan;
          magenta = 255 - magenta;
          yellow = 255 - yellow;
          black = 255 - black;
        }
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

class RasterSink : public RowSink {
 public:
  explicit RasterSink(Raster& target) : target_(target) {}
  bool rgb() const override { return false; }
  std::uint8_t* nextRow() override { return target_.row(y_); }
  void rowDone() override { ++y_; }
  void repeatRow() override {
    std::memcpy(target_.row(y_), target_.row(y_ - 1), target_.stride());
    ++y_;
  }

 private:
  Raster& target_;
  int y_ = 0;
};

}  // namespace

bool CanSkipRows(const jpeg_decompress_struct& cinfo) {
  // Proven identical (tests on real photos, the corpus and fixtures) for
  // sampling factors up to 2 (4:4:4, 4:2:2, 4:4:0, 4:2:0), and for wide
  // chroma with a vertical factor of 1 (4:1:1, 3:1:1). Other layouts come out
  // different after a skip: vertical factors 3 and 4, and a horizontal factor
  // of 3 or 4 with a vertical one of 2 (4:1:0). Greyscale is dithered, and
  // the dither must see every row.
  const int h = cinfo.max_h_samp_factor, v = cinfo.max_v_samp_factor;
  return !cinfo.quantize_colors &&
         (cinfo.output_components == 3 || cinfo.output_components == 4) &&
         ((h <= 2 && v <= 2) || (h <= 4 && v == 1));
}

void DrawStreaming(Decoder& decoder, int w, int h, RowSink& sink, bool allowSkip) {
  const jpeg_decompress_struct& cinfo = decoder.info();
  const int W = static_cast<int>(cinfo.output_width);
  const int H = static_cast<int>(cinfo.output_height);
  const int comps = cinfo.output_components;
  if (comps != 1 && comps != 3 && comps != 4) throw JpegError(JERR_CONVERSION_NOTIMPL);

  std::vector<std::size_t> columns(static_cast<std::size_t>(std::max(w, 0)));
  for (int x = 0; x < w; ++x)
    columns[static_cast<std::size_t>(x)] =
        static_cast<std::size_t>(SampleIndex(x, w, W)) * static_cast<std::size_t>(comps);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(W) * static_cast<std::size_t>(comps));
  std::uint8_t* rowPtr = row.data();
  // Greyscale is dithered here rather than by the library's quantiser, in
  // exactly its way; every row goes through it.
  std::optional<GreyDither> dither;
  if (comps == 1) dither.emplace(W);
  auto readRow = [&] {
    decoder.readRows(&rowPtr, 1);
    if (dither) dither->dither(rowPtr);
  };

  // Skipping never reaches the last two iMCU rows: skipping to the bottom
  // would mark the input finished, and what follows the scan (a further scan,
  // a stray frame) must still be read by jpeg_finish_decompress.
  const int rowsPerIMCU = cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size;
  const int skipLimit = allowSkip ? H - 2 * rowsPerIMCU : 0;

  auto advanceTo = [&](int wanted) {
    int current = static_cast<int>(cinfo.output_scanline);
    const int skipEnd = std::min(wanted, skipLimit);
    if (skipEnd > current) {
      decoder.skipRows(skipEnd - current);
      current = static_cast<int>(cinfo.output_scanline);
    }
    while (current < wanted) {
      readRow();
      ++current;
    }
  };

  const bool rgb = sink.rgb();
  int ty = 0;
  while (ty < h) {
    const int sy = SampleIndex(ty, h, H);
    advanceTo(sy);
    readRow();
    if (rgb)
      SampleRow<true>(cinfo, rowPtr, columns, sink.nextRow());
    else
      SampleRow<false>(cinfo, rowPtr, columns, sink.nextRow());
    sink.rowDone();
    // Enlarging repeats a source row.
    for (++ty; ty < h && SampleIndex(ty, h, H) == sy; ++ty) sink.repeatRow();
  }
  advanceTo(H);
  decoder.finish();
}

void DrawStreaming(Decoder& decoder, Raster& target, bool allowSkip) {
  RasterSink sink(target);
  DrawStreaming(decoder, target.width(), target.height(), sink, allowSkip);
}

}  // namespace kelvaro::jpeg
