/*
 * Keeps one process-wide libjpeg memory limit in an atomic, initialised from the default budget on
 * first use and clamped to the range of long.
 */
#include "JpegMemoryLimit.h"

#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/system/MachineMemory.h"
#include "engine/MemoryBudget.h"

namespace kelvaro::jpeg {

namespace {

std::atomic<long>& Limit() {
  static std::atomic<long> limit{[] {
    const std::uint64_t bytes = LimitsFor(DefaultMemoryBudget()).library;
    constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    return static_cast<long>(bytes < kMost ? bytes : kMost);
  }()};
  return limit;
}

}  // namespace

// Relaxed order is enough, as no other data is published through this value.
long MemoryLimit() { return Limit().load(std::memory_order_relaxed); }

void SetMemoryLimit(long bytes) { Limit().store(bytes, std::memory_order_relaxed); }

}  // namespace kelvaro::jpeg
