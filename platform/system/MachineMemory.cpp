#include "MachineMemory.h"

#include <malloc.h>
#include <unistd.h>

namespace kelvaro {

std::uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t DefaultMemoryBudget(std::uint64_t physicalMemory) {
  if (physicalMemory == 0) return std::uint64_t{1} << 30;
  return physicalMemory / 2;
}

void ReturnLargeBuffersToTheSystem() {
#ifdef M_MMAP_THRESHOLD
  // A fixed threshold also stops glibc from raising it as large blocks are
  // freed, which would put the next ones back into the arenas.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace kelvaro
