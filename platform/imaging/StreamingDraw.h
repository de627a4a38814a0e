#pragma once

#include "JpegDecoder.h"
#include "engine/Raster.h"

namespace kelvaro::jpeg {

// Whether rows no target row samples may be skipped with jpeg_skip_scanlines
// for this started decompressor and still give exactly the pixels of a full
// decode. Never for greyscale, whose dither carries its error row to row, nor
// for the sampling layouts where skipping was seen to change rows.
bool CanSkipRows(const jpeg_decompress_struct& cinfo);

// Decodes the started picture row by row and point-samples it into the whole
// target, keeping only the rows the sampling takes; reads to the end and
// finishes the decompression, so that errors found after the last row are
// raised too.
void DrawStreaming(Decoder& decoder, Raster& target, bool allowSkip);

}  // namespace kelvaro::jpeg
