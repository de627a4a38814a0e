#include "JpegBoundary.h"

#include <unistd.h>

#include <algorithm>

namespace kelvaro::jpeg {

namespace {

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(static_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

}  // namespace

void InitErrorManager(ErrorManager& err) {
  jpeg_std_error(&err);
  err.error_exit = ErrorExit;
  err.emit_message = EmitMessage;
  err.output_message = OutputMessage;
}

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
