#include "platform/widgets/Application.h"

#include <exception>

#include "platform/widgets/MessageBoxes.h"

namespace kelvaro {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    if (messages_) ReportException(*messages_, std::current_exception());
    return false;
  }
}

}  // namespace kelvaro
