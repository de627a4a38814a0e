// The two generation commands on the real window: folders made for each test
// under a made-up home folder, the real libjpeg picture operations, the
// messages answered by a recorder.
#include <unistd.h>

#include <memory>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include "app/UnitFormMain.h"
#include "engine/MemoryBudget.h"
#include "engine/Raster.h"
#include "platform/files/Files.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/Application.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/widgets/Recorders.h"

namespace {

// Goes through the program's own JPEG reader, so a size check on a thumbnail also shows that the
// written file can be decoded again.
QSize JpegSize(const QString& path) {
  auto picture = kelvaro::JpegPictureIo().load(path.toStdString());
  return {picture->width(), picture->height()};
}

// A file that cannot be opened yields a marker text rather than an empty array, so a missing file
// does not pass for an empty one when contents are compared.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Splitting an empty string gives a list with one empty entry, so the empty log is handled apart
// and counts as 0 lines.
QStringList LogLines(const TFormMain& form) {
  const QString text = form.Memo1->toPlainText();
  return text.isEmpty() ? QStringList() : text.split('\n');
}

// The log line expected for a finished picture. Both paths are absolute, so comparing it checks
// the chosen destination as well as the wording.
QString Written(const QString& src, const QString& dest) {
  return QStringLiteral("缩略图生成:") + src + "-->" + dest;
}
// A thumbnail of an earlier run: a picture written as the program writes
// its thumbnails, mark included.
void MakeOwnThumbnail(const QString& path, int w, int h) {
  std::unique_ptr<kelvaro::OutputFile> file = kelvaro::CreateOutputFile(path.toStdString());
  // The pixels do not matter here. The tests tell an old thumbnail from its replacement by the
  // size, and the encoder is the program's own, which is what lets a later run recognise the file.
  file->write(kelvaro::JpegPictureIo().encode(kelvaro::Raster(w, h)));
  file->commit();
}

// The log line expected for a picture that is not larger than the requested size. It names the
// source alone, because no file is made.
QString Refused(const QString& src) {
  return QStringLiteral("缩略图失败：") + src + QStringLiteral("只能缩小！");
}

}  // namespace

// The fake home folder lasts for the whole class, while window and recorded messages are renewed
// for each test and each data row. Folders therefore survive from one row to the next, and a test
// that needs a clean folder removes it first.
class tst_Commands : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void naming_data();
  void naming();
  void preChecks_data();
  void preChecks();
  void singleNeedsASelection();
  void batchWithRefusedPictures();
  void batchStopsAtTheFirstError();
  void batchOnOneWorkerAndOnMany();
  void wholeJobEndToEnd();
  void inputDuringARunWaitsForItsEnd();
  void aPictureBeyondTheBudgetIsOutOfMemory();
  void aFileOfAnotherProgramGoesToTheTrash();

 private:
  QString folder(const QString& name) const { return home_->home() + "/" + name; }
  void open(const QString& path);  // selects the folder in the tree
  void select(const QString& entry);
  void chooseFolder(const QString& path);  // through the folder button

  std::unique_ptr<FakeHome> home_;
  // The window and the application hold the address of this recorder. The recorder, picker and
  // opener are declared before form_, so they are destroyed after it.
  MessageRecorder messages_;
  ScriptedPicker picker_;
  RecordingOpener opener_;
  std::unique_ptr<TFormMain> form_;
};

void tst_Commands::initTestCase() { home_ = std::make_unique<FakeHome>(); }

