#pragma once

#include <cstdint>

namespace kelvaro {

// The machine's physical memory in bytes, 0 when the system does not say.
std::uint64_t PhysicalMemory();

// The memory budget of a run when none is given: half of the physical memory
// (1 GB when it is unknown).
std::uint64_t DefaultMemoryBudget(std::uint64_t physicalMemory = PhysicalMemory());

// Makes every later allocation of 1 MB or more a mapping of its own, which
// goes back to the system when it is freed. The decoder's large buffers (the
// coefficients of a progressive photo, its rows, the thumbnail's bytes) then
// leave nothing behind in the allocating thread's arena, so that the memory a
// run really takes follows its budget, not the number of workers. Called
// once at start, before any thread is made.
void ReturnLargeBuffersToTheSystem();

}  // namespace kelvaro
