/*
 * Tests a modal folder chooser at three levels: the dialog with its tree and status line, the
 * function that shortens paths, and the picker's blocking call. The tests share one made-up home
 * folder, which initTestCase builds before the first dialog exists, because the expected
 * selections lie in it. Where a dialog object is enough, a test drives it directly; the two exec
 * tests go through runModal, which answers from a timer while choose blocks.
 */
#include <memory>

#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "platform/shell/FolderPicker.h"
#include "platform/shell/ShellTreeView.h"
#include "tests/shell/ShellTestSupport.h"

using kelvaro::ShellFolderDialog;
using kelvaro::ShellFolderPicker;

class tst_FolderPicker : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanup();
  void looks();
  void initialSelection_data();
  void initialSelection();
  void returnedPaths();
  void statusLine();
  void elidePath_data();
  void elidePath();
  void execOk();
  void execCancel();

 private:
  // Runs choose() on the real modal dialog; `answer` acts on it once it is
  // the active modal window. A watchdog fails the test instead of hanging.
  std::optional<QString> runModal(const QString& initial,
                                  const std::function<void(ShellFolderDialog*)>& answer);
  // Destroying this deletes the temporary folder, so it is kept for as long as the test object
  // lives.
  std::unique_ptr<FakeHome> home_;
};

void tst_FolderPicker::initTestCase() {
  home_ = std::make_unique<FakeHome>();
  QVERIFY(QDir(home_->home()).mkpath(QStringLiteral("照片/2005")));
  QVERIFY(QDir(home_->home()).mkpath(".cache/thumbs"));
  QVERIFY(QDir(home_->desktop()).mkpath("work"));
  MakeFile(home_->home() + "/file.jpg");
}

// Runs after each test and each data row. Hidden widgets count as top-level too, so a dialog that
// was closed but not destroyed would fail here; the retry gives pending deletions time to run.
void tst_FolderPicker::cleanup() { QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()); }

void tst_FolderPicker::looks() {
  ShellFolderDialog dialog;
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Browse for Folder"));
  QCOMPARE(dialog.minimumSize(), QSize(366, 340));
  QVERIFY(dialog.isModal());
  QVERIFY(dialog.isSizeGripEnabled());
  QCOMPARE(dialog.okButton()->text(), QStringLiteral("OK"));
  QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
  QVERIFY(dialog.okButton()->isDefault());
  dialog.centreOnScreen();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Centres are whole pixels, so odd and even sizes can round to values one apart.
  QVERIFY(qAbs(dialog.frameGeometry().center().x() - screen.center().x()) <= 1);
  QVERIFY(qAbs(dialog.frameGeometry().center().y() - screen.center().y()) <= 1);
}

void tst_FolderPicker::initialSelection_data() {
  QTest::addColumn<QString>("initial");   // relative to home; "@" alone: absolute as given
  QTest::addColumn<QString>("selected");  // likewise; "DESKTOP" for the desktop directory
  QTest::newRow("empty") << "@" << "DESKTOP";
  QTest::newRow("folder two down") << QStringLiteral("照片/2005") << QStringLiteral("照片/2005");
  QTest::newRow("trailing separator") << QStringLiteral("照片/") << QStringLiteral("照片");
  QTest::newRow("hidden folder shown") << ".cache/thumbs" << ".cache/thumbs";
  QTest::newRow("below the desktop") << QStringLiteral("桌面/work") << QStringLiteral("桌面/work");
  // A path that exists but is no folder falls back to the desktop, just as a missing or empty one
  // does.
  QTest::newRow("a file") << "file.jpg" << "DESKTOP";
  QTest::newRow("missing") << "nothing/here" << "DESKTOP";
  QTest::newRow("root") << "@/" << "@/";
  QTest::newRow("system folder") << "@/usr/share" << "@/usr/share";
}

void tst_FolderPicker::initialSelection() {
  QFETCH(QString, initial);
  QFETCH(QString, selected);
  auto resolve = [&](const QString& s) {
    if (s == "DESKTOP") return home_->desktop();
    // "@" alone becomes the empty string, and "@/usr/share" becomes "/usr/share".
    if (s.startsWith('@')) return s.mid(1);
    return home_->home() + "/" + s;
  };
  ShellFolderDialog dialog;
  dialog.setInitialFolder(resolve(initial));
  const QString expected = QDir::cleanPath(resolve(selected));
  QCOMPARE(dialog.selectedPath(), expected);
  QCOMPARE(dialog.statusLine()->path(), expected);
  // A selected folder under a collapsed ancestor would be out of sight. The walk starts at the
  // parent, as the selected node itself need not be expanded.
  for (QModelIndex i = dialog.tree()->selectedNode().parent(); i.isValid(); i = i.parent())
    QVERIFY(dialog.tree()->isExpanded(i));
}

