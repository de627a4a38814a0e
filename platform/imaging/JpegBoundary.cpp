#include "JpegBoundary.h"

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

}  // namespace kelvaro::jpeg