void tst_Commands::init() {
  // Assigning a fresh value empties the recorder but keeps its address, which the window and the
  // application go on using.
  messages_ = {};
  // Errors that reach the application's general report land in the same recorder as the window's
  // own messages, in its errors list. The tests can thus tell the two kinds apart. The cast holds
  // because main() creates a kelvaro::Application.
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(&messages_);
  form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker_, &opener_));
  form_->show();
  // The tests look at the visibility of the progress bar and at the drawn preview, so the window
  // has to be on the screen before they start.
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// The window goes first, while the recorder is still installed, so an error raised during its
// destruction would still have a receiver.
void tst_Commands::cleanup() {
  form_.reset();
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(nullptr);
  // Waits until no top-level widget is left, with the event loop running so that deferred
  // deletions can finish. A dialog left behind by one test would otherwise reach into the next.
  QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

// Selects in the tree and then checks that the file list has followed. A failed check in this
// helper marks the test as failed but returns from the helper alone; the calling test runs on.
void tst_Commands::open(const QString& path) {
  QVERIFY2(form_->ShellTreeView1->selectNativePath(QFile::encodeName(path)), qPrintable(path));
  QCOMPARE(form_->FileListBox1->directory(), path);
}

// Selects an entry by its file name and waits for the preview, so that an error from reading the
// picture is recorded before the caller looks at the messages.
void tst_Commands::select(const QString& entry) {
  const int row = form_->FileListBox1->entries().indexOf(entry);
  QVERIFY2(row >= 0, qPrintable(entry));
  form_->FileListBox1->setSelectedIndex(row);
  QVERIFY(PreviewDrawn(*form_));
}

// Switches the window to custom folder naming as a side effect. A test that wants the prefix rule
// must click rbname1 after this call, not before.
void tst_Commands::chooseFolder(const QString& path) {
  form_->rbname2->click();
  picker_.answer = path;
  form_->BtnSF->click();
  QCOMPARE(form_->ePath->text(), path);
}

// Five naming cases, each run through both commands, which gives ten rows. An empty prefix column
// selects the custom folder, where the file keeps its name, including the letter case of IMG.JPEG.
void tst_Commands::naming_data() {
  QTest::addColumn<bool>("batch");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("prefix");  // empty: the custom folder "out"
  QTest::addColumn<QString>("dest");    // relative to the home folder
  for (bool batch : {false, true}) {
    const char* kind = batch ? "batch" : "single";
    QTest::addRow("%s, prefix tb", kind) << batch << "a.jpg" << "tb" << "src/tba.jpg";
    // The blank before the t is dropped, so a.jpg becomes ta.jpg in the source folder.
    QTest::addRow("%s, prefix ' t' trimmed", kind) << batch << "a.jpg" << " t" << "src/ta.jpg";
    QTest::addRow("%s, custom folder", kind) << batch << "a.jpg" << "" << "out/a.jpg";
    QTest::addRow("%s, IMG.JPEG kept", kind) << batch << "IMG.JPEG" << "" << "out/IMG.JPEG";
    QTest::addRow("%s, chinese name", kind)
        << batch << QStringLiteral("照片.jpg") << "tb" << QStringLiteral("src/tb照片.jpg");
  }
}

// Makes one thumbnail from one 64x48 picture and checks its name, its log line and its size. The
// rate is left at its starting value of 50, so the result must be 32x24.
void tst_Commands::naming() {
  QFETCH(bool, batch);
  QFETCH(QString, entry);
  QFETCH(QString, prefix);
  QFETCH(QString, dest);
  // Both folders are emptied because the previous row used the same ones. A thumbnail left there
  // could satisfy the size check without anything being written, and would also show up as an
  // extra entry in the list.
  QDir(folder("src")).removeRecursively();
  QDir(folder("out")).removeRecursively();
  QVERIFY(QDir().mkpath(folder("src")) && QDir().mkpath(folder("out")));
  MakeJpeg(folder("src") + "/" + entry, 64, 48);
  open(folder("src"));
  if (prefix.isEmpty()) {
    chooseFolder(folder("out"));
  } else {
    form_->Edit2->setText(prefix);
  }
  if (batch) {
    form_->SpeedButton2->click();
    QVERIFY(RunEnded(*form_));
  } else {
    // The single command works on the selected entry, while the batch command takes the whole list
    // and needs no selection.
    select(entry);
    form_->SpeedButton1->click();
    QVERIFY(RunEnded(*form_));
  }
  QVERIFY(messages_.messages.empty());
  QVERIFY(messages_.errors.empty());
  const QString src = folder("src") + "/" + entry;
  // The comparison is with a list of exactly one line, so an additional log line of any kind fails
  // the row.
  QCOMPARE(LogLines(*form_), QStringList{Written(src, folder(dest))});
  QCOMPARE(JpegSize(folder(dest)), QSize(32, 24));
}

// The rows also fix the order of the checks: no entries, blank prefix, slash in the prefix, no
// custom folder, same folder. Rows with "before" in their name break two rules at once and expect
// the message of the earlier one.
void tst_Commands::preChecks_data() {
  QTest::addColumn<QString>("open");    // folder shown, "" for 计算机 (no entries)
  QTest::addColumn<int>("naming");      // 1 prefix, 2 custom folder
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<QString>("custom");  // relative to home; "" none chosen
  QTest::addColumn<QString>("message");
  const QString same = QStringLiteral("源目录和目标目录相同!");
  QTest::newRow("no entries, before anything else")
      << "" << 2 << "" << "" << QStringLiteral("没有任何jpg图片需要生成缩略图!");
  QTest::newRow("blank prefix") << "pics" << 1 << "  " << ""
                                << QStringLiteral("保存于同目录下，请输入前缀以区分原图!");
  QTest::newRow("blank prefix before the same folder")
      << "pics" << 1 << "" << "pics" << QStringLiteral("保存于同目录下，请输入前缀以区分原图!");
  // A "/" in the prefix would write over the original or into a subfolder.
  const QString slash = QStringLiteral("前缀不能包含“/”!");
  QTest::newRow("prefix /") << "pics" << 1 << "/" << "" << slash;
  QTest::newRow("prefix ./") << "pics" << 1 << "./" << "" << slash;
  QTest::newRow("prefix k/") << "pics" << 1 << "k/" << "" << slash;
  QTest::newRow("prefix k/ before the same folder") << "pics" << 1 << "k/" << "pics" << slash;
  QTest::newRow("no custom folder") << "pics" << 2 << "tb" << "" << QStringLiteral("请选择保存目录!");
  QTest::newRow("same folder, custom naming") << "pics" << 2 << "tb" << "pics" << same;
  // A custom folder chosen earlier is compared with the source folder even while prefix naming is
  // selected.
  QTest::newRow("same folder, prefix naming") << "pics" << 1 << "tb" << "pics" << same;
  // The test creates no folder named PICS, so the match with pics has to come from comparing the
  // names without regard to letter case.
  QTest::newRow("other letter case, custom naming") << "pics" << 2 << "tb" << "PICS" << same;
  QTest::newRow("other letter case, prefix naming") << "pics" << 1 << "tb" << "PICS" << same;
  // The link has a different name from the folder it points to, so the two match only once the
  // link has been resolved.
  QTest::newRow("symbolic link, custom naming") << "pics" << 2 << "tb" << "link" << same;
  QTest::newRow("symbolic link, prefix naming") << "pics" << 1 << "tb" << "link" << same;
  QTest::newRow("dot segments, custom naming") << "pics" << 2 << "tb" << "out/../pics" << same;
}

// Runs one refused set-up through both commands. Each must give the same single message, clear the
// log, keep the bar hidden and leave the files as they were.
void tst_Commands::preChecks() {
  QFETCH(QString, open);
  QFETCH(int, naming);
  QFETCH(QString, prefix);
  QFETCH(QString, custom);
  QFETCH(QString, message);
  QDir(folder("pics")).removeRecursively();
  QVERIFY(QDir().mkpath(folder("pics/k")) && QDir().mkpath(folder("out")));
  MakeJpeg(folder("pics") + "/a.jpg", 64, 48);
  // With the prefix k/ the thumbnail of a.jpg would land on pics/k/a.jpg. A different picture is
  // put there, and its bytes are compared at the end to show that it was not overwritten.
  MakeJpeg(folder("pics") + "/k/a.jpg", 80, 60, Qt::blue);
  const QByteArray photo = ReadFile(folder("pics/a.jpg"));
  const QByteArray other = ReadFile(folder("pics/k/a.jpg"));
  // This removes the link itself and not the folder behind it. QFile::link does not replace an
  // existing name, so the link of the previous row has to go first.
  QFile::remove(folder("link"));
  QVERIFY(QFile::link(folder("pics"), folder("link")));
  if (open.isEmpty()) {
    kelvaro::FolderTreeModel& m = *form_->ShellTreeView1->folderModel();
    form_->ShellTreeView1->setCurrentIndex(m.index(0, 0, m.desktopIndex()));  // 计算机
    QCOMPARE(form_->FileListBox1->count(), 0);
  } else {
    // The local variable open, fetched from the row, hides the method of the same name, hence the
    // explicit this.
    this->open(folder(open));
    select("a.jpg");
  }
  // Comes before the naming button is clicked, because chooseFolder itself switches to custom
  // folder naming. In the other order the prefix rows would test the wrong rule.
  if (!custom.isEmpty()) chooseFolder(custom == "PICS" ? folder("PICS") : folder(custom));
  (naming == 1 ? form_->rbname1 : form_->rbname2)->click();
  form_->Edit2->setText(prefix);
  for (QPushButton* button : {form_->SpeedButton1, form_->SpeedButton2}) {
    messages_ = {};
    // Old text is put in the log so that the check below can see it being cleared even though the
    // command is refused.
    form_->Memo1->setPlainText("old");
    button->click();
    QVERIFY(RunEnded(*form_));
    QCOMPARE(messages_.messages, std::vector<std::string>{message.toStdString()});
    QVERIFY(messages_.errors.empty());
    QCOMPARE(form_->Memo1->toPlainText(), QString());  // cleared first
    QVERIFY(!form_->ProgressBar1->isVisible());
  }
  QCOMPARE(QDir(folder("pics")).entryList(QDir::Files), QStringList{"a.jpg"});
  QCOMPARE(QDir(folder("pics/k")).entryList(QDir::Files), QStringList{"a.jpg"});
  QCOMPARE(ReadFile(folder("pics/a.jpg")), photo);
  QCOMPARE(ReadFile(folder("pics/k/a.jpg")), other);
  QVERIFY(QDir(folder("out")).isEmpty());
}

// The folder has a picture in the list but none is selected. The single command must say so
// instead of falling back to the first entry.
void tst_Commands::singleNeedsASelection() {
  QDir(folder("one")).removeRecursively();
  QVERIFY(QDir().mkpath(folder("one")));
  MakeJpeg(folder("one") + "/a.jpg", 64, 48);
  open(folder("one"));
  form_->SpeedButton1->click();
  QVERIFY(RunEnded(*form_));
  QCOMPARE(messages_.messages, std::vector<std::string>{"未选择jpg文件!"});
  QCOMPARE(QDir(folder("one")).entryList(QDir::Files), QStringList{"a.jpg"});
}

// Pictures p1, p4 and p7 are 40x30 and the others 120x90. With a requested height of 45 the large
// ones shrink to 60x45, while the small ones would have to grow and are refused. Refusals are
// logged in place and do not stop the batch.
void tst_Commands::batchWithRefusedPictures() {
  QDir(folder("ten")).removeRecursively();
  QVERIFY(QDir().mkpath(folder("ten")));
  for (int i = 0; i < 10; ++i)
    MakeJpeg(folder("ten") + QString("/p%1.jpg").arg(i), i % 3 == 1 ? 40 : 120, i % 3 == 1 ? 30 : 90);
  open(folder("ten"));
  form_->rb2->click();
  form_->editHH->setText("45");
  QVERIFY(messages_.messages.empty());
  // The second run meets the thumbnails of the first. The expected log is the same, so they are
  // replaced without a line about the trash, and the list still has its ten original entries.
  for (int run = 0; run < 2; ++run) {
    QSignalSpy values(form_->ProgressBar1, &QProgressBar::valueChanged);
    int maximumSeen = -1;
    bool visibleAtTen = false;
    // The bar is hidden again by the end of the run, so its maximum and visibility are noted from
    // inside the signal, while the run is going on.
    connect(form_->ProgressBar1, &QProgressBar::valueChanged, this, [&](int v) {
      maximumSeen = form_->ProgressBar1->maximum();
      if (v == 10) visibleAtTen = form_->ProgressBar1->isVisible();
    });
    form_->SpeedButton2->click();
    QVERIFY(RunEnded(*form_));
    // The lambda refers to variables of this loop pass. It has to be disconnected before they go
    // out of scope, or the next run would write to dead variables.
    disconnect(form_->ProgressBar1, nullptr, this, nullptr);
    QVERIFY(messages_.errors.empty());
    QStringList expected;
    for (int i = 0; i < 10; ++i) {
      const QString src = folder("ten") + QString("/p%1.jpg").arg(i);
      expected << (i % 3 == 1 ? Refused(src) : Written(src, folder("ten") + QString("/tbp%1.jpg").arg(i)));
    }
    QCOMPARE(LogLines(*form_), expected);
    QCOMPARE(expected.filter(QStringLiteral("缩略图失败")).size(), 3);
    QVERIFY(!values.isEmpty());
    // QProgressBar emits valueChanged only on a change, so in the second run this shows the bar
    // going back from 10 to 0.
    QCOMPARE(values.first().first().toInt(), 0);  // each run starts at 0
    QCOMPARE(values.last().first().toInt(), 10);
    QCOMPARE(maximumSeen, 10);
    QVERIFY(visibleAtTen);
    QVERIFY(!form_->ProgressBar1->isVisible());
    QCOMPARE(JpegSize(folder("ten") + "/tbp0.jpg"), QSize(60, 45));
    QVERIFY(!QFile::exists(folder("ten") + "/tbp1.jpg"));
  }
}

// p4.jpg is not a picture. The run must log p0 to p3, report one error and leave no thumbnail from
// p4 on. With eight jobs this holds even if workers have already taken up later pictures when p4
// fails.
void tst_Commands::batchStopsAtTheFirstError() {
  QDir(folder("bad")).removeRecursively();
  QVERIFY(QDir().mkpath(folder("bad")));
  for (int i = 0; i < 8; ++i) {
    const QString path = folder("bad") + QString("/p%1.jpg").arg(i);
    if (i == 4)
      MakeFile(path, "not a picture");
    else
      MakeJpeg(path, 64, 48);
  }
  open(folder("bad"));
  for (unsigned jobs : {1u, 8u}) {
    form_->batchJobs = jobs;
    // Clears the thumbnails so that both job counts start from the same folder.
    for (int i = 0; i < 8; ++i) QFile::remove(folder("bad") + QString("/tbp%1.jpg").arg(i));
    messages_ = {};
    form_->SpeedButton2->click();
    QVERIFY(RunEnded(*form_));
    QCOMPARE(messages_.errors, std::vector<std::string>{"JPEG error #53."});
    QCOMPARE(LogLines(*form_).size(), 4);
    // After an error the bar stays on the screen at the number of pictures finished, unlike after
    // a complete run.
    QVERIFY(form_->ProgressBar1->isVisible());
    QCOMPARE(form_->ProgressBar1->value(), 4);
    for (int i = 4; i < 8; ++i) QVERIFY(!QFile::exists(folder("bad") + QString("/tbp%1.jpg").arg(i)));
  }
  // The next batch hides the bar again.
  MakeJpeg(folder("bad") + "/p4.jpg", 64, 48);
  // The error of the last run is still recorded and has to be dropped first. The job count is
  // still 8 here.
  messages_ = {};
  form_->SpeedButton2->click();
  QVERIFY(RunEnded(*form_));
  QVERIFY(messages_.errors.empty());
  QCOMPARE(LogLines(*form_).size(), 8);
  QVERIFY(!form_->ProgressBar1->isVisible());
}

// The number of workers must not show in the result: neither the order of the log lines nor the
// bytes of the files may differ between one job and six.
void tst_Commands::batchOnOneWorkerAndOnMany() {
  QDir(folder("many")).removeRecursively();
  QVERIFY(QDir().mkpath(folder("many")) && QDir().mkpath(folder("many-out")));
  // The numbers are padded to two digits so that order by name equals order by number. The sizes
  // run from 50x40 to 73x63, so both sides exceed the 20 and 30 requested below and no picture is
  // refused.
  for (int i = 0; i < 24; ++i) MakeJpeg(folder("many") + QString("/p%1.jpg").arg(i, 2, 10, QChar('0')), 50 + i, 40 + i);
  open(folder("many"));
  chooseFolder(folder("many-out"));
  form_->rb5->click();
  form_->editQH->setText("20");
  form_->editQW->setText("30");
  QList<QByteArray> bytes[2];
  QStringList lines[2];
  for (unsigned jobs : {1u, 6u}) {
    form_->batchJobs = jobs;
    form_->SpeedButton2->click();
    QVERIFY(RunEnded(*form_));
    const int k = jobs == 1 ? 0 : 1;
    lines[k] = LogLines(*form_);
    // Sorted by name, so that entry n of both byte lists belongs to the same picture.
    for (const QString& name : QDir(folder("many-out")).entryList(QDir::Files, QDir::Name)) {
      QFile f(folder("many-out") + "/" + name);
      QVERIFY(f.open(QIODevice::ReadOnly));
      bytes[k] << f.readAll();
      f.close();
      // Removed once read, so that the second pass finds an empty folder and its files are certain
      // to be its own.
      f.remove();
    }
  }
  QCOMPARE(lines[0].size(), 24);
  QCOMPARE(lines[1], lines[0]);
  QCOMPARE(bytes[1], bytes[0]);
  QVERIFY(messages_.count() == 0);
}

void tst_Commands::wholeJobEndToEnd() {
  QDir(folder("trip")).removeRecursively();
  QVERIFY(QDir().mkpath(folder("trip/thumbs")));
  MakeJpeg(folder("trip") + "/b.JPG", 1600, 1200);
  MakeJpeg(folder("trip") + "/A.jpeg", 1200, 1600);
  MakeFile(folder("trip") + "/notes.txt", "x");
  // Chosen the way a person does: expand and click in the tree.
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(folder("trip/thumbs"))));
  // Selecting the inner folder first makes the tree load and open the way down to it. Its parent,
  // trip, then becomes the current folder through the ordinary change of the current item.
  form_->ShellTreeView1->setCurrentIndex(form_->ShellTreeView1->selectedNode().parent());
  QCOMPARE(form_->FileListBox1->entries(), (QStringList{"A.jpeg", "b.JPG"}));
  QTest::mouseClick(form_->rb3, Qt::LeftButton);
  QVERIFY(form_->editWW->isEnabled());
  // The typed digits replace the field's old content instead of being added to it.
  form_->editWW->selectAll();
  QTest::keyClicks(form_->editWW, "400");
  QCOMPARE(form_->editWW->text(), QString("400"));
  QTest::mouseClick(form_->rbname2, Qt::LeftButton);
  picker_.answer = folder("trip/thumbs");
  QTest::mouseClick(form_->BtnSF, Qt::LeftButton);
  QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
  QVERIFY(RunEnded(*form_));
  QVERIFY(messages_.count() == 0);
  QCOMPARE(LogLines(*form_),
           (QStringList{Written(folder("trip/A.jpeg"), folder("trip/thumbs/A.jpeg")),
                        Written(folder("trip/b.JPG"), folder("trip/thumbs/b.JPG"))}));
  // A width of 400 from 1200x1600 gives a height of 1600 * 400 / 1200 = 533.3, stored as 533.
  QCOMPARE(JpegSize(folder("trip/thumbs/A.jpeg")), QSize(400, 533));
  QCOMPARE(JpegSize(folder("trip/thumbs/b.JPG")), QSize(400, 300));
  QCOMPARE(QDir(folder("trip")).entryList(QDir::Files),
           (QStringList{"A.jpeg", "b.JPG", "notes.txt"}));
  // The list is not re-read: the new files appear when the folder is chosen again.
  QCOMPARE(form_->FileListBox1->count(), 2);
}

