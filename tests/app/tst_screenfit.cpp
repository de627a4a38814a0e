// The main window on a screen smaller than its design: 1600 x 1000 pixels at
// a scale factor of 2 leave 800 x 500, and 1600 x 500 pixels leave 800 x 250,
// less than the window's controls need (the test's environment sets both).
#include <QScreen>
#include <QTest>

#include "app/UnitFormMain.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/widgets/Recorders.h"

class tst_ScreenFit : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanup();
  void startAndLeastSizeFitTheAvailableArea();
  void titleBarStaysOnTheScreen();
};

void tst_ScreenFit::initTestCase() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  QVERIFY(screen);
  const QSize area = screen->availableGeometry().size();
  if (area != QSize(800, 500) && area != QSize(800, 250))
    QSKIP("needs a small offscreen screen at scale factor 2 (see tests/app/CMakeLists.txt)");
}

void tst_ScreenFit::cleanup() { QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()); }

void tst_ScreenFit::startAndLeastSizeFitTheAvailableArea() {
  if (QGuiApplication::primaryScreen()->availableGeometry().height() != 500)
    QSKIP("for the 800 x 500 screen");
  MessageRecorder messages;
  ScriptedPicker picker;
  RecordingOpener opener;
  auto form = std::make_unique<TFormMain>(TestServices(&messages, &picker, &opener));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // As wide as designed, as high as the screen allows.
  QCOMPARE(form->size(), QSize(800, 500));
  QVERIFY(form->minimumSize().width() <= area.width());
  QVERIFY(form->minimumSize().height() <= area.height());
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  // The title bar on the screen (the frame's edges may reach beyond it by
  // their width: the window's inside is as large as the area).
  QVERIFY(form->frameGeometry().top() >= area.top());
  QVERIFY(form->frameGeometry().left() >= area.left());
  // Made smaller, it comes back to what fits, not to 800 x 600.
  form->resize(300, 200);
  QCOMPARE(form->size(), QSize(800, 500));
  form.reset();
}

// However small the screen, the window opens with its title bar on it.
void tst_ScreenFit::titleBarStaysOnTheScreen() {
  MessageRecorder messages;
  ScriptedPicker picker;
  RecordingOpener opener;
  auto form = std::make_unique<TFormMain>(TestServices(&messages, &picker, &opener));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QVERIFY(form->minimumSize().height() <= area.height());
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  QVERIFY(form->frameGeometry().top() >= area.top());
  QVERIFY(form->frameGeometry().left() >= area.left());
  form.reset();
}

QTEST_MAIN(tst_ScreenFit)
#include "tst_screenfit.moc"
