#pragma once

namespace kelvaro {

// The processors this process may run on: those of its CPU affinity mask (a
// batch scheduler's allocation, taskset), else every one the machine has;
// at least 1.
unsigned UsableProcessors();

}  // namespace kelvaro