// Keys pressed during a run must be held back and then delivered. The key goes to the prefix
// field, where acting on it early would change the names of the thumbnails still to come.
void tst_Commands::inputDuringARunWaitsForItsEnd() {
  QDir(folder("slow")).removeRecursively();
  QVERIFY(QDir().mkpath(folder("slow")));
  for (int i = 0; i < 40; ++i) MakeJpeg(folder("slow") + QString("/p%1.jpg").arg(i, 2, 10, QChar('0')), 400, 300);
  open(folder("slow"));
  form_->Edit2->setFocus();
  form_->Edit2->setText("t");
  form_->Edit2->end(false);
  for (unsigned jobs : {1u, 4u}) {
    form_->batchJobs = jobs;
    QStringList textsDuringRun;
    // Stays at -1 if the handler never sees the value 1, so a run in which nothing was typed fails
    // below instead of passing unnoticed.
    int linesWhenTyped = -1;
    // Typed while the run lasts: the key arrives through the window system,
    // as a person's would.
    connect(form_->ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
      textsDuringRun << form_->Edit2->text();
      if (value != 1) return;
      linesWhenTyped = LogLines(*form_).size();
      QWindow* window = form_->windowHandle();
      // Queued with the window system's events. A key sent straight to the widget would be handled
      // at once and would not show whether the run holds input back.
      QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
      QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
    });
    form_->SpeedButton2->click();
    QVERIFY(RunEnded(*form_));
    disconnect(form_->ProgressBar1, nullptr, this, nullptr);
    QCOMPARE(LogLines(*form_).size(), 40);
    QVERIFY2(linesWhenTyped >= 0 && linesWhenTyped < 40, "the key was not typed during the run");
    for (const QString& t : textsDuringRun) QCOMPARE(t, QString("t"));  // not acted on meanwhile
    QTRY_COMPARE(form_->Edit2->text(), QString("tx"));                  // nor lost
    // Sets the prefix back for the next job count and leaves the cursor at the end, where the next
    // x is expected.
    form_->Edit2->setText("t");
  }
}

