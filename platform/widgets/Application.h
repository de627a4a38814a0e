#pragma once

#include <QApplication>

namespace kelvaro {

class UserMessages;

// The application object. Its notify() is the safety net that keeps
// exceptions from crossing Qt's event loop: whatever a handler lets through
// goes to the general error report.
class Application : public QApplication {
  Q_OBJECT
 public:
  Application(int& argc, char** argv);

  // Where notify() reports; not owned. Until set, nothing is shown.
  void setErrorMessages(UserMessages* messages) { messages_ = messages; }

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  UserMessages* messages_ = nullptr;
};

}  // namespace kelvaro
