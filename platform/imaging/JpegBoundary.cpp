/*
 * Connects libjpeg's error manager to C++: errors jump to the point armed in err.jump, warnings
 * are counted with the first one's text kept, and message codes become strings. InitErrorManager
 * must run before a codec uses the manager.
 */
#include "JpegBoundary.h"

#include "JpegError.h"

namespace kelvaro::jpeg {

namespace {

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(static_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  // Level -1 is a warning; others are traces.
  if (level >= 0) return;
  auto* err = static_cast<ErrorManager*>(cinfo->err);
  // Tested on every warning, not just the first, so running out of data is noticed even when an
  // earlier warning already filled firstWarning.
  if (err->msg_code == JWRN_JPEG_EOF) err->reachedEnd = true;
  if (err->num_warnings++ == 0) (*err->format_message)(cinfo, err->firstWarning);
}
void OutputMessage(j_common_ptr) {}

}  // namespace

void InitErrorManager(ErrorManager& err) {
  jpeg_std_error(&err);
  err.error_exit = ErrorExit;
  err.emit_message = EmitMessage;
  err.output_message = OutputMessage;
  err.firstWarning[0] = '\0';
  err.reachedEnd = false;
}

std::string MessageText(ErrorManager& err) {
  // format_message reads only cinfo->err.
  jpeg_common_struct common{};
  common.err = &err;
  char buffer[JMSG_LENGTH_MAX] = {};
  (*err.format_message)(&common, buffer);
  return buffer;
}

}  // namespace kelvaro::jpeg

namespace kelvaro {

std::string LibraryMessageText(int code) {
  jpeg::ErrorManager err;
  jpeg::InitErrorManager(err);
  err.msg_code = code;
  return jpeg::MessageText(err);
}

}  // namespace kelvaro::jpeg
