#include <cstring>

#include "app/ProgramIcon.h"
#include "app/ProgramInfo.h"
#include "app/UnitFormMain.h"
#include "platform/widgets/Application.h"

int main(int argc, char** argv) {
  kelvaro::Application app(argc, argv);
  // The title goes to the message boxes and the desktop file; no display
  // name is set, so Qt adds nothing to the window captions. The program name
  // is the window's class, which the desktop file names as well.
  app.setApplicationName(QStringLiteral("kelvaro"));
  app.setDesktopFileName(QStringLiteral("org.example.Kelvaro"));
  app.setWindowIcon(kelvaro::ProgramIcon());

  TFormMain window;
  app.setErrorMessages(&window.messages());
  // kelvaro [--] [PATH]: Qt has taken its own options out of argv. The path
  // stays the bytes it was given.
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  if (first < argc) window.openPathWhenShown(QByteArray(argv[first]));
  window.show();
  return app.exec();
}
