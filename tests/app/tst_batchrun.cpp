// A batch run and the window's event loop: whatever arrives during the run (a
// close, a queued box, a handler call, a key) is carried out after it, in
// order, and nothing is lost. Events are made the way the window system makes
// them, on the real window.
#include <memory>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include "app/UnitFormMain.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/ImageView.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/Application.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/widgets/Recorders.h"

namespace {

// Lists every box with what the window looked like when it opened. With
// `modal`, each box is a real application-modal dialog that a person closes
// a moment later, so it takes the events a real box would take.
class BoxRecorder : public kelvaro::UserMessages {
 public:
  struct Box {
    std::string text;
    bool error;
    int logLines;
    bool windowVisible;
  };
  explicit BoxRecorder(const std::unique_ptr<TFormMain>& form) : form_(form) {}
  void show(const std::string& text) override { open(text, false); }
  void showError(const std::string& text) override { open(text, true); }

  std::vector<Box> boxes;
  bool modal = false;

 private:
  void open(const std::string& text, bool error) {
    const QString log = form_->Memo1->toPlainText();
    boxes.push_back({text, error, log.isEmpty() ? 0 : static_cast<int>(log.count('\n')) + 1,
                     form_->isVisible()});
    if (!modal) return;
    QDialog box;
    box.setWindowModality(Qt::ApplicationModal);
    QTimer::singleShot(50, &box, &QDialog::accept);
    box.exec();
  }
  const std::unique_ptr<TFormMain>& form_;
};

// Counts the close requests the window gets and notes the log's length then.
class CloseWatcher : public QObject {
 public:
  explicit CloseWatcher(TFormMain& form) : form_(form) { form.installEventFilter(this); }
  std::vector<int> logLinesAtRequest;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close)
      logLinesAtRequest.push_back(static_cast<int>(form_.Memo1->blockCount()));
    return false;
  }

 private:
  TFormMain& form_;
};

}  // namespace

class tst_BatchRun : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void closeWaitsForTheRunsEnd_data();
  void closeWaitsForTheRunsEnd();
  void whatArrivesDuringARunComesAfterIt_data();
  void whatArrivesDuringARunComesAfterIt();

 private:
  QString folder(const QString& name) const { return home_->home() + "/" + name; }
  void makeFolder(const QString& name, int pictures, int brokenAt = -1);
  void open(const QString& path);

  std::unique_ptr<FakeHome> home_;
  std::unique_ptr<TFormMain> form_;
  BoxRecorder boxes_{form_};
  ScriptedPicker picker_;
  RecordingOpener opener_;
};

void tst_BatchRun::initTestCase() { home_ = std::make_unique<FakeHome>(); }

