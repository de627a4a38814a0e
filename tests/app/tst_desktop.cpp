// The main window on the desktop: opened on a path (the command line, "Open
// With") or by a drop, read under a dark palette, and met through assistive
// technology.
#include <memory>

#include <QAccessible>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

#include "app/UnitFormMain.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/ImageView.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/Application.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/widgets/Recorders.h"

class tst_Desktop : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void openPath_data();
  void openPath();
  void openPathWaitsUntilShown();
  void drop_data();
  void drop();

 private:
  std::unique_ptr<FakeHome> home_;
  QString photos_;
  MessageRecorder messages_;
  ScriptedPicker picker_;
  RecordingOpener opener_;
  std::unique_ptr<TFormMain> form_;
};

void tst_Desktop::initTestCase() {
  home_ = std::make_unique<FakeHome>();
  MakeJpeg(home_->desktop() + "/desk.jpg", 8, 8);
  photos_ = home_->home() + QStringLiteral("/照片");
  QVERIFY(QDir().mkpath(photos_));
  MakeJpeg(photos_ + "/b.JPG", 120, 90);
  MakeJpeg(photos_ + QStringLiteral("/风景.jpg"), 40, 30);
  MakeJpeg(photos_ + "/c.png", 16, 16);
  MakeJpeg(photos_ + "/.d.jpg", 16, 16);
  MakeFile(photos_ + "/notes.txt", "not a picture\n");
  QVERIFY(QDir().mkpath(home_->home() + "/.hidden"));
}

void tst_Desktop::init() {
  messages_ = {};
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(&messages_);
  form_ = std::make_unique<TFormMain>(FormMainServices{&messages_, &picker_, &opener_, nullptr});
}

