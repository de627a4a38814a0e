// A run of a generation command and the window's event loop: the run goes on
// a thread of its own; whatever arrives during it (a queued box, a handler
// call, a key) is carried out after it, in order, and nothing is lost; Escape
// and the close stop it, and every file on disk is whole. Events are made the
// way the window system makes them, on the real window; the pictures come
// from a picture layer whose draws take a chosen time.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include "app/UnitFormMain.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/ImageView.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/Application.h"
#include "engine/Generation.h"
#include "tests/app/SlowPictureIo.h"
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

QStringList LogLines(const TFormMain& form) {
  const QString text = form.Memo1->toPlainText();
  return text.isEmpty() ? QStringList() : text.split('\n');
}

}  // namespace

class tst_BatchRun : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void escapeStopsTheRun_data();
  void escapeStopsTheRun();
  void theFileBeingWrittenIsFinished_data();
  void theFileBeingWrittenIsFinished();
  void aStopAfterTheLastPictureChangesNothing_data();
  void aStopAfterTheLastPictureChangesNothing();
  void closeStopsTheRunThenCloses_data();
  void closeStopsTheRunThenCloses();
  void escapeStopsTheSingleCommand();
  void anErrorEndsTheRunAndALaterStopChangesNothing();
  void aCommandCalledDuringARunRunsAfterIt();
  void whatArrivesDuringARunComesAfterIt_data();
  void whatArrivesDuringARunComesAfterIt();
  void aNewerSelectionAbandonsASlowPreview();
  void aSlowPreviewsErrorComesAfterTheRun();
  void aStopEndsTheReadOfAHole_data();
  void aStopEndsTheReadOfAHole();
  void escapeAndCloseDropWhatWasHeld_data();
  void escapeAndCloseDropWhatWasHeld();
  void theBarCountsAndTheWindowIsBusyDuringARun_data();
  void theBarCountsAndTheWindowIsBusyDuringARun();

 private:
  QString folder(const QString& name) const { return home_->home() + "/" + name; }
  void makeFolder(const QString& name, int pictures, int brokenAt = -1);
  void open(const QString& path);
  void focusAndActivate(QWidget* widget);
  // Escape pressed, through the window system, on whatever has the focus.
  void pressEscape();
  // The same, from the run's thread: pressed on the window thread, and the
  // run's thread goes on once the run has seen it.
  void pressEscapeAndWait();
  // A click on the widget's centre, through the window system.
  void click(QWidget* widget);
  // The files of the folder are its pictures and exactly the thumbnails the
  // log names, each one whole; returns how many thumbnails there are.
  int checkFiles(const QString& name, int pictures);

  std::unique_ptr<FakeHome> home_;
  std::unique_ptr<TFormMain> form_;
  BoxRecorder boxes_{form_};
  ScriptedPicker picker_;
  RecordingOpener opener_;
  std::unique_ptr<SlowPictureIo> io_;
};

void tst_BatchRun::initTestCase() { home_ = std::make_unique<FakeHome>(); }