void tst_BatchRun::init() {
  boxes_.boxes.clear();
  boxes_.modal = false;
  form_ = std::make_unique<TFormMain>(TestServices(&boxes_, &picker_, &opener_));
  // As in the program: what escapes a handler goes to the window's report.
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(&form_->messages());
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void tst_BatchRun::cleanup() {
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(nullptr);
  form_.reset();
  QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_BatchRun::makeFolder(const QString& name, int pictures, int brokenAt) {
  QDir(folder(name)).removeRecursively();
  QVERIFY(QDir().mkpath(folder(name)));
  for (int i = 0; i < pictures; ++i) {
    const QString path = folder(name) + QString("/p%1.jpg").arg(i, 2, 10, QChar('0'));
    if (i == brokenAt)
      MakeFile(path, "not a picture");
    else
      MakeJpeg(path, 320, 240);
  }
}

void tst_BatchRun::open(const QString& path) {
  QVERIFY2(form_->ShellTreeView1->selectPath(path), qPrintable(path));
  QCOMPARE(form_->FileListBox1->directory(), path);
}

void tst_BatchRun::closeWaitsForTheRunsEnd_data() {
  QTest::addColumn<unsigned>("jobs");
  QTest::addColumn<bool>("error");
  QTest::addColumn<bool>("closeBox");  // else a queued close() call
  for (unsigned jobs : {1u, 4u})
    for (bool error : {false, true})
      for (bool closeBox : {true, false})
        QTest::addRow("%u job%s, %s, %s", jobs, jobs == 1 ? "" : "s",
                      error ? "ends with an error" : "ends well",
                      closeBox ? "close box" : "close call")
            << jobs << error << closeBox;
}

// A close asked for during a run: the window stays until the run has ended
// and its error report has been closed, then closes. The close box comes as
// input, which the window system holds during the run (a box opened before it
// is delivered would swallow it); a close() call arrives in the middle of it.
void tst_BatchRun::closeWaitsForTheRunsEnd() {
  QFETCH(unsigned, jobs);
  QFETCH(bool, error);
  QFETCH(bool, closeBox);
  makeFolder("close", 12, error ? 8 : -1);
  open(folder("close"));
  form_->batchJobs = jobs;
  boxes_.modal = true;
  CloseWatcher watcher(*form_);
  std::vector<bool> visibleDuringRun;
  connect(form_->ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
    visibleDuringRun.push_back(form_->isVisible());
    if (value != 2) return;
    if (closeBox)
      QWindowSystemInterface::handleCloseEvent(form_->windowHandle());
    else
      QMetaObject::invokeMethod(form_.get(), &QWidget::close, Qt::QueuedConnection);
  });
  form_->SpeedButton2->click();
  disconnect(form_->ProgressBar1, nullptr, this, nullptr);

  const int lines = error ? 8 : 12;
  QCOMPARE(form_->Memo1->blockCount(), lines);
  // From the bar's 0 on.
  QCOMPARE(visibleDuringRun, std::vector<bool>(static_cast<std::size_t>(lines) + 1, true));
  if (!closeBox) {
    QVERIFY(!watcher.logLinesAtRequest.empty());
    QVERIFY2(watcher.logLinesAtRequest.front() < lines, "the close came after the run");
  }
  if (error) {
    QCOMPARE(boxes_.boxes.size(), std::size_t{1});
    QCOMPARE(boxes_.boxes[0].text, std::string("JPEG error #53."));
    QVERIFY2(boxes_.boxes[0].windowVisible, "closed before the error report");
  } else {
    QVERIFY(boxes_.boxes.empty());
  }
  QTRY_VERIFY2(!form_->isVisible(), "the close asked for during the run was lost");
}

void tst_BatchRun::whatArrivesDuringARunComesAfterIt_data() {
  QTest::addColumn<unsigned>("jobs");
  QTest::newRow("one job") << 1u;
  QTest::newRow("four jobs") << 4u;
}

// During a run: a preview that fails to decode when first drawn, a refused
// folder rename, a field changed by a queued call and a key typed into the
// prefix field. The boxes open only after the run, in the order they were
// asked for; the field's check runs after the run; the key is not lost to a box.
void tst_BatchRun::whatArrivesDuringARunComesAfterIt() {
  QFETCH(unsigned, jobs);
  makeFolder("held", 12);
  QVERIFY(QDir().mkpath(folder("held/sub")) && QDir().mkpath(folder("held/taken")));
  MakeFile(folder("held/empty.jpg"), "");  // loads as 0 x 0; fails when drawn
  open(folder("held"));
  form_->batchJobs = jobs;
  kelvaro::FolderTreeModel& model = *form_->ShellTreeView1->folderModel();
  const QPersistentModelIndex sub = model.indexForNativePath(QFile::encodeName(folder("held/sub")));
  QVERIFY(sub.isValid());
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  form_->Edit2->setFocus();
  form_->Edit2->setText("t");
  form_->Edit2->end(false);
  boxes_.modal = true;

  // Selected just before the click: it is drawn, and fails, during the run.
  form_->FileListBox1->setSelectedIndex(0);
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:0x0"));
  QVERIFY(form_->Image1->hasPendingPicture());
  QStringList rateDuringRun;
  connect(form_->ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
    rateDuringRun << form_->editRate->text();
    if (value == 3) {
      QVERIFY(!model.setData(sub, QStringLiteral("taken")));  // refused: the name is taken
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent(form_->windowHandle(), type, Qt::Key_X,
                                               Qt::NoModifier, "x");
    }
    if (value == 5)
      QMetaObject::invokeMethod(
          form_->editRate, [this] { form_->editRate->setText("0"); }, Qt::QueuedConnection);
  });
  form_->SpeedButton2->click();
  disconnect(form_->ProgressBar1, nullptr, this, nullptr);

  QCOMPARE(form_->Memo1->blockCount(), 13);  // empty.jpg is refused, the run goes on
  QStringList shown;
  for (const BoxRecorder::Box& box : boxes_.boxes) {
    shown << QString::fromStdString(box.text) + (box.error ? " (error)" : "");
    QCOMPARE(box.logLines, 13);  // opened after the run
  }
  const QString refused = QStringLiteral("无法重命名文件夹“sub”: 已有名为“taken”的文件或文件夹。");
  QCOMPARE(shown, (QStringList{"JPEG error #42. (error)", refused, QStringLiteral("最小尺寸为1！")}));
  // The field's check waited for the run: the text it was given stayed meanwhile.
  QVERIFY(rateDuringRun.size() > 6);
  QCOMPARE(rateDuringRun.last(), QStringLiteral("0"));
  QCOMPARE(form_->editRate->text(), QStringLiteral("100"));
  QTRY_COMPARE(form_->Edit2->text(), QStringLiteral("tx"));
}

int main(int argc, char** argv) {
  kelvaro::Application app(argc, argv);
  tst_BatchRun test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_batchrun.moc"
