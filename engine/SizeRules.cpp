#include "SizeRules.h"

#include <cmath>

namespace kelvaro {

namespace {

// llrintl rounds in the current mode, which this program never changes from
// the default round-to-nearest, ties to even.
std::int32_t Round(long double v) { return static_cast<std::int32_t>(std::llrint(v)); }

// Exact 32-bit integer product, as the rules define it; wraps like the
// original 32-bit arithmetic instead of being undefined.
long double Product(std::int32_t a, std::int32_t b) {
  return static_cast<long double>(static_cast<std::int32_t>(
      static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)));
}

}  // namespace

bool IsAdmitted(const ThumbnailRequest& request, std::int32_t width, std::int32_t height) {
  return request.h < height && request.w < width;
}

PixelSize TargetSize(const ThumbnailRequest& r, std::int32_t width, std::int32_t height) {
  switch (r.rule) {
    case SizeRule::ByRate:
      return {Round(Product(width, r.rate) / 100.0L), Round(Product(height, r.rate) / 100.0L)};
    case SizeRule::ByHeight:
      return {Round(Product(width, r.h) / static_cast<long double>(height)), r.h};
    case SizeRule::ByWidth:
      return {r.w, Round(Product(height, r.w) / static_cast<long double>(width))};
    case SizeRule::Custom:
      return {r.w, r.h};
    case SizeRule::FitLongerSide: {
      const long double ratio = width >= height
                                    ? static_cast<long double>(width) / r.w
                                    : static_cast<long double>(height) / r.h;
      return {Round(width / ratio), Round(height / ratio)};
    }
    case SizeRule::None:
      break;
  }
  return {0, 0};
}

}  // namespace kelvaro