void tst_BatchRun::init() {
  boxes_.boxes.clear();
  boxes_.modal = false;
  io_ = std::make_unique<SlowPictureIo>();
  FormMainServices services = TestServices(&boxes_, &picker_, &opener_);
  services.pictureIo = io_.get();
  form_ = std::make_unique<TFormMain>(services);
  // As in the program: what escapes a handler goes to the window's report.
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(&form_->messages());
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void tst_BatchRun::cleanup() {
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(nullptr);
  form_.reset();
  io_.reset();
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
  QVERIFY2(form_->ShellTreeView1->selectNativePath(QFile::encodeName(path)), qPrintable(path));
  QCOMPARE(form_->FileListBox1->directory(), path);
}

void tst_BatchRun::focusAndActivate(QWidget* widget) {
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  widget->setFocus();
  QTRY_VERIFY(widget->hasFocus());
}

void tst_BatchRun::pressEscape() {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
    QWindowSystemInterface::handleKeyEvent(form_->windowHandle(), type, Qt::Key_Escape,
                                           Qt::NoModifier);
}

void tst_BatchRun::pressEscapeAndWait() {
  QMetaObject::invokeMethod(form_.get(), [this] { pressEscape(); }, Qt::QueuedConnection);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!io_->stopSeen() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void tst_BatchRun::click(QWidget* widget) {
  const QPoint at = widget->mapTo(form_.get(), widget->rect().center());
  QWindowSystemInterface::handleMouseEvent(form_->windowHandle(), at, form_->mapToGlobal(at),
                                           Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent(form_->windowHandle(), at, form_->mapToGlobal(at),
                                           Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

int tst_BatchRun::checkFiles(const QString& name, int pictures) {
  QStringList expected;
  for (int i = 0; i < pictures; ++i) expected << QString("p%1.jpg").arg(i, 2, 10, QChar('0'));
  int thumbnails = 0;
  for (const QString& line : LogLines(*form_)) {
    if (!line.startsWith(QStringLiteral("缩略图生成:"))) continue;
    const QString dest = line.mid(line.indexOf("-->") + 3);
    expected << dest.mid(dest.lastIndexOf('/') + 1);
    // Whole: it decodes to the end, at the size of rate 50.
    const auto thumbnail = kelvaro::JpegPictureIo().load(dest.toStdString());
    kelvaro::Raster pixels(thumbnail->width(), thumbnail->height());
    thumbnail->drawOnce(pixels);
    if (thumbnail->width() != 160 || thumbnail->height() != 120) return -1;
    ++thumbnails;
  }
  expected.sort();
  // No temporary and no partial file beside them.
  const QStringList files = QDir(folder(name)).entryList(QDir::Files | QDir::Hidden | QDir::System);
  if (files != expected) {
    qWarning() << files << expected;
    return -1;
  }
  return thumbnails;
}

void tst_BatchRun::escapeStopsTheRun_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<unsigned>("jobs");
  for (const char* focus : {"tree", "list", "field", "button", "log"})
    for (unsigned jobs : {1u, 4u})
      QTest::addRow("%s, %u job%s", focus, jobs, jobs == 1 ? "" : "s") << QString(focus) << jobs;
}

// Escape mid-run, with the focus anywhere in the window: the pictures being
// prepared are dropped, the log ends with the stop line counting the rest,
// the bar is hidden, the files are whole, and the button starts a new run.
void tst_BatchRun::escapeStopsTheRun() {
  QFETCH(QString, focus);
  QFETCH(unsigned, jobs);
  makeFolder("stop", 12);
  open(folder("stop"));
  form_->batchJobs = jobs;
  io_->setDrawTime(std::chrono::milliseconds(200));
  QWidget* widget = focus == "tree"     ? static_cast<QWidget*>(form_->ShellTreeView1)
                    : focus == "list"   ? form_->FileListBox1
                    : focus == "field"  ? form_->Edit2
                    : focus == "button" ? static_cast<QWidget*>(form_->SpeedButton2)
                                        : form_->Memo1;
  focusAndActivate(widget);
  connect(form_->ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
    if (value == 2) pressEscape();
  });
  form_->SpeedButton2->click();
  QVERIFY(RunEnded(*form_));
  disconnect(form_->ProgressBar1, nullptr, this, nullptr);

  const QStringList lines = LogLines(*form_);
  const int written = checkFiles("stop", 12);
  QVERIFY(written >= 2 && written < 12);
  QCOMPARE(lines.size(), written + 1);
  QCOMPARE(lines.last(), QString::fromStdString(kelvaro::StoppedLine(12 - written)));
  QVERIFY2(io_->stoppedDraws() >= 1, "no draw under way was given up");
  QVERIFY(!form_->ProgressBar1->isVisible());
  QVERIFY(boxes_.boxes.empty());
  QVERIFY(widget->hasFocus());

  // As after any run: the button starts a new one, which makes every picture.
  io_->setDrawTime(std::chrono::milliseconds(0));
  form_->SpeedButton2->click();
  QVERIFY(RunEnded(*form_));
  QCOMPARE(LogLines(*form_).size(), 12);
  QCOMPARE(checkFiles("stop", 12), 12);
  QVERIFY(!form_->ProgressBar1->isVisible());
}

void tst_BatchRun::theFileBeingWrittenIsFinished_data() {
  QTest::addColumn<unsigned>("jobs");
  QTest::newRow("one job") << 1u;
  QTest::newRow("four jobs") << 4u;
}

// A stop that arrives while the third thumbnail is being written: that one is
// finished, put in place and logged; nothing after it is.
void tst_BatchRun::theFileBeingWrittenIsFinished() {
  QFETCH(unsigned, jobs);
  makeFolder("writing", 12);
  open(folder("writing"));
  form_->batchJobs = jobs;
  focusAndActivate(form_->FileListBox1);
  std::atomic<int> writes{0};
  io_->onWrite = [&](const std::string&) {
    if (++writes == 3) pressEscapeAndWait();
  };
  form_->SpeedButton2->click();
  QVERIFY(RunEnded(*form_));
  QVERIFY(io_->stopSeen());
  QCOMPARE(checkFiles("writing", 12), 3);
  const QStringList lines = LogLines(*form_);
  QCOMPARE(lines.size(), 4);
  QVERIFY(lines[2].endsWith("/tbp02.jpg"));
  QCOMPARE(lines.last(), QString::fromStdString(kelvaro::StoppedLine(9)));
}

void tst_BatchRun::aStopAfterTheLastPictureChangesNothing_data() {
  theFileBeingWrittenIsFinished_data();
}

void tst_BatchRun::aStopAfterTheLastPictureChangesNothing() {
  QFETCH(unsigned, jobs);
  makeFolder("last", 6);
  open(folder("last"));
  form_->batchJobs = jobs;
  focusAndActivate(form_->FileListBox1);
  std::atomic<int> writes{0};
  io_->onWrite = [&](const std::string&) {
    if (++writes == 6) pressEscapeAndWait();
  };
  form_->SpeedButton2->click();
  QVERIFY(RunEnded(*form_));
  QVERIFY(io_->stopSeen());
  QCOMPARE(checkFiles("last", 6), 6);
  QCOMPARE(LogLines(*form_).size(), 6);  // no stop line
  QVERIFY(!form_->ProgressBar1->isVisible());
  QVERIFY(boxes_.boxes.empty());
}

void tst_BatchRun::closeStopsTheRunThenCloses_data() {
  QTest::addColumn<bool>("run");
  QTest::addColumn<bool>("closeBox");  // else a queued close() call
  QTest::addColumn<unsigned>("jobs");
  for (unsigned jobs : {1u, 4u})
    for (bool closeBox : {true, false})
      QTest::addRow("mid-run, %s, %u job%s", closeBox ? "close box" : "close call", jobs,
                    jobs == 1 ? "" : "s")
          << true << closeBox << jobs;
  QTest::newRow("without a run, close box") << false << true << 1u;
}

// The close during a run stops it as Escape does and then closes the window,
// without a box; without a run it closes at once.
void tst_BatchRun::closeStopsTheRunThenCloses() {
  QFETCH(bool, run);
  QFETCH(bool, closeBox);
  QFETCH(unsigned, jobs);
  makeFolder("close", 12);
  open(folder("close"));
  form_->batchJobs = jobs;
  io_->setDrawTime(std::chrono::milliseconds(200));
  auto close = [&] {
    if (closeBox)
      QWindowSystemInterface::handleCloseEvent(form_->windowHandle());
    else
      QMetaObject::invokeMethod(form_.get(), &QWidget::close, Qt::QueuedConnection);
  };
  if (!run) {
    close();
    QTRY_VERIFY(!form_->isVisible());
    return;
  }
  connect(form_->ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
    if (value == 2) close();
  });
  form_->SpeedButton2->click();
  QTRY_VERIFY2(!form_->isVisible(), "the window did not close");
  QVERIFY(!form_->run().busy());
  disconnect(form_->ProgressBar1, nullptr, this, nullptr);
  const int written = checkFiles("close", 12);
  QVERIFY(written >= 2 && written < 12);
  QCOMPARE(LogLines(*form_).last(), QString::fromStdString(kelvaro::StoppedLine(12 - written)));
  QVERIFY(boxes_.boxes.empty());
}

// The single command on a picture that takes very long: Escape stops its
// draw, and nothing is written.
void tst_BatchRun::escapeStopsTheSingleCommand() {
  makeFolder("single", 2);
  open(folder("single"));
  form_->FileListBox1->setSelectedIndex(1);
  QVERIFY(PreviewDrawn(*form_));
  io_->setDrawTime(std::chrono::minutes(10), "p01.jpg");
  focusAndActivate(form_->Edit2);
  form_->SpeedButton1->click();
  QTRY_COMPARE(io_->thumbnailDraws(), 1);
  QVERIFY(form_->run().running());
  pressEscape();
  QVERIFY(RunEnded(*form_));
  QCOMPARE(LogLines(*form_), QStringList{QString::fromStdString(kelvaro::StoppedLine(1))});
  QCOMPARE(checkFiles("single", 2), 0);
  QVERIFY(boxes_.boxes.empty());
}

// An error ends the run at its entry, without the stop line, and its report
// opens after the run's end; a stop asked for after the error changes nothing.
void tst_BatchRun::anErrorEndsTheRunAndALaterStopChangesNothing() {
  makeFolder("error", 12, 5);
  open(folder("error"));
  form_->batchJobs = 1;
  focusAndActivate(form_->FileListBox1);
  io_->onLoadError = [&](const std::string&) { pressEscapeAndWait(); };
  form_->SpeedButton2->click();
  QVERIFY(RunEnded(*form_));
  QVERIFY(io_->stopSeen());
  QCOMPARE(LogLines(*form_).size(), 5);
  QCOMPARE(checkFiles("error", 12), 5);
  QCOMPARE(boxes_.boxes.size(), std::size_t{1});
  QCOMPARE(boxes_.boxes[0].text, std::string("JPEG error #53."));
  QCOMPARE(boxes_.boxes[0].logLines, 5);
  // As after any error: the bar stays where it was.
  QVERIFY(form_->ProgressBar1->isVisible());
  QCOMPARE(form_->ProgressBar1->value(), 5);
}

// A command's handler called during a run (not through its button) makes
// its own run after the first one, not beside it.
void tst_BatchRun::aCommandCalledDuringARunRunsAfterIt() {
  makeFolder("twice", 6);
  open(folder("twice"));
  io_->setDrawTime(std::chrono::milliseconds(50));
  int steps = 0;
  connect(form_->ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
    if (value > 0) ++steps;
    if (value == 2 && steps == 2) form_->SpeedButton2Click();
  });
  form_->SpeedButton2->click();
  QVERIFY(RunEnded(*form_));
  disconnect(form_->ProgressBar1, nullptr, this, nullptr);
  QCOMPARE(steps, 12);
  QCOMPARE(LogLines(*form_).size(), 6);
  QCOMPARE(checkFiles("twice", 6), 6);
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
  // Long enough that what is asked for at one step lands before the next
  // round of pictures reports.
  io_->setDrawTime(std::chrono::milliseconds(100));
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
  bool rb2DuringRun = false;
  connect(form_->ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
    rateDuringRun << form_->editRate->text();
    if (value == 3) {
      QVERIFY(!model.setData(sub, QStringLiteral("taken")));  // refused: the name is taken
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent(form_->windowHandle(), type, Qt::Key_X,
                                               Qt::NoModifier, "x");
    }
    if (value == 4) {
      // A click on the height rule, through the window system.
      const QPoint at = form_->rb2->mapTo(form_.get(), form_->rb2->rect().center());
      QWindowSystemInterface::handleMouseEvent(form_->windowHandle(), at, form_->mapToGlobal(at),
                                               Qt::LeftButton, Qt::LeftButton,
                                               QEvent::MouseButtonPress);
      QWindowSystemInterface::handleMouseEvent(form_->windowHandle(), at, form_->mapToGlobal(at),
                                               Qt::NoButton, Qt::LeftButton,
                                               QEvent::MouseButtonRelease);
    }
    if (value == 5)
      QMetaObject::invokeMethod(
          form_->editRate, [this] { form_->editRate->setText("0"); }, Qt::QueuedConnection);
    if (value > 4) rb2DuringRun |= form_->rb2->isChecked();
  });
  form_->SpeedButton2->click();
  QVERIFY(RunEnded(*form_));
  disconnect(form_->ProgressBar1, nullptr, this, nullptr);
  // The click was held, then carried out: the rule and its fields changed.
  QVERIFY(!rb2DuringRun);
  QVERIFY(form_->rb2->isChecked());
  QVERIFY(form_->editHH->isEnabled() && !form_->editRate->isEnabled());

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

// A selection whose preview takes very long: the size shows at once, the
// window goes on, and a newer selection gives the draw up; only the newer
// preview is shown.
void tst_BatchRun::aNewerSelectionAbandonsASlowPreview() {
  makeFolder("preview", 2);
  MakeJpeg(folder("preview/other.jpg"), 400, 300, QColor(20, 200, 60));
  open(folder("preview"));
  form_->Image1->setFixedSize(179, 168);
  io_->setDrawTime(std::chrono::minutes(10), "p00.jpg");
  const QImage before = form_->Image1->image();
  form_->FileListBox1->setSelectedIndex(form_->FileListBox1->entries().indexOf("p00.jpg"));
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:320x240"));
  QVERIFY(form_->previewPending());
  QTest::qWait(50);  // the window goes on meanwhile
  QCOMPARE(form_->Image1->image(), before);
  form_->FileListBox1->setSelectedIndex(form_->FileListBox1->entries().indexOf("other.jpg"));
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:400x300"));
  QVERIFY(PreviewDrawn(*form_));
  QTRY_COMPARE(io_->stoppedDraws(), 1);
  QCOMPARE(form_->Image1->image().size(), QSize(200, 150));
  const QColor shown = form_->Image1->image().pixelColor(100, 75);
  QVERIFY2(qAbs(shown.green() - 200) < 8 && qAbs(shown.red() - 20) < 8, "not the newer picture");
  QTest::qWait(50);
  QCOMPARE(form_->Image1->image().size(), QSize(200, 150));
  QVERIFY(boxes_.boxes.empty());
}

// A preview whose draw fails while a run is on: its report opens after the
// run, as the general error report does for any handler.
void tst_BatchRun::aSlowPreviewsErrorComesAfterTheRun() {
  makeFolder("failing", 4);
  open(folder("failing"));
  form_->batchJobs = 1;
  io_->setDrawTime(std::chrono::milliseconds(300));
  io_->setDrawTime(std::chrono::milliseconds(100), "p00.jpg");
  io_->setDrawFails("p00.jpg");
  form_->FileListBox1->setSelectedIndex(0);
  QVERIFY(form_->previewPending());
  form_->SpeedButton2->click();
  QVERIFY(form_->run().running());
  QVERIFY(RunEnded(*form_));
  QCOMPARE(boxes_.boxes.size(), std::size_t{1});
  QCOMPARE(boxes_.boxes[0].text, std::string("JPEG error #35."));
  QCOMPARE(boxes_.boxes[0].logLines, 4);  // opened after the run
}

void tst_BatchRun::aStopEndsTheReadOfAHole_data() {
  QTest::addColumn<bool>("close");  // the close box, else Escape
  QTest::newRow("Escape") << false;
  QTest::newRow("close box") << true;
}

// A picture whose headers are followed by a hole of 50 GB (a sparse file),
// which takes minutes to read through: Escape or the close box while it is
// read ends the run within a second or so, with the stop line, and nothing is
// written for it; the close then closes the window.
void tst_BatchRun::aStopEndsTheReadOfAHole() {
  QFETCH(bool, close);
  makeFolder("hole", 2);
  const QString hole = folder("hole/hole.jpg");
  MakeDeclaredSize(hole, 320, 240);
  QVERIFY(QFile::resize(hole, qint64(50) << 30));
  open(folder("hole"));
  QCOMPARE(form_->FileListBox1->entries().first(), QStringLiteral("hole.jpg"));
  form_->batchJobs = 1;
  focusAndActivate(form_->FileListBox1);
  form_->SpeedButton2->click();
  QTest::qWait(300);
  QVERIFY(form_->run().running());
  QVERIFY(LogLines(*form_).isEmpty());  // still in the hole
  const auto pressed = std::chrono::steady_clock::now();
  if (close)
    QWindowSystemInterface::handleCloseEvent(form_->windowHandle());
  else
    pressEscape();
  QVERIFY2(QTest::qWaitFor([&] { return !form_->run().busy(); }, 20000), "the run did not stop");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  QVERIFY2(seconds < 1.5, qPrintable(QString("the run took %1 s to stop").arg(seconds)));
  QCOMPARE(LogLines(*form_), QStringList{QString::fromStdString(kelvaro::StoppedLine(3))});
  QCOMPARE(QDir(folder("hole")).entryList(QDir::Files | QDir::Hidden | QDir::System),
           (QStringList{"hole.jpg", "p00.jpg", "p01.jpg"}));
  QVERIFY(boxes_.boxes.empty());
  QTRY_COMPARE(form_->isVisible(), !close);
}

void tst_BatchRun::escapeAndCloseDropWhatWasHeld_data() {
  QTest::addColumn<QString>("held");  // what arrives during the run
  QTest::addColumn<bool>("first");    // before the stop, else after it
  QTest::addColumn<bool>("close");    // the close box stops the run, else Escape
  for (bool close : {false, true})
    for (const char* held : {"batch button", "single button", "key"})
      for (bool first : {true, false})
        QTest::addRow("%s %s %s", held, first ? "before" : "after", close ? "the close box" : "Escape")
            << QString(held) << first << close;
  QTest::newRow("a box asked for, then the close box") << "box" << true << true;
}

// Escape or the close box during a run, with a click on a command's button
// or a key typed into the prefix field just before or just after it: what was
// typed and clicked during the stopped run is never carried out, so no second
// run starts and no box opens ("未选择jpg文件!" for the single command, as
// nothing is selected); after the close, not even a box asked for during the
// run opens. The events reach the window together, in the order given.
void tst_BatchRun::escapeAndCloseDropWhatWasHeld() {
  QFETCH(QString, held);
  QFETCH(bool, first);
  QFETCH(bool, close);
  makeFolder("drop", 12);
  open(folder("drop"));
  QCOMPARE(form_->FileListBox1->selectedIndex(), -1);
  form_->batchJobs = 4;
  io_->setDrawTime(std::chrono::milliseconds(200));
  focusAndActivate(form_->Edit2);
  // Room for one more letter (it takes two).
  form_->Edit2->setText("t");
  form_->Edit2->end(false);
  auto hold = [&] {
    if (held == "batch button")
      click(form_->SpeedButton2);
    else if (held == "single button")
      click(form_->SpeedButton1);
    else if (held == "key")
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent(form_->windowHandle(), type, Qt::Key_X,
                                               Qt::NoModifier, "x");
    else
      form_->messages().show("held");
  };
  auto stop = [&] {
    if (close)
      QWindowSystemInterface::handleCloseEvent(form_->windowHandle());
    else
      pressEscape();
  };
  bool sent = false;  // once: a second run must not stop itself
  connect(form_->ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
    if (value != 2 || std::exchange(sent, true)) return;
    if (first) hold();
    stop();
    if (!first) hold();
  });
  form_->SpeedButton2->click();
  if (close)
    QTRY_VERIFY2(!form_->isVisible(), "the window did not close");
  else
    QVERIFY(RunEnded(*form_));
  disconnect(form_->ProgressBar1, nullptr, this, nullptr);
  // Long enough for a held click's run or box to have come.
  QTest::qWait(300);
  QVERIFY(!form_->run().busy());
  const QStringList lines = LogLines(*form_);
  const int written = checkFiles("drop", 12);
  QVERIFY(written >= 2 && written < 12);
  QCOMPARE(lines.size(), written + 1);
  QCOMPARE(lines.last(), QString::fromStdString(kelvaro::StoppedLine(12 - written)));
  QVERIFY(boxes_.boxes.empty());
  QCOMPARE(form_->Edit2->text(), QStringLiteral("t"));
  QCOMPARE(form_->isVisible(), !close);
}

