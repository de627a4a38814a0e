#include "Error.h"

namespace kelvaro {

std::string ReportText(const std::string& text) {
  if (text.empty()) return text;
  // The last byte of a UTF-8 multi-byte character is above 127, so it counts
  // as "above 46" like the double-byte characters it stands for.
  const auto last = static_cast<unsigned char>(text.back());
  return last > 46 ? text + "." : text;
}

}  // namespace kelvaro
