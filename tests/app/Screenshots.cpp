// Pictures of both windows for people to look at (not a test): the main
// window at its start, with a rule and the custom folder chosen, and the About
// window and the settings window, drawn offscreen and saved as PNG files, in
// the language the program would take (KELVARO_LANGUAGE=en for English).
//
//   kelvaro-screenshots [folder]     (default: ./screenshots)
#include <cstdio>

#include <QDir>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/Language.h"
#include "app/UnitFormAbout.h"
#include "app/UnitFormMain.h"
#include "app/UnitFormSettings.h"
#include "engine/ThumbnailWriter.h"
#include "platform/widgets/Application.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/widgets/Recorders.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  kelvaro::Application app(argc, argv);
  kelvaro::program::InstallTranslation(app);
  const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
  if (!dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "kelvaro-screenshots: cannot make the folder %s\n", qPrintable(dir.path()));
    return 1;
  }
  MessageRecorder messages;
  ScriptedPicker picker;
  RecordingOpener opener;
  TFormMain form(TestServices(&messages, &picker, &opener));
  form.log().append(kelvaro::WrittenLine("/home/me/a.jpg", "/home/me/tba.jpg"));
  form.ProgressBar1->show();
  form.ProgressBar1->setRange(0, 4);
  form.ProgressBar1->setValue(1);
  form.show();
  bool saved = QTest::qWaitForWindowExposed(&form);
  saved = saved && form.grab().save(dir.filePath(QStringLiteral("main-window.png")));
  form.rb4->click();
  form.rbname2->click();
  saved = saved && form.grab().save(dir.filePath(QStringLiteral("main-window-rule4-custom-folder.png")));

  TFormAbout about(opener, &form);
  about.show();
  saved = saved && QTest::qWaitForWindowExposed(&about);
  saved = saved && about.grab().save(dir.filePath(QStringLiteral("about-window.png")));
  about.close();

  TFormSettings settings(form.thumbnailStyle(), &form);
  settings.show();
  saved = saved && QTest::qWaitForWindowExposed(&settings);
  saved = saved && settings.grab().save(dir.filePath(QStringLiteral("settings-window.png")));
  if (!saved) {
    std::fprintf(stderr, "kelvaro-screenshots: could not draw or save the pictures\n");
    return 1;
  }
  std::printf("%s\n", qPrintable(dir.absolutePath()));
  return 0;
}
