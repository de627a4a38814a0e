#pragma once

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

// Samples the stored raster turned by the orientation (1 leaves it as it
// is) so that it exactly fills the target: each target pixel takes the
// turned pixel under its centre.
void SampleTurned(const Raster& stored, int orientation, Raster& target);

// The stored raster turned by the orientation into the target, which has the
// turned size: every pixel moved, none sampled.
void Turn(const Raster& stored, int orientation, Raster& target);

}  // namespace kelvaro
