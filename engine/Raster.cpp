#include "Raster.h"

#include <unistd.h>

#include <atomic>
#include <new>

namespace kelvaro {

namespace {

// A quarter of the machine's memory: a larger raster would push out everything
// else, and the picture and its encoding need room beside it.
std::size_t MachineRasterLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return static_cast<std::size_t>(1) << 31;
  return static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(pageSize);
}

std::atomic<std::size_t>& Limit() {
  static std::atomic<std::size_t> limit{MachineRasterLimit()};
  return limit;
}

}  // namespace

std::size_t RasterLimit() { return Limit().load(std::memory_order_relaxed); }

void SetRasterLimit(std::size_t bytes) { Limit().store(bytes, std::memory_order_relaxed); }

std::size_t Raster::CheckedSize(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  if (bytes > RasterLimit()) throw std::bad_alloc();
  return bytes;
}

}  // namespace kelvaro
