#pragma once

#include <string>

#include "engine/Error.h"

namespace kelvaro {

// The library's own words for a message code, from its table, with no
// parameters filled in.
std::string LibraryMessageText(int code);

// A libjpeg error: the window shows only the library's message code, the
// command line the library's words after it.
class JpegError : public Error {
 public:
  explicit JpegError(int code) : JpegError(code, LibraryMessageText(code)) {}
  // words: the library's message as it formatted it, parameters filled in.
  JpegError(int code, const std::string& words)
      : Error("JPEG error #" + std::to_string(code),
              "JPEG error #" + std::to_string(code) + " (" + words + ")"),
        code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace kelvaro
