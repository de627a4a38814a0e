#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace kelvaro {

// Every failure the engine or an adapter reports to the user. The text is what
// the general error report shows.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
  // With a fuller text for the command line, where the window's short text is
  // followed by its cause: the library's words, the system's reason.
  Error(const std::string& text, std::string detailed)
      : std::runtime_error(text), detailed_(std::move(detailed)) {}
  // The fuller text, or the text itself when there is none.
  const char* detailed() const noexcept { return detailed_.empty() ? what() : detailed_.c_str(); }

 private:
  std::string detailed_;
};

// Thrown by a draw that a stop request cut short (SourcePicture::setStop).
// Not an error: whoever asked for the stop ends its run without reporting it.
class Stopped : public std::exception {
 public:
  const char* what() const noexcept override { return "Stopped"; }
};

// The system's text for an errno value, without trailing blanks and periods.
std::string SystemErrorText(int errnum);

// "Cannot open file \"<path>\". <reason>", the reason the system's text for
// errnum or a text of our own.
std::string CannotOpen(const std::string& path, int errnum);
std::string CannotOpen(const std::string& path, const std::string& reason);

// "Cannot create file \"<path>\". <reason>", likewise.
std::string CannotCreate(const std::string& path, int errnum);
std::string CannotCreate(const std::string& path, const std::string& reason);

// An error's text as the general error report words it: a "." is appended
// unless the code of the last character is 46 or lower (blanks, control
// characters, ASCII punctuation up to the full stop). Any other last
// character, a CJK one included, gets it; an empty text stays empty.
std::string ReportText(const std::string& text);

// The text of an error: its message for kelvaro::Error and std::exception,
// "Out of memory" for std::bad_alloc, a fixed text for anything else.
std::string ExceptionText(std::exception_ptr error);

// As ReportText(ExceptionText(error)), with an Error's fuller text in place of
// its text; the full stop goes at the end when the text would have had one.
std::string DetailedReportText(std::exception_ptr error);

}  // namespace kelvaro