void tst_FolderPicker::returnedPaths() {
  ShellFolderDialog dialog;
  dialog.setInitialFolder(QString());
  kelvaro::FolderTreeModel& m = *dialog.tree()->folderModel();
  QCOMPARE(dialog.selectedPath(), home_->desktop());
  const QModelIndex computer = m.index(0, 0, m.desktopIndex());
  dialog.tree()->setCurrentIndex(computer);
  QCOMPARE(dialog.selectedPath(), QString());  // no file-system path
  QCOMPARE(dialog.statusLine()->path(), QString());
  // Children are loaded on demand, so they are fetched before row 0 below this node, the root
  // folder, is asked for.
  m.fetchMore(computer);
  dialog.tree()->setCurrentIndex(m.index(0, 0, computer));
  QCOMPARE(dialog.selectedPath(), QStringLiteral("/"));
}

void tst_FolderPicker::statusLine() {
  ShellFolderDialog dialog;
  const QString deep = home_->home() + QStringLiteral("/照片/2005");
  dialog.setInitialFolder(deep);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  kelvaro::PathLabel* label = dialog.statusLine();
  // 14 + 8 * 16 + 11 = 153 characters, far too wide for the 366-pixel dialog but not for the
  // 2000-pixel one. The new width reaches the label through the event loop, hence the retrying
  // checks.
  label->setPath("/home/someone/" + QString("a/long/way/down/").repeated(8) + "photos/2005");
  dialog.resize(366, 340);
  QTRY_VERIFY(label->text().contains("/.../"));
  QVERIFY(label->text().endsWith("/photos/2005"));
  QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
  dialog.resize(2000, 340);
  QTRY_COMPARE(label->text(), label->path());
  dialog.close();
}

void tst_FolderPicker::elidePath_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("room");  // characters
  QTest::addColumn<QString>("shown");
  const QString p = "/home/user/a/b/photos/2005";
  QTest::newRow("fits") << p << 100 << p;
  // The whole path has 26 characters. Putting "..." in place of "user" saves one, so the result
  // fills the 25 exactly.
  QTest::newRow("two parts give way to the dots") << p << 25 << "/home/.../a/b/photos/2005";
  QTest::newRow("tail kept longer") << p << 24 << "/home/.../b/photos/2005";
  // "/home/.../b/photos/2005" needs 23. "/home/.../photos/2005" would fit with 21, but the
  // expected text gives up the head to keep four parts of the tail, in 20 characters.
  QTest::newRow("head only the root") << p << 22 << "/.../a/b/photos/2005";
  QTest::newRow("only the last") << p << 10 << "/.../2005";
  // The dots and the last part are the least that is shown, here 9 characters in a room of 3, so
  // the result can be wider than the room.
  QTest::newRow("too narrow for anything") << p << 3 << "/.../2005";
  QTest::newRow("root") << "/" << 0 << "/";
  QTest::newRow("one part") << "/photos" << 2 << "/photos";
  QTest::newRow("Chinese") << QStringLiteral("/home/用户/照片/二零零五/一月")
                           << 17 << QStringLiteral("/home/.../二零零五/一月");
}

void tst_FolderPicker::elidePath() {
  QFETCH(QString, path);
  QFETCH(int, room);
  QFETCH(QString, shown);
  // The measuring function is passed in, so counting characters instead of pixels makes the rows
  // independent of fonts.
  QCOMPARE(kelvaro::ElidePath(path, [](const QString& s) { return static_cast<int>(s.size()); }, room),
           shown);
}

std::optional<QString> tst_FolderPicker::runModal(
    const QString& initial, const std::function<void(ShellFolderDialog*)>& answer) {
  bool answered = false;
  QTimer poll;
  poll.setInterval(20);
  // choose blocks in the dialog's own event loop, so the answer has to come from a timer started
  // beforehand. The captured locals outlive the timer's ticks, as both end with this function.
  connect(&poll, &QTimer::timeout, this, [&] {
    auto* dialog = qobject_cast<ShellFolderDialog*>(QApplication::activeModalWidget());
    if (!dialog || answered) return;
    // Set before the call, because answer may run events and let the timer tick again while it is
    // still at work.
    answered = true;
    answer(dialog);
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  // Closing the modal window lets choose return, so the check of answered below is reached.
  connect(&watchdog, &QTimer::timeout, this, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  poll.start();
  watchdog.start(10000);
  ShellFolderPicker picker;
  std::optional<QString> result = picker.choose(nullptr, initial);
  // QVERIFY2 leaves its function with a plain return, which does not compile in one that returns a
  // value; the lambda gives it a void function to leave. The result is still returned after a
  // failure.
  [&] { QVERIFY2(answered, "the dialog never became the active modal window"); }();
  return result;
}

void tst_FolderPicker::execOk() {
  const QString folder = home_->home() + QStringLiteral("/照片");
  const std::optional<QString> result = runModal(folder, [](ShellFolderDialog* d) {
    QTest::keyClick(d, Qt::Key_Return);  // OK is the default button
  });
  QVERIFY(result.has_value());
  QCOMPARE(*result, folder);
}

void tst_FolderPicker::execCancel() {
  const std::optional<QString> result =
      runModal(home_->home(), [](ShellFolderDialog* d) { d->cancelButton()->click(); });
  // Cancelling gives no value at all, which keeps it apart from an accepted choice.
  QVERIFY(!result.has_value());
}

QTEST_MAIN(tst_FolderPicker)
#include "tst_folderpicker.moc"
