#pragma once

#include "PictureIo.h"
#include "Raster.h"

namespace kelvaro {

// EXIF orientations: 1 is the picture as stored; 2 to 4 mirror it or turn it
// half round; 5 to 8 also exchange its width and height.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The stored pixel (column, row) that shows at (x, y) of the turned picture of
// a stored picture width x height.
struct StoredPixel {
  int column = 0;
  int row = 0;
};
StoredPixel StoredPixelAt(int orientation, int x, int y, int width, int height);

// Draws the source turned by the orientation so that it exactly fills the
// target, sampling the turned picture as the draw samples a stored one. The
// source is decoded at its full size first.
void DrawTurned(SourcePicture& source, int orientation, Raster& target);

// The stored raster turned by the orientation into the target, which has the
// turned size: every pixel moved, none sampled.
void Turn(const Raster& stored, int orientation, Raster& target);

}  // namespace kelvaro
