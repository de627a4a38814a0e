#pragma once

#include <cstdint>

#include "JpegDecoder.h"
#include "RowSink.h"
#include "engine/Raster.h"

namespace kelvaro::jpeg {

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
