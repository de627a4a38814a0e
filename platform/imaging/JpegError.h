#pragma once

#include <string>

#include "engine/Error.h"

namespace kelvaro {

// A libjpeg error: the user sees only the library's message code.
class JpegError : public Error {
 public:
  explicit JpegError(int code) : Error("JPEG error #" + std::to_string(code)), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace kelvaro
