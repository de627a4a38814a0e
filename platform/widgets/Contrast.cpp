/*
 * Picks text colours by measured contrast: candidates are tried in the caller's order, each
 * against the same background.
 */
#include "platform/widgets/Contrast.h"

#include <algorithm>
#include <cmath>

namespace kelvaro {

namespace {

double Luminance(const QColor& c) {
  auto channel = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = c.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
         0.0722 * channel(rgb.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // The larger luminance goes on top, so the order of the arguments does not matter.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor FirstReadable(std::initializer_list<QColor> colours, const QColor& background) {
  // Returned invalid only for an empty list: a ratio is at least 1 and so beats the starting 0.
  QColor best;
  double bestContrast = 0;
  for (const QColor& c : colours) {
    const double contrast = ContrastRatio(c, background);
    if (contrast >= kReadableContrast) return c;
    if (contrast > bestContrast) bestContrast = contrast, best = c;
  }
  return best;
}

}  // namespace kelvaro
