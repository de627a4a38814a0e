#pragma once

#include <cstdint>

namespace kelvaro {

// The machine's physical memory in bytes, 0 when the system does not say.
std::uint64_t PhysicalMemory();

// The memory budget of a run when none is given: half of the physical memory
// (1 GB when it is unknown).
std::uint64_t DefaultMemoryBudget(std::uint64_t physicalMemory = PhysicalMemory());

}  // namespace kelvaro
