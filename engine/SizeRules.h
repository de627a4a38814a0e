#pragma once

#include <cfloat>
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

// Thumbnail size for an admitted request. Every division gives its quotient
// with a 64-bit significand, rounded to nearest, ties to even, and the sides
// are rounded to whole pixels the same way: the same sizes on every machine.
PixelSize TargetSize(const ThumbnailRequest& request, std::int32_t width, std::int32_t height);

// The two ways TargetSize is computed, both visible so that they can be
// compared: exact integer arithmetic, used where long double is not the x87
// extended type, and that type itself where it is.
namespace exact {
PixelSize TargetSize(const ThumbnailRequest& request, std::int32_t width, std::int32_t height);
}
#if LDBL_MANT_DIG == 64
#define KELVARO_HAS_X87_EXTENDED 1
namespace extended {
PixelSize TargetSize(const ThumbnailRequest& request, std::int32_t width, std::int32_t height);
}
#endif

}  // namespace kelvaro
