#include "StreamingDraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "JpegError.h"
#include "engine/Sampling.h"

namespace kelvaro::jpeg {

namespace {

// (a * b) / 255 rounded, for a, b in 0..255.
inline std::uint8_t Scale255(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// Writes the sampled pixels of one decoded row as blue, green, red.
void SampleRow(const jpeg_decompress_struct& cinfo, const std::uint8_t* src,
               const std::vector<std::size_t>& columns, std::uint8_t* dst) {
  switch (cinfo.output_components) {
    case 1: {
      // Quantised greyscale: the row holds colour-map indices.
      const JSAMPLE* levels = cinfo.colormap[0];
      for (std::size_t c : columns) {
        const std::uint8_t v = levels[src[c]];
        dst[0] = v;
        dst[1] = v;
        dst[2] = v;
        dst += 3;
      }
      break;
    }
    case 3:
      for (std::size_t c : columns) {
        dst[0] = src[c + 2];
        dst[1] = src[c + 1];
        dst[2] = src[c];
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
        dst[0] = Scale255(yellow, black);
        dst[1] = Scale255(magenta, black);
        dst[2] = Scale255(cyan, black);
        dst += 3;
      }
      break;
    }
    default:
      throw JpegError(JERR_CONVERSION_NOTIMPL);
  }
}

}  // namespace

bool CanSkipRows(const jpeg_decompress_struct& cinfo) {
  // Proven identical (tests on real photos and the corpus) for sampling
  // factors up to 2: 4:4:4, 4:2:2, 4:4:0, 4:2:0. Taller row groups (factors 3
  // and 4) come out different after a skip.
  return !cinfo.quantize_colors &&
         (cinfo.output_components == 3 || cinfo.output_components == 4) &&
         cinfo.max_h_samp_factor <= 2 && cinfo.max_v_samp_factor <= 2;
}

void DrawStreaming(Decoder& decoder, Raster& target, bool allowSkip) {
  const jpeg_decompress_struct& cinfo = decoder.info();
  const int W = static_cast<int>(cinfo.output_width);
  const int H = static_cast<int>(cinfo.output_height);
  const int comps = cinfo.output_components;
  const int w = target.width();
  const int h = target.height();
  if (comps != 1 && comps != 3 && comps != 4) throw JpegError(JERR_CONVERSION_NOTIMPL);

  std::vector<std::size_t> columns(static_cast<std::size_t>(std::max(w, 0)));
  for (int x = 0; x < w; ++x)
    columns[static_cast<std::size_t>(x)] =
        static_cast<std::size_t>(SampleIndex(x, w, W)) * static_cast<std::size_t>(comps);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(W) * static_cast<std::size_t>(comps));
  std::uint8_t* rowPtr = row.data();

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
      decoder.readRows(&rowPtr, 1);
      ++current;
    }
  };

  const std::size_t stride = target.stride();
  int ty = 0;
  while (ty < h) {
    const int sy = SampleIndex(ty, h, H);
    advanceTo(sy);
    decoder.readRows(&rowPtr, 1);
    SampleRow(cinfo, rowPtr, columns, target.row(ty));
    // Enlarging repeats a source row.
    for (++ty; ty < h && SampleIndex(ty, h, H) == sy; ++ty)
      std::memcpy(target.row(ty), target.row(ty - 1), stride);
  }
  advanceTo(H);
  decoder.finish();
}

}  // namespace kelvaro::jpeg
