#include "JpegMemoryLimit.h"

#include <unistd.h>

#include <algorithm>

namespace kelvaro::jpeg {

long MemoryLimit() {
  // Half the physical memory, at least 256 MB; a 100-megapixel progressive
  // photo needs about 600 MB of coefficients.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  constexpr long kFloor = 256L << 20;
  if (pages <= 0 || pageSize <= 0) return 1L << 30;
  return std::max(kFloor, pages / 2 * pageSize);
}

}  // namespace kelvaro::jpeg
