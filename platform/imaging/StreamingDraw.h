#pragma once

#include <cstdint>
#include <cstring>

#include "JpegDecoder.h"
#include "RowSink.h"
#include "engine/Raster.h"
#include "engine/ThumbnailStyle.h"

namespace kelvaro::jpeg {

// The rows of a draw written into a whole raster, top to bottom.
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

// Whether rows no target row samples may be skipped with jpeg_skip_scanlines
// for this started decompressor and still give exactly the pixels of a full
// decode. Never for greyscale, whose dither carries its error row to row, nor
// where the library upsamples several rows at a time without context rows
// (narrow 4:2:0, vertical factors 3 and 4, 4:1:0) or with a vertical factor
// above 2: skipping then leaves stale rows behind, or never ends.
bool CanSkipRows(const jpeg_decompress_struct& cinfo);

// Decodes the started picture row by row and point-samples it into a w x h
// target given to the sink, keeping only the rows the sampling takes; reads
// to the end and finishes the decompression, so that errors found after the
// last row are raised too.
//
// With secondThread the sink is fed on a second thread, a few rows behind the
// decoding: colour is sampled as it is decoded and the sampled rows go over
// (so that the sink, the encoder for a thumbnail, runs beside the decoding);
// grey rows go over whole and are dithered there. The sink sees the same rows
// in the same order, and an error is thrown here after the rows before it.
// Without a thread to be had the draw runs alone.
void DrawStreaming(Decoder& decoder, int w, int h, RowSink& sink, bool allowSkip,
                   bool secondThread = false);

// The same into a whole raster.
void DrawStreaming(Decoder& decoder, Raster& target, bool allowSkip, bool secondThread = false);

// The smallest DCT scale, in eighths (1 to 8), at which a W x H picture still
// decodes to at least margin times a w x h target on both sides; 8 when none
// is smaller. Twice the target keeps the filters' quality: at once the
// target, the library's reduced IDCT does much of the reduction, and it
// blurs less than the filters do. A filtered draw decodes at that scale and resamples from
// there.
inline constexpr int kDctMargin = 2;
int DctEighths(int W, int H, int w, int h, int margin = kDctMargin);

// Decodes the started picture row by row and resamples it with the filter
// (box or Lanczos 3, RowResampler) into a w x h target given to the sink;
// every row is read, none kept beyond the filter's taps; finishes the
// decompression, so that errors found after the last row are raised too.
void DrawResampled(Decoder& decoder, Filter filter, int w, int h, RowSink& sink);
// The same into a whole raster.
void DrawResampled(Decoder& decoder, Filter filter, Raster& target);

// Whether a second thread gains more than it costs for a sourceWidth x
// sourceHeight picture drawn at w x h, encoded as it is drawn or not: from a
// megapixel on, for grey (the dither costs about what the decoding does) and
// for an encoded thumbnail of a quarter of a megapixel or more. A raster of
// colour leaves the second thread nothing to do.
bool SecondThreadPays(int sourceWidth, int sourceHeight, int w, int h, bool grey, bool encoded);

// The memory a draw with secondThread holds beside a draw without, for a
// picture sourceWidth pixels wide drawn targetWidth wide.
std::uint64_t SecondThreadBytes(int sourceWidth, int targetWidth, bool grey);

}  // namespace kelvaro::jpeg
