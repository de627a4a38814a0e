#include <optional>
#include <utility>

#include "app/Language.h"
#include "app/ProgramIcon.h"
#include "app/ProgramInfo.h"
#include "app/StartUp.h"
#include "app/UnitFormMain.h"
#include "engine/MemoryBudget.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/system/MachineMemory.h"
#include "platform/system/MachineProcessors.h"
#include "platform/shell/FolderPicker.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/UrlOpener.h"

int main(int argc, char** argv) {
  // --help and --version need no display; without one the window cannot open.
  if (const std::optional<int> status = kelvaro::program::AnswerWithoutWindow(argc, argv)) return *status;
  if (!kelvaro::program::DisplayNamed(argc, argv)) return 1;
  kelvaro::ReturnLargeBuffersToTheSystem();
  std::optional<kelvaro::program::DisplayGuard> displayGuard(std::in_place);
  kelvaro::Application app(argc, argv);
  displayGuard.reset();
  // English on an English desktop (or KELVARO_LANGUAGE=en), Chinese otherwise.
  kelvaro::program::InstallTranslation(app);
  // kelvaro [--] [PATH]: Qt has taken its own options out of argv.
  const kelvaro::program::WindowArguments arguments = kelvaro::program::ReadWindowArguments(argc, argv);
  if (arguments.misuseStatus) return *arguments.misuseStatus;
  // The title goes to the message boxes and the desktop file; no display
  // name is set, so Qt adds nothing to the window captions. The program name
  // is the window's class, which the desktop file names as well; with the
  // organisation's it names the settings' file.
  app.setApplicationName(QString::fromUtf8(kelvaro::program::kProgramName));
  app.setOrganizationName(QString::fromUtf8(kelvaro::program::kProgramName));
  app.setDesktopFileName(QStringLiteral("org.example.Kelvaro"));
  app.setWindowIcon(kelvaro::ProgramIcon());

  // The real services: the JPEG files, half the physical memory for the
  // preview and the batch workers, the message boxes with the application's
  // title, the folder dialog, the desktop's handler for addresses and the
  // processors this process may run on.
  kelvaro::JpegPictureIo pictureIo;
  const kelvaro::MemoryLimits limits = kelvaro::LimitsFor(kelvaro::DefaultMemoryBudget());
  pictureIo.limitMemory(limits);
  kelvaro::MemoryBudget memoryBudget(limits.budget);
  kelvaro::QtMessages messages(QString::fromUtf8(kelvaro::program::kApplicationTitle));
  kelvaro::ShellFolderPicker folderPicker;
  kelvaro::DesktopUrlOpener urlOpener;
  TFormMain window({&messages, &folderPicker, &urlOpener, &pictureIo, &memoryBudget,
                    kelvaro::UsableProcessors()});
  // The safety net for anything a handler lets through.
  app.setErrorMessages(&window.messages());
  if (arguments.path) window.openPathWhenShown(*arguments.path);
  window.show();
  return app.exec();
}
