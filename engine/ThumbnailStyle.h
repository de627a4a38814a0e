#pragma once

namespace kelvaro {

// How a thumbnail's pixels are made and written, beyond its size. The
// defaults are the plain thumbnail: point sampling of the full decode,
// quality 90, no colour profile, the picture as stored.
enum class Filter {
  Sample,    // point sampling (the default)
  Box,       // the mean of the source pixels each thumbnail pixel covers
  Lanczos3,  // a separable Lanczos kernel of 3 lobes, widened by the reduction
};

enum class IccMode {
  Drop,  // no profile in the thumbnail, the pixels as decoded (the default)
  Keep,  // the source's embedded profile copied, the pixels as decoded
  Srgb,  // the pixels converted from the embedded profile to sRGB, no profile
};

struct ThumbnailStyle {
  Filter filter = Filter::Sample;
  int quality = 90;  // 1 to 100
  IccMode icc = IccMode::Drop;
  bool autoOrient = false;  // turned by the EXIF orientation

  bool operator==(const ThumbnailStyle&) const = default;
};

}  // namespace kelvaro
