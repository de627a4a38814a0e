/*
 * Wraps Qt's event delivery in a catch-all, so that an exception from a handler becomes an error
 * report, or a log line while no reporter is set.
 */
#include "platform/widgets/Application.h"

#include <exception>

#include "engine/Error.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/WindowLog.h"

namespace kelvaro {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    if (messages_) {
      ReportException(*messages_, std::current_exception());
    } else {
      qCCritical(lcWindow, "Error before the window could report it: %s",
                 ExceptionText(std::current_exception()).c_str());
    }
    // The event then counts as not handled.
    return false;
  }
}

}  // namespace kelvaro