void tst_Desktop::cleanup() {
  form_.reset();
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(nullptr);
  QDir::setCurrent(QDir::rootPath());
  QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Desktop::openPath_data() {
  QTest::addColumn<QString>("path");      // relative ones start at the home folder
  QTest::addColumn<QString>("folder");    // the tree's and the list's folder afterwards
  QTest::addColumn<QString>("selected");  // the selected entry, or empty
  QTest::addColumn<QString>("size");      // the size label afterwards
  QTest::addColumn<QString>("error");     // the general error report, or empty
  const QString home = home_->home();
  const QString desktop = home_->desktop();
  QTest::newRow("folder") << photos_ << photos_ << "" << "" << "";
  QTest::newRow("folder with a trailing separator and dots")
      << photos_ + "/./../照片/" << photos_ << "" << "" << "";
  QTest::newRow("file") << photos_ + "/b.JPG" << photos_ << "b.JPG" << "尺寸:120x90" << "";
  QTest::newRow("relative file") << "照片/风景.jpg" << photos_ << "风景.jpg" << "尺寸:40x30" << "";
  QTest::newRow("the desktop folder") << desktop << desktop << "" << "" << "";
  QTest::newRow("missing") << home + "/gone" << desktop << "" << ""
                           << "Cannot open file \"" + home + "/gone\". No such file or directory.";
  QTest::newRow("missing file in a folder") << photos_ + "/gone.jpg" << desktop << "" << ""
      << "Cannot open file \"" + photos_ + "/gone.jpg\". No such file or directory.";
  QTest::newRow("a file the list leaves out") << photos_ + "/notes.txt" << desktop << "" << ""
      << "Cannot open file \"" + photos_ +
             "/notes.txt\". The list shows only visible *.jpg and *.jpeg files.";
  QTest::newRow("hidden picture") << photos_ + "/.d.jpg" << desktop << "" << ""
      << "Cannot open file \"" + photos_ +
             "/.d.jpg\". The list shows only visible *.jpg and *.jpeg files.";
  QTest::newRow("hidden folder") << home + "/.hidden" << desktop << "" << ""
      << "Cannot open folder \"" + home + "/.hidden\". The folder tree does not show hidden folders.";
}

// kelvaro PATH: what the window shows afterwards; a path it cannot open
// leaves the start state and is reported once.
void tst_Desktop::openPath() {
  QFETCH(QString, path);
  QFETCH(QString, folder);
  QFETCH(QString, selected);
  QFETCH(QString, size);
  QFETCH(QString, error);
  QDir::setCurrent(home_->home());
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  form_->openPathWhenShown(QFile::encodeName(path));

  QCOMPARE(form_->ShellTreeView1->path(), folder);
  QCOMPARE(form_->FileListBox1->directory(), folder);
  const int row = form_->FileListBox1->selectedIndex();
  QCOMPARE(row < 0 ? QString() : form_->FileListBox1->entries().at(row), selected);
  QCOMPARE(form_->LabFile->text(), size);
  QCOMPARE(form_->Image1->hasPendingPicture() || !form_->Image1->image().isNull(), !selected.isEmpty());
  if (error.isEmpty())
    QCOMPARE(messages_.count(), 0u);
  else
    QCOMPARE(messages_.errors, std::vector<std::string>{error.toStdString()});
  // The folder's node is open in the tree and is the current one.
  QCOMPARE(form_->ShellTreeView1->currentIndex(), form_->ShellTreeView1->selectedNode());
}

// From main(): the window opens first, the report comes after.
void tst_Desktop::openPathWaitsUntilShown() {
  form_->openPathWhenShown(QFile::encodeName(home_->home() + "/gone"));
  QCoreApplication::processEvents();
  QCOMPARE(messages_.count(), 0u);
  form_->show();
  QTRY_COMPARE(messages_.errors.size(), 1u);
  QCOMPARE(form_->ShellTreeView1->path(), home_->desktop());
  form_->openPathWhenShown(QFile::encodeName(photos_));
  QCOMPARE(form_->FileListBox1->directory(), photos_);  // already shown: at once
}

void tst_Desktop::drop_data() {
  QTest::addColumn<QString>("target");  // the widget under the drop
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("selected");
  QTest::newRow("folder on the file list") << "FileListBox1" << photos_ << true << photos_ << "";
  QTest::newRow("file on the rate field") << "editRate" << photos_ + "/b.JPG" << true << photos_
                                          << "b.JPG";
  QTest::newRow("file on the log") << "Memo1" << photos_ + QStringLiteral("/风景.jpg") << true
                                   << photos_ << QStringLiteral("风景.jpg");
  QTest::newRow("text file on the window") << "FormMain" << photos_ + "/notes.txt" << false
                                           << home_->desktop() << "";
  QTest::newRow("png on the tree") << "ShellTreeView1" << photos_ + "/c.png" << false
                                   << home_->desktop() << "";
}

void tst_Desktop::drop() {
  QFETCH(QString, target);
  QFETCH(QString, path);
  QFETCH(bool, accepted);
  QFETCH(QString, folder);
  QFETCH(QString, selected);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  QWidget* w = target == "FormMain" ? form_.get() : form_->findChild<QWidget*>(target);
  QVERIFY(w);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) w = area->viewport();

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  data.setText(QUrl::fromLocalFile(path).toString());  // as file managers add it
  const QPoint pos = w->rect().center();
  QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  QCOMPARE(enter.isAccepted(), accepted);
  if (accepted) {
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    QVERIFY(drop.isAccepted());
  }
  QCOMPARE(form_->FileListBox1->directory(), folder);
  const int row = form_->FileListBox1->selectedIndex();
  QCOMPARE(row < 0 ? QString() : form_->FileListBox1->entries().at(row), selected);
  QCOMPARE(form_->editRate->text(), QStringLiteral("50"));
  QCOMPARE(form_->Memo1->toPlainText(), QString());
  QCOMPARE(messages_.count(), 0u);
}

int main(int argc, char** argv) {
  kelvaro::Application app(argc, argv);
  tst_Desktop test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
