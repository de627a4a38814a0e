#pragma once

#include <cstdint>

namespace kelvaro {

// 0: no rule chosen (the commands then make nothing).
enum class SizeRule : std::int32_t {
  None = 0,
  ByRate = 1,
  ByHeight = 2,
  ByWidth = 3,
  Custom = 4,
  FitLongerSide = 5,
};

// Numbers the rule does not use are 0.
struct ThumbnailRequest {
  SizeRule rule = SizeRule::None;
  std::int32_t rate = 0;
  std::int32_t h = 0;
  std::int32_t w = 0;
};

struct PixelSize {
  std::int32_t w = 0;
  std::int32_t h = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Shrink-only test: H < Height and W < Width, strict and signed, whatever the rule.
bool IsAdmitted(const ThumbnailRequest& request, std::int32_t width, std::int32_t height);

// Thumbnail size for an admitted request. Divisions in extended precision,
// rounded half to even by the processor's default mode.
PixelSize TargetSize(const ThumbnailRequest& request, std::int32_t width, std::int32_t height);

}  // namespace kelvaro