void tst_BatchRun::theBarCountsAndTheWindowIsBusyDuringARun_data() {
  QTest::addColumn<int>("brokenAt");
  QTest::addColumn<bool>("heldRun");  // a second run asked for during the first
  QTest::newRow("a whole run") << -1 << false;
  QTest::newRow("a run ended by an error") << 27 << false;
  QTest::newRow("a run and one held behind it") << -1 << true;
}

// During a run the bar shows the count and that Escape stops the run, the
// held controls show the busy pointer, and the log keeps its own pointers and
// scrolls; after the run the bar's text and every pointer are as before.
void tst_BatchRun::theBarCountsAndTheWindowIsBusyDuringARun() {
  QFETCH(int, brokenAt);
  QFETCH(bool, heldRun);
  const int pictures = 30;
  makeFolder("busy", pictures, brokenAt);
  open(folder("busy"));
  form_->batchJobs = 1;
  form_->Memo1->setFixedHeight(60);  // a few lines, so that the log has to scroll
  io_->setDrawTime(std::chrono::milliseconds(20));
  QProgressBar* bar = form_->ProgressBar1;
  QScrollBar* logBar = form_->Memo1->verticalScrollBar();
  const QString formatBefore = bar->format();
  const bool textVisibleBefore = bar->isTextVisible();
  const QList<QWidget*> held = {form_.get(),     form_->SpeedButton1,  form_->SpeedButton2,
                                form_->Edit2,    form_->editRate,      form_->rb2,
                                form_->FileListBox1, form_->ShellTreeView1};
  QList<Qt::CursorShape> shapesBefore;
  for (QWidget* w : held) shapesBefore << w->cursor().shape();
  QCOMPARE(form_->Edit2->cursor().shape(), Qt::IBeamCursor);  // a pointer of its own

  QStringList texts;
  QStringList notBusy;
  QStringList logPointers;
  int steps = 0;
  int scrolled = -1;  // the log's position a few steps after a wheel turn up
  connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
    if (value == 0) return;
    ++steps;
    texts << (bar->isTextVisible() ? bar->text() : QStringLiteral("(no text)"));
    for (QWidget* w : held)
      if (w->cursor().shape() != Qt::BusyCursor) notBusy << QString("%1 at %2").arg(w->objectName()).arg(value);
    if (form_->Memo1->viewport()->cursor().shape() != Qt::IBeamCursor ||
        logBar->cursor().shape() != Qt::ArrowCursor)
      logPointers << QString::number(value);
    if (steps == 20) {
      QVERIFY(logBar->maximum() > 0 && logBar->value() == logBar->maximum());
      const QPoint at = form_->Memo1->viewport()->mapTo(form_.get(), form_->Memo1->viewport()->rect().center());
      QWindowSystemInterface::handleWheelEvent(form_->windowHandle(), at, form_->mapToGlobal(at),
                                               QPoint(), QPoint(0, 120));
    }
    if (steps == 25) scrolled = logBar->maximum() - logBar->value();
    if (heldRun && steps == 3) form_->SpeedButton2Click();
  });
  form_->SpeedButton2->click();
  QVERIFY(RunEnded(*form_));
  disconnect(bar, nullptr, this, nullptr);

  const int perRun = brokenAt >= 0 ? brokenAt : pictures;
  QStringList expected;
  for (int run = 0; run < (heldRun ? 2 : 1); ++run)
    for (int i = 1; i <= perRun; ++i) expected << QStringLiteral("%1/%2 · 按Esc停止").arg(i).arg(pictures);
  QCOMPARE(texts, expected);
  QCOMPARE(notBusy, QStringList());
  QCOMPARE(logPointers, QStringList());
  QVERIFY2(scrolled > 0, qPrintable(QString("the log did not scroll: %1").arg(scrolled)));
  QCOMPARE(boxes_.boxes.size(), std::size_t(brokenAt >= 0 ? 1 : 0));

  // After the run: the bar's own text, and every pointer as before.
  QCOMPARE(bar->format(), formatBefore);
  QCOMPARE(bar->isTextVisible(), textVisibleBefore);
  for (int i = 0; i < held.size(); ++i) QCOMPARE(held[i]->cursor().shape(), shapesBefore[i]);
  QVERIFY(!form_->Memo1->testAttribute(Qt::WA_SetCursor));
  QCOMPARE(form_->Memo1->viewport()->cursor().shape(), Qt::IBeamCursor);
}

int main(int argc, char** argv) {
  kelvaro::Application app(argc, argv);
  tst_BatchRun test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_batchrun.moc"
