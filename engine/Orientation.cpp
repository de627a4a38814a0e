/*
 * Copies a stored picture, turned, into a target raster, three bytes a pixel. Both copy loops go
 * over the target and ask StoredPixelAt where each pixel comes from, so they need no separate code
 * per orientation. SampleTurned first scales target coordinates to the turned size; Turn uses them
 * unchanged.
 */
#include "Orientation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Sampling.h"

namespace kelvaro {

// For 5 to 8, x runs below height and y below width. Orientation 6 on a stored 4 x 3 picture: (0,
// 0) reads column 0, row 2, and (2, 0) reads column 0, row 0.
StoredPixel StoredPixelAt(int orientation, int x, int y, int width, int height) {
  switch (orientation) {
    case 2: return {width - 1 - x, y};
    case 3: return {width - 1 - x, height - 1 - y};
    case 4: return {x, height - 1 - y};
    case 5: return {y, x};
    case 6: return {y, height - 1 - x};
    case 7: return {width - 1 - y, height - 1 - x};
    case 8: return {width - 1 - y, x};
    default: return {x, y};
  }
}

void SampleTurned(const Raster& stored, int orientation, Raster& target) {
  // The turned picture is turnedW x turnedH; the target pixel's centre lies
  // somewhere in the stored one.
  const int W = stored.width(), H = stored.height();
  const int turnedW = SwapsSides(orientation) ? H : W;
  const int turnedH = SwapsSides(orientation) ? W : H;
  const int w = target.width(), h = target.height();
  // The sampled column doesn't depend on y, so it is worked out once for all rows.
  std::vector<int> columns(static_cast<std::size_t>(std::max(w, 0)));
  for (int x = 0; x < w; ++x) columns[static_cast<std::size_t>(x)] = SampleIndex(x, w, turnedW);
  for (int y = 0; y < h; ++y) {
    const int ty = SampleIndex(y, h, turnedH);
    std::uint8_t* dst = target.row(y);
    for (int x = 0; x < w; ++x) {
      const StoredPixel p = StoredPixelAt(orientation, columns[static_cast<std::size_t>(x)], ty, W, H);
      std::memcpy(dst + 3 * static_cast<std::size_t>(x),
                  stored.row(p.row) + 3 * static_cast<std::size_t>(p.column), 3);
    }
  }
}

void Turn(const Raster& stored, int orientation, Raster& target) {
  const int W = stored.width(), H = stored.height();
  // The loops trust the target's size: one larger than the turned picture would give positions
  // outside the stored raster.
  for (int y = 0; y < target.height(); ++y) {
    std::uint8_t* dst = target.row(y);
    for (int x = 0; x < target.width(); ++x) {
      const StoredPixel p = StoredPixelAt(orientation, x, y, W, H);
      std::memcpy(dst + 3 * static_cast<std::size_t>(x),
                  stored.row(p.row) + 3 * static_cast<std::size_t>(p.column), 3);
    }
  }
}

}  // namespace kelvaro
