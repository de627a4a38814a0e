#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvaro {

// Working raster: 24 bits per pixel, blue, green, red in memory, rows top to
// bottom, no padding between rows. A new raster is white.
// Bytes of the pixels of a width x height raster (0 when either side is 0 or less).
inline std::uint64_t RasterBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3;
}

// The largest raster this program makes, in bytes: a quarter of the machine's
// memory unless set otherwise. Tests set it to try the limit on any machine.
std::size_t RasterLimit();
void SetRasterLimit(std::size_t bytes);

class Raster {
 public:
  Raster() = default;
  // Throws std::bad_alloc when the raster would not fit in memory, instead of
  // letting the system kill the program while the pixels are filled.
  Raster(int width, int height)
      : width_(width), height_(height), pixels_(CheckedSize(width, height), 0xFF) {}

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  std::size_t stride() const { return static_cast<std::size_t>(width_) * 3; }

  std::uint8_t* row(int y) { return pixels_.data() + stride() * static_cast<std::size_t>(y); }
  const std::uint8_t* row(int y) const {
    return pixels_.data() + stride() * static_cast<std::size_t>(y);
  }
  const std::vector<std::uint8_t>& bytes() const { return pixels_; }

 private:
  static std::size_t CheckedSize(int width, int height);

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace kelvaro
