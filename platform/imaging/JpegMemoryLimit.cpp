#include "JpegMemoryLimit.h"

#include <algorithm>
#include <cstdint>

#include "MachineMemory.h"

namespace kelvaro::jpeg {

long MemoryLimit() {
  // Half the physical memory, at least 256 MB; a 100-megapixel progressive
  // photo needs about 600 MB of coefficients. Read once: every decoder asks,
  // and the reading is a system call.
  static const long limit = [] {
    constexpr long kFloor = 256L << 20;
    const std::uint64_t physical = PhysicalMemory();
    if (physical == 0) return 1L << 30;
    return std::max(kFloor, static_cast<long>(physical / 2));
  }();
  return limit;
}

}  // namespace kelvaro::jpeg
