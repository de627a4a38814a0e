#include "app/ProgramIcon.h"
#include "app/Settings.h"
#include "app/UnitFormMain.h"
#include "platform/widgets/Application.h"

int main(int argc, char** argv) {
  kelvaro::Application app(argc, argv);
  // The title goes to the message boxes and the desktop file; no display
  // name is set, so Qt adds nothing to the window captions.
  app.setApplicationName(QStringLiteral("kelvaro"));
  app.setDesktopFileName(QStringLiteral("org.example.Kelvaro"));
  app.setWindowIcon(kelvaro::ProgramIcon());

  TFormMain window;
  app.setErrorMessages(&window.messages());
  window.show();
  return app.exec();
}
