#include "Error.h"

#include <new>

namespace kelvaro {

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
