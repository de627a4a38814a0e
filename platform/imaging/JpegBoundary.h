#pragma once

// The one place where libjpeg's error exit meets C++: error_exit longjmps back
// into RunGuarded, which returns the message code; callers throw after it
// returned. Nothing with a destructor may live in a frame a longjmp crosses.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "JpegError.h"

namespace kelvaro::jpeg {

struct ErrorManager : jpeg_error_mgr {
  std::jmp_buf jump;
  // The library's words for its first warning, empty when there was none.
  // A fixed buffer: it is filled inside the library, between its jumps.
  char firstWarning[JMSG_LENGTH_MAX];
  // Whether the data ran out (the memory source then supplies an end marker).
  bool reachedEnd;
};

// Standard error fields, error_exit longjmps, warnings and traces print
// nothing; the first warning's words are kept.
void InitErrorManager(ErrorManager& err);

// The library's words for the message it last raised (its code and
// parameters as the error manager holds them).
std::string MessageText(ErrorManager& err);

// Runs one libjpeg phase. fn may hold only trivially destructible locals: a
// libjpeg error leaves it by longjmp. Returns 0, or the library's message code.
template <typename Fn>
int RunGuarded(ErrorManager& err, Fn&& fn) {
  if (setjmp(err.jump)) return err.msg_code != 0 ? err.msg_code : -1;
  fn();
  return 0;
}

// Makes a libjpeg object with the library's create call; on its error the
// half-made object goes with the destroy call, and JpegError is thrown.
template <typename Create, typename Destroy>
void CreateGuarded(ErrorManager& err, Create&& create, Destroy&& destroy) {
  const int code = RunGuarded(err, create);
  if (code == 0) return;
  const std::string words = MessageText(err);
  destroy();
  throw JpegError(code, words);
}

}  // namespace kelvaro::jpeg
