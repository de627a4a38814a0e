#pragma once

namespace kelvaro::jpeg {

// Memory libjpeg may use for one picture: whole-image buffers (progressive
// files) beyond it fail with a JPEG error instead of exhausting the machine.
// Until set, that of the default budget (LimitsFor(DefaultMemoryBudget())),
// read once: every decoder asks, and reading the machine is a system call.
long MemoryLimit();
void SetMemoryLimit(long bytes);

}  // namespace kelvaro::jpeg
