/*
 * Holds one process-wide byte limit and checks a raster's size against it before its pixels are
 * allocated.
 */
#include "Raster.h"

#include <atomic>
#include <new>

namespace kelvaro {

namespace {

// Until the program sets its run's limits (PictureIo::limitMemory), 2 GB.
std::atomic<std::size_t>& Limit() {
  static std::atomic<std::size_t> limit{static_cast<std::size_t>(1) << 31};
  return limit;
}

}  // namespace

std::size_t RasterLimit() { return Limit().load(std::memory_order_relaxed); }

void SetRasterLimit(std::size_t bytes) { Limit().store(bytes, std::memory_order_relaxed); }

std::size_t Raster::CheckedSize(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  // Widened before multiplying, as int would overflow: 30000 x 30000 x 3 is 2,700,000,000 bytes,
  // over the starting limit, so it throws.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  if (bytes > RasterLimit()) throw std::bad_alloc();
  return bytes;
}

}  // namespace kelvaro
