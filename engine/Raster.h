#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvaro {

// Working raster: 24 bits per pixel, blue, green, red in memory, rows top to
// bottom, no padding between rows. A new raster is white.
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
