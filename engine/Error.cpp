#include "Error.h"

#include <cstring>
#include <new>

namespace kelvaro {

namespace {

// strerror_r comes in a GNU flavour (returns the text) and an XSI one (fills
// the buffer); these overloads accept either.
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char*) { return result; }

}  // namespace

std::string SystemErrorText(int errnum) {
  char buffer[256] = {};
  std::string text = ErrorTextOf(strerror_r(errnum, buffer, sizeof buffer), buffer);
  while (!text.empty() && (text.back() == '.' || static_cast<unsigned char>(text.back()) <= ' '))
    text.pop_back();
  return text;
}

std::string CannotOpen(const std::string& path, int errnum) {
  return CannotOpen(path, SystemErrorText(errnum));
}

std::string CannotOpen(const std::string& path, const std::string& reason) {
  return "Cannot open file \"" + path + "\". " + reason;
}

std::string CannotCreate(const std::string& path, int errnum) {
  return CannotCreate(path, SystemErrorText(errnum));
}

std::string CannotCreate(const std::string& path, const std::string& reason) {
  return "Cannot create file \"" + path + "\". " + reason;
}

std::string ReportText(const std::string& text) {
  if (text.empty()) return text;
  // The last byte of a UTF-8 multi-byte character is above 127, so it counts
  // as "above 46" like the double-byte characters it stands for.
  const auto last = static_cast<unsigned char>(text.back());
  return last > 46 ? text + "." : text;
}

std::string ExceptionText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
    return "Unknown error";
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

std::string DetailedReportText(std::exception_ptr error) {
  const std::string text = ReportText(ExceptionText(error));
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Error& e) {
    const std::string detailed = e.detailed();
    if (detailed != e.what())
      return text.size() > std::string(e.what()).size() ? detailed + "." : detailed;
  } catch (...) {
  }
  return text;
}

}  // namespace kelvaro
