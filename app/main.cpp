#include <cstring>

#include "app/ProgramIcon.h"
#include "app/ProgramInfo.h"
#include "app/UnitFormMain.h"
#include "engine/MemoryBudget.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/imaging/MachineMemory.h"
#include "platform/imaging/MachineProcessors.h"
#include "platform/shell/FolderPicker.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/UrlOpener.h"

int main(int argc, char** argv) {
  kelvaro::ReturnLargeBuffersToTheSystem();
  kelvaro::Application app(argc, argv);
  // The title goes to the message boxes and the desktop file; no display
  // name is set, so Qt adds nothing to the window captions. The program name
  // is the window's class, which the desktop file names as well.
  app.setApplicationName(QStringLiteral("kelvaro"));
  app.setDesktopFileName(QStringLiteral("org.example.Kelvaro"));
  app.setWindowIcon(kelvaro::ProgramIcon());

  // The real services: the JPEG files, half the physical memory for the
  // preview and the batch workers, the message boxes with the application's
  // title, the folder dialog, the desktop's handler for addresses and the
  // processors this process may run on.
  kelvaro::JpegPictureIo pictureIo;
  kelvaro::MemoryBudget memoryBudget(kelvaro::DefaultMemoryBudget());
  kelvaro::QtMessages messages(QString::fromUtf8(kelvaro::program::kApplicationTitle));
  kelvaro::ShellFolderPicker folderPicker;
  kelvaro::DesktopUrlOpener urlOpener;
  TFormMain window({&messages, &folderPicker, &urlOpener, &pictureIo, &memoryBudget,
                    kelvaro::UsableProcessors()});
  // The safety net for anything a handler lets through.
  app.setErrorMessages(&window.messages());
  // kelvaro [--] [PATH]: Qt has taken its own options out of argv. The path
  // stays the bytes it was given.
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  if (first < argc) window.openPathWhenShown(QByteArray(argv[first]));
  window.show();
  return app.exec();
}