// Written out because init() casts qApp to kelvaro::Application. The standard test main would
// create a plain QApplication.
int main(int argc, char** argv) {
  kelvaro::Application app(argc, argv);
  tst_Commands test;
  return QTest::qExec(&test, argc, argv);
}

void tst_Commands::aPictureBeyondTheBudgetIsOutOfMemory() {
  QDir(folder("huge")).removeRecursively();
  QVERIFY(QDir().mkpath(folder("huge")));
  MakeJpeg(folder("huge") + "/a.jpg", 64, 48);
  // A few hundred bytes declaring 65500 x 62000: 3 GB of raster at rate 50,
  // and row buffers beyond the small budget below even for the preview.
  MakeDeclaredSize(folder("huge") + "/b.jpg", 65500, 62000);

  // 8 MiB, handed to the window through its services. The window keeps using it, so the budget has
  // to outlive the window; see the reset at the end of the test.
  kelvaro::MemoryBudget budget(8 << 20);
  form_.reset();
  form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker_, &opener_, &budget));
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  open(folder("huge"));

  select("a.jpg");
  QVERIFY(messages_.errors.empty());
  select("b.jpg");
  QCOMPARE(messages_.errors, std::vector<std::string>{"Out of memory."});
  // The size is shown although the picture cannot be decoded, since it is known before the rows
  // are read.
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:65500x62000"));

  for (unsigned jobs : {1u, 8u}) {
    form_->batchJobs = jobs;
    messages_ = {};
    form_->SpeedButton2->click();
    QVERIFY(RunEnded(*form_));
    QCOMPARE(messages_.errors, std::vector<std::string>{"Out of memory."});
    // The small picture before the failing one is finished and logged with one job and with eight.
    QCOMPARE(LogLines(*form_), QStringList{Written(folder("huge") + "/a.jpg", folder("huge") + "/tba.jpg")});
    QVERIFY(!QFile::exists(folder("huge") + "/tbb.jpg"));
  }
  messages_ = {};
  form_->SpeedButton1->click();  // b.jpg is still selected
  QVERIFY(RunEnded(*form_));
  QCOMPARE(messages_.errors, std::vector<std::string>{"Out of memory."});
  QVERIFY(!QFile::exists(folder("huge") + "/tbb.jpg"));
  // The window must go before the local budget does. cleanup() runs after this function has
  // returned, which would be too late.
  form_.reset();
}

