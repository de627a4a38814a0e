#pragma once

#include <initializer_list>

#include <QColor>

namespace kelvaro {

// Text with this much contrast to its background reads for most people (the
// AA level of the Web Content Accessibility Guidelines).
inline constexpr double kReadableContrast = 4.5;

// The contrast ratio of two colours as those guidelines define it: 1 (the
// same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// The first colour that reads on the background; when none does, the one
// that comes closest.
QColor FirstReadable(std::initializer_list<QColor> colours, const QColor& background);

}  // namespace kelvaro
