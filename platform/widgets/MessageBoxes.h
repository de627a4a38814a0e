#pragma once

#include <exception>
#include <string>

#include <QString>

#include "engine/Log.h"

namespace kelvaro {

// Everything the window tells the user: the simple message box and the
// general error report. The window is given one, so tests can answer it.
class UserMessages : public Messages {
 public:
  // Shows the error report with the text exactly as passed (see ReportText).
  virtual void showError(const std::string& text) = 0;
};

// The real boxes: application-modal, centred on the screen, one "OK" that
// Enter, Esc and the close box also trigger; the caller waits.
class QtMessages : public UserMessages {
 public:
  explicit QtMessages(QString caption);
  // No icon, the text as passed.
  void show(const std::string& text) override;
  // The stop icon.
  void showError(const std::string& text) override;

 private:
  QString caption_;
};

// Passes every text on in the window's language (ShownEngineText): the
// engine's messages arrive in Chinese.
class TranslatedMessages : public UserMessages {
 public:
  explicit TranslatedMessages(UserMessages& shown) : shown_(shown) {}
  void show(const std::string& text) override;
  void showError(const std::string& text) override;

 private:
  UserMessages& shown_;
};

// The general error report: shows the error through messages.showError.
// Never throws.
void ReportException(UserMessages& messages, std::exception_ptr error) noexcept;

}  // namespace kelvaro