// A copy of a photo at a thumbnail's name goes to the trash of the test's home
// before the thumbnail takes the name, in both commands and on any number of
// jobs; one of our thumbnails is replaced; a trash that cannot take the file
// ends the run with the general error report, and the file stays.
void tst_Commands::aFileOfAnotherProgramGoesToTheTrash() {
  QDir(folder("bin")).removeRecursively();
  QVERIFY(QDir().mkpath(folder("bin/out")));
  MakeJpeg(folder("bin") + "/p1.jpg", 64, 48);
  MakeJpeg(folder("bin") + "/p2.jpg", 80, 60);
  // The photo: a JPEG with a comment segment, which no thumbnail of ours has.
  QByteArray photo = ReadFile(folder("bin") + "/p1.jpg");
  // In a JFIF file, offset 20 follows the 2-byte start marker and the usual 18-byte header
  // segment. The inserted segment is a 2-byte marker, a length of 7 that counts its own 2 bytes,
  // and 5 letters. The size 9 is given because the data contains a zero byte.
  photo.insert(20, QByteArray("\xFF\xFE\x00\x07photo", 9));
  const QString trash = home_->home() + "/.local/share/Trash";
  open(folder("bin"));
  chooseFolder(folder("bin/out"));
  for (unsigned jobs : {1u, 8u}) {
    form_->batchJobs = jobs;
    // Emptied for each job count, so that the name p1.jpg is free in the trash and the exact file
    // list below holds.
    QDir(trash).removeRecursively();
    MakeFile(folder("bin/out/p1.jpg"), photo);
    MakeOwnThumbnail(folder("bin/out/p2.jpg"), 30, 20);  // of an earlier run
    form_->SpeedButton2->click();
    QVERIFY(RunEnded(*form_));
    QVERIFY(messages_.count() == 0);
    QCOMPARE(LogLines(*form_),
             (QStringList{QStringLiteral("原文件已移到回收站:") + folder("bin/out/p1.jpg"),
                          Written(folder("bin/p1.jpg"), folder("bin/out/p1.jpg")),
                          Written(folder("bin/p2.jpg"), folder("bin/out/p2.jpg"))}));
    QCOMPARE(ReadFile(trash + "/files/p1.jpg"), photo);
    QCOMPARE(QDir(trash + "/files").entryList(QDir::Files), QStringList{"p1.jpg"});
    QCOMPARE(JpegSize(folder("bin/out/p1.jpg")), QSize(32, 24));
    // The old thumbnail measured 30x20 and 80x60 at rate 50 gives 40x30, so the size proves that
    // the file was replaced.
    QCOMPARE(JpegSize(folder("bin/out/p2.jpg")), QSize(40, 30));
  }

  // One picture under the prefix rule.
  form_->rbname1->click();
  form_->Edit2->setText("t");
  QDir(trash).removeRecursively();
  MakeFile(folder("bin/tp2.jpg"), photo);
  select("p2.jpg");
  form_->SpeedButton1->click();
  QVERIFY(RunEnded(*form_));
  QVERIFY(messages_.count() == 0);
  QCOMPARE(LogLines(*form_),
           (QStringList{QStringLiteral("原文件已移到回收站:") + folder("bin/tp2.jpg"),
                        Written(folder("bin/p2.jpg"), folder("bin/tp2.jpg"))}));
  QCOMPARE(ReadFile(trash + "/files/tp2.jpg"), photo);

  // The trash is a file: nothing is made, and the photo stays.
  QDir(trash).removeRecursively();
  // With a plain file in place of the trash folder, nothing can be created beneath it, which gives
  // the system error quoted in the expected message.
  MakeFile(trash, "not a folder");
  MakeFile(folder("bin/tp1.jpg"), photo);
  QFile::remove(folder("bin/tp2.jpg"));
  // Hidden files are included so that a temporary file left over by the failed run would be
  // noticed too.
  const QStringList before = QDir(folder("bin")).entryList(QDir::Files | QDir::Hidden);
  for (unsigned jobs : {1u, 8u}) {
    form_->batchJobs = jobs;
    messages_ = {};
    form_->SpeedButton2->click();
    QVERIFY(RunEnded(*form_));
    QCOMPARE(messages_.errors,
             std::vector<std::string>{"Cannot create file \"" + folder("bin/tp1.jpg").toStdString() +
                                      "\". The file there cannot be moved to the trash: Not a directory."});
    // p1 comes first and fails, so nothing is logged, not even for p2, whose thumbnail name is
    // free.
    QCOMPARE(LogLines(*form_), QStringList());
    QCOMPARE(ReadFile(folder("bin/tp1.jpg")), photo);
    QCOMPARE(QDir(folder("bin")).entryList(QDir::Files | QDir::Hidden), before);
  }
  QFile::remove(trash);
}

#include "tst_commands.moc"
