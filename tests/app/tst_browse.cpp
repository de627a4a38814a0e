// The browsing area of the main window on the real widgets: the tree, the
// list and the preview together, with folders made for each test under a
// made-up home folder.
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "app/UnitFormMain.h"
#include "engine/Error.h"
#include "engine/FileListing.h"
#include "engine/Raster.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/FolderPicker.h"
#include "platform/shell/ImageView.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/Application.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/WithoutRights.h"
#include "tests/widgets/ModalCloser.h"
#include "tests/widgets/Recorders.h"

namespace {

std::string Std(const QString& s) { return s.toStdString(); }

// Folders to rename under `base`: old (the one renamed), full and empty.
void MakeRenameFolders(const QString& base) {
  // Starts from nothing, so leftovers of an earlier row or test cannot change what a rename meets.
  QDir(base).removeRecursively();
  // "full/x" makes full a folder with something in it, while empty has nothing, which gives the
  // rename rows two kinds of taken name. QVERIFY returns from this helper only, so after a failure
  // the calling test still runs on.
  for (const char* d : {"old", "full/x", "empty"}) QVERIFY(QDir(base).mkpath(d));
}

}  // namespace

// Runs the tests against real folders: initTestCase fills the home folder once, init opens a new
// window before every test or data row, and cleanup closes it and checks that no window is left.
// The photos folder is shared by the tests, so one that adds a file there has to take it away
// again, or the counts of seven elsewhere stop holding. What the window reports lands in
// messages_, which most tests compare at the end to show that nothing, or just one box, came up.
class tst_Browse : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startListsTheDesktop();
  void listContentsAndOrder();
  void computerEmptiesThenSameFolderAgain();
  void rootListsWithOneSeparator();
  void treeErrorsAreSwallowed();
  void aSwallowedTreeErrorIsLogged();
  void preview_data();
  void preview();
  void previewNotRecomputedOnResize();
  void previewWithoutArea();
  void errors_data();
  void errors();
  void zeroBytesFailsWhenDrawn();
  void aHostileSizeNeverHoldsTheWindow();
  void renameRefusalWorded_data();
  void renameRefusalWorded();
  void pickerTreeReportsThroughTheWindow();

 private:
  // Fails when the name is not listed or the preview is not drawn.
  void select(const QString& name);  // an entry of the list, by name
  // The first child of the desktop node; the root folder "/" is in turn its first child.
  QModelIndex computerNode() const;

  std::unique_ptr<FakeHome> home_;
  QString photos_;
  MessageRecorder messages_;
  ScriptedPicker picker_;
  RecordingOpener opener_;
  // Declared last so that it is destroyed first, before the recorder, picker and opener whose
  // addresses it was given.
  std::unique_ptr<TFormMain> form_;
};

// Makes ten entries in the photos folder, of which the list is expected to show seven. The other
// three each try one reason to be left out: c.png by its ending, .d.jpg as a hidden file, and
// folder.jpg as a folder whose name fits the mask.
void tst_Browse::initTestCase() {
  home_ = std::make_unique<FakeHome>();
  MakeJpeg(home_->desktop() + "/desk.jpg", 8, 8);
  photos_ = home_->home() + QStringLiteral("/照片");
  QVERIFY(QDir().mkpath(photos_));
  MakeJpeg(photos_ + "/b.JPG", 120, 90);
  MakeJpeg(photos_ + "/A.jpeg", 1600, 1200);
  MakeJpeg(photos_ + "/c.png", 16, 16);
  MakeJpeg(photos_ + "/.d.jpg", 16, 16);
  MakeJpeg(photos_ + QStringLiteral("/风景.jpg"), 1200, 1600);
  MakeJpeg(photos_ + "/wide.jpg", 300, 200);
  MakeJpeg(photos_ + "/square-ish.jpg", 400, 390);
  // Two files that are listed by name but hold no picture: one fails as it is selected, the other
  // only when the view draws it.
  MakeFile(photos_ + "/text.jpg", "This is not a picture.\n");
  MakeFile(photos_ + "/empty.jpg", QByteArray());
  QVERIFY(QDir(photos_).mkdir("folder.jpg"));
}

// Puts the recorder in place before the window is built, so that errors reported during
// construction and the first listing are caught too. Assigning an empty recorder clears the old
// messages and keeps the same address.
void tst_Browse::init() {
  messages_ = {};
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(&messages_);
  form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker_, &opener_));
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// The window goes while the recorder is still set. Resetting form_ is harmless when a test has
// already done so. The last check waits for every top-level widget to go, so a dialog left open by
// a test fails here instead of disturbing the next one.
void tst_Browse::cleanup() {
  form_.reset();
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(nullptr);
  QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

// Selects through the list box and then requires the preview to be drawn, so callers can compare
// label and picture at once. indexOf gives -1 for a name not listed, which fails with that name in
// the report. A failure here is recorded but leaves only this helper; the calling test continues.
void tst_Browse::select(const QString& name) {
  const int row = form_->FileListBox1->entries().indexOf(name);
  QVERIFY2(row >= 0, qPrintable(name));
  form_->FileListBox1->setSelectedIndex(row);
  QVERIFY(PreviewDrawn(*form_));
}

QModelIndex tst_Browse::computerNode() const {
  kelvaro::FolderTreeModel& m = *form_->ShellTreeView1->folderModel();
  return m.index(0, 0, m.desktopIndex());
}

// Nothing is selected by the test itself: this is the state the window comes up in, with the
// desktop expanded, its one picture listed and no entry chosen.
void tst_Browse::startListsTheDesktop() {
  QCOMPARE(ShownPath(form_->ShellTreeView1->nativePath()), home_->desktop());
  QVERIFY(form_->ShellTreeView1->isExpanded(form_->ShellTreeView1->folderModel()->desktopIndex()));
  QCOMPARE(form_->FileListBox1->directory(), home_->desktop());
  QCOMPARE(form_->FileListBox1->entries(), QStringList{"desk.jpg"});
  QCOMPARE(form_->FileListBox1->selectedIndex(), -1);
  QCOMPARE(messages_.count(), 0u);
}

void tst_Browse::listContentsAndOrder() {
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  QCOMPARE(form_->FileListBox1->directory(), photos_);
  // b.JPG is here although the mask is written in small letters, so case does not matter to the
  // match.
  QCOMPARE(form_->FileListBox1->entries(),
           (QStringList{"A.jpeg", "b.JPG", "empty.jpg", "square-ish.jpg", "text.jpg", "wide.jpg",
                        QStringLiteral("风景.jpg")}));
  select(QStringLiteral("风景.jpg"));
  QCOMPARE(form_->FileListBox1->fileName(), photos_ + QStringLiteral("/风景.jpg"));
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:1200x1600"));
}

// The computer node is no folder, so the list empties but keeps its directory. Going back to
// photos therefore sets the directory it already has, and the list must read it again: one that
// skipped an unchanged directory would stay at 0 entries.
void tst_Browse::computerEmptiesThenSameFolderAgain() {
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  select("b.JPG");
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:120x90"));
  form_->ShellTreeView1->setCurrentIndex(computerNode());
  QCOMPARE(ShownPath(form_->ShellTreeView1->nativePath()), QStringLiteral("计算机"));
  QCOMPARE(form_->FileListBox1->count(), 0);
  QCOMPARE(form_->FileListBox1->directory(), photos_);  // kept, as is the mask
  QCOMPARE(form_->FileListBox1->mask(), QStringLiteral("*.jpg;*.jpeg"));
  QCOMPARE(form_->FileListBox1->fileName(), QString());
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:120x90"));  // the preview stays
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  QCOMPARE(form_->FileListBox1->count(), 7);
  QCOMPARE(messages_.count(), 0u);
}

// Guards the joining of folder and name: "/" and "b.JPG" must give "/b.JPG", not "//b.JPG". This
// needs its own window, which replaces the one from init, because the picture operations are
// handed over at construction.
void tst_Browse::rootListsWithOneSeparator() {
  // A made-up root: the list reads "/" from the photos folder, and the
  // window's picture operations open "/name" there, noting every path asked for.
  struct RootedPictureIo : kelvaro::JpegPictureIo {
    std::string root;
    std::vector<std::string> loaded;
    std::unique_ptr<kelvaro::SourcePicture> load(const std::string& path) override {
      // Noted before the prefix is added, so the test sees the path exactly as the window built
      // it: "/b.JPG" is recorded while the file opened is the one in the photos folder.
      loaded.push_back(path);
      return JpegPictureIo::load(root + path);
    }
  } io;
  io.root = Std(photos_);
  std::vector<std::string> listed;
  FormMainServices services = TestServices(&messages_, &picker_, &opener_);
  services.pictureIo = &io;
  form_ = std::make_unique<TFormMain>(services);
  form_->FileListBox1->setLister([&](const std::string& folder, const std::string& mask) {
    listed.push_back(folder);
    // Only "/" is redirected; other folders, such as the desktop at the start, are listed as
    // themselves.
    return kelvaro::ListMatchingFiles(folder == "/" ? io.root : folder, mask);
  });
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));

  kelvaro::FolderTreeModel& m = *form_->ShellTreeView1->folderModel();
  const QModelIndex computer = computerNode();
  form_->ShellTreeView1->expand(computer);
  // Drops whatever was listed so far, so the comparison below proves that choosing the root reads
  // it exactly once.
  listed.clear();
  form_->ShellTreeView1->setCurrentIndex(m.index(0, 0, computer));
  QCOMPARE(ShownPath(form_->ShellTreeView1->nativePath()), QStringLiteral("/"));
  QCOMPARE(listed, std::vector<std::string>{"/"});
  QCOMPARE(form_->FileListBox1->directory(), QStringLiteral("/"));
  QCOMPARE(form_->FileListBox1->count(), 7);
  for (const QString& name : {QStringLiteral("b.JPG"), QStringLiteral("风景.jpg")}) {
    // Cleared for each name, so the comparison also shows that one selection loads the file only
    // once.
    io.loaded.clear();
    select(name);
    QCOMPARE(form_->FileListBox1->fileName(), "/" + name);
    QCOMPARE(io.loaded, std::vector<std::string>{Std("/" + name)});
  }
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:1200x1600"));
  QCOMPARE(messages_.count(), 0u);
}

void tst_Browse::treeErrorsAreSwallowed() {
  // The super-user reads every folder.
  const kelvaro::testing::WithoutRights user(kelvaro::testing::WithoutRights::Scope::ThisThread);
  const QString locked = home_->home() + "/locked";
  QVERIFY(QDir().mkpath(locked + "/inner"));
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(locked)));
  QFile::setPermissions(locked, QFileDevice::Permissions());
  // Moves away first, so that choosing the locked folder again is a real change and makes the list
  // read it without rights.
  form_->ShellTreeView1->setCurrentIndex(form_->ShellTreeView1->selectedNode().parent());
  form_->ShellTreeView1->selectNativePath(QFile::encodeName(locked));
  // Given back before the checks, because a failed check returns at once and would leave a folder
  // that cannot be cleared.
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QCOMPARE(form_->FileListBox1->count(), 0);
  QCOMPARE(messages_.count(), 0u);
  QDir(locked).removeRecursively();
}

void tst_Browse::aSwallowedTreeErrorIsLogged() {
  // A folder that fails as it is read (as an unreadable one or a volume that
  // went away does): no box, the list stays empty, and the window's log says why.
  form_->FileListBox1->setLister([](const std::string& folder, const std::string&) -> std::vector<std::string> {
    throw kelvaro::Error("Cannot read folder \"" + folder + "\".");
  });
  // This is a check as well as a filter: Qt Test fails the test if the announced warning never
  // comes. It has to be set up before the selection that causes it.
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The folder was not listed: Cannot read folder \".*/照片\"\\.$"));
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  QCOMPARE(form_->FileListBox1->count(), 0);
  QCOMPARE(messages_.count(), 0u);
}

// The rows agree with one rule: a picture that fits the area is shown as it is; otherwise both
// sides are divided by d, the longer side over the same side of the area, in whole numbers.
void tst_Browse::preview_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QSize>("area");
  QTest::addColumn<QString>("label");
  QTest::addColumn<bool>("itself");  // the picture shown at full size, decoded by the view
  QTest::addColumn<QSize>("shown");
  // Half of the area less the shown size, cut toward zero, so the picture is centred; negative
  // where it is larger than the area. For 200 in 179 that is -21 / 2 = -10.
  QTest::addColumn<QPoint>("offset");
  QTest::newRow("120x90 in 179x168") << "b.JPG" << QSize(179, 168) << QStringLiteral("尺寸:120x90")
                                     << true << QSize(120, 90) << QPoint(29, 39);
  // The width is longer: 1600 / 179 gives 8, so 200x150.
  QTest::newRow("1600x1200 in 179x168: d 8") << "A.jpeg" << QSize(179, 168)
                                             << QStringLiteral("尺寸:1600x1200") << false
                                             << QSize(200, 150) << QPoint(-10, 9);
  // The height is longer: 1600 / 168 gives 9, so 1200 / 9 = 133 and 1600 / 9 = 177.
  QTest::newRow("1200x1600 in 179x168: d 9") << QStringLiteral("风景.jpg") << QSize(179, 168)
                                             << QStringLiteral("尺寸:1200x1600") << false
                                             << QSize(133, 177) << QPoint(23, -4);
  // Too wide, yet 300 / 179 gives only 1: the size stays the same, but the picture still takes the
  // scaled path and not the view's own decoding.
  QTest::newRow("300x200 in 179x236: d 1") << "wide.jpg" << QSize(179, 236)
                                           << QStringLiteral("尺寸:300x200") << false
                                           << QSize(300, 200) << QPoint(-60, 18);
  // The width decides, 400 / 179 = 2, although the height alone would give 390 / 100 = 3. The
  // result is 195 high in an area of 100 and is cut off above and below.
  QTest::newRow("400x390 in 179x100: d 2") << "square-ish.jpg" << QSize(179, 100)
                                           << QStringLiteral("尺寸:400x390") << false
                                           << QSize(200, 195) << QPoint(-10, -47);
}

void tst_Browse::preview() {
  QFETCH(QString, file);
  QFETCH(QSize, area);
  QFETCH(QString, label);
  QFETCH(bool, itself);
  QFETCH(QSize, shown);
  QFETCH(QPoint, offset);
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  // Set before the selection, since the scale is worked out from the area at that moment.
  form_->Image1->setFixedSize(area);
  select(file);
  QCOMPARE(form_->LabFile->text(), label);
  // Has to come before the grab, which draws the view and so decodes a pending picture; only after
  // that does image() have a size for the row shown as itself.
  QCOMPARE(form_->Image1->hasPendingPicture(), itself);
  const QImage shot = form_->Image1->grab().toImage();  // draws it
  QCOMPARE(form_->Image1->image().size(), shown);
  QCOMPARE(form_->Image1->offset(), offset);
  // The colour of the file, where the picture lies inside the area.
  const QPoint inside(qMax(offset.x(), 0) + 2, qMax(offset.y(), 0) + 2);
  const QColor c = shot.pixelColor(inside);
  // JPEG is lossy, so each channel may be off by up to 7.
  QVERIFY2(qAbs(c.red() - 200) < 8 && qAbs(c.green() - 120) < 8 && qAbs(c.blue() - 40) < 8,
           qPrintable(c.name()));
  QCOMPARE(messages_.count(), 0u);
}

void tst_Browse::previewNotRecomputedOnResize() {
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  form_->Image1->setFixedSize(179, 168);
  select("A.jpeg");
  QCOMPARE(form_->Image1->image().size(), QSize(200, 150));
  // Worked out anew, 1600 / 400 = 4 would give 400x300; the picture must stay at 200x150 and its
  // old offset.
  form_->Image1->setFixedSize(400, 400);
  QCoreApplication::processEvents();
  QCOMPARE(form_->Image1->image().size(), QSize(200, 150));
  QCOMPARE(form_->Image1->offset(), QPoint(-10, 9));
}

void tst_Browse::previewWithoutArea() {
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  // One side of zero is enough to leave no picture, but the size label is still written.
  form_->Image1->setFixedSize(179, 0);
  select("A.jpeg");
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:1600x1200"));
  QVERIFY(form_->Image1->image().isNull());
  QVERIFY(!form_->Image1->hasPendingPicture());
  form_->Image1->setFixedSize(0, 168);
  select("b.JPG");  // does not fit either: 120 > 0
  QVERIFY(form_->Image1->image().isNull());
  QCOMPARE(messages_.count(), 0u);
}

// The texts are compared whole, so they fix the exact wording of the error box.
void tst_Browse::errors_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("error");  // %1: the file's path
  QTest::newRow("deleted after listing") << "gone.jpg"
                                         << "Cannot open file \"%1\". No such file or directory.";
  QTest::newRow("no right to read") << "locked.jpg" << "Cannot open file \"%1\". Permission denied.";
  QTest::newRow("not a JPEG") << "text.jpg" << "JPEG error #53.";
}

// Shows a good picture first and then selects the bad file, so there is a label and a preview that
// the failure could wrongly wipe out.
void tst_Browse::errors() {
  QFETCH(QString, file);
  QFETCH(QString, error);
  const bool locked = file == "locked.jpg";
  // The super-user reads every file.
  std::optional<kelvaro::testing::WithoutRights> user;
  if (locked) user.emplace(kelvaro::testing::WithoutRights::Scope::ThisThread);
  // Made before the folder is listed, as only listed names can be selected.
  if (file == "gone.jpg" || locked) MakeJpeg(photos_ + "/" + file, 10, 10);
  if (locked) QFile::setPermissions(photos_ + "/" + file, QFileDevice::Permissions());
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  form_->Image1->setFixedSize(179, 168);
  select("A.jpeg");
  QCOMPARE(form_->Image1->image().size(), QSize(200, 150));
  // Removed only now, so that the list still has the entry when the file is gone.
  if (file == "gone.jpg") QVERIFY(QFile::remove(photos_ + "/" + file));

  select(file);
  QCOMPARE(messages_.errors, std::vector<std::string>{Std(error.arg(photos_ + "/" + file))});
  QVERIFY(messages_.messages.empty());
  // Label and preview as they were.
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:1600x1200"));
  QCOMPARE(form_->Image1->image().size(), QSize(200, 150));
  // Deleting needs rights on the folder, not on the file, so this works without restoring them;
  // left behind, the file would be an eighth entry for later tests.
  if (locked) QFile::remove(photos_ + "/" + file);
}

// A picture of 0x0 fits any area, so it is handed to the view undecoded and the failure comes with
// the first paint.
void tst_Browse::zeroBytesFailsWhenDrawn() {
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  form_->Image1->setFixedSize(179, 168);
  select("empty.jpg");
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:0x0"));
  QVERIFY(messages_.errors.empty());  // not before the view draws it
  QVERIFY(form_->Image1->hasPendingPicture());
  form_->Image1->repaint();
  QTRY_COMPARE(messages_.errors, std::vector<std::string>{"JPEG error #42."});
  form_->Image1->repaint();
  // Leaves time for a second report to arrive before the count is taken.
  QTest::qWait(50);
  QCOMPARE(messages_.errors.size(), 1u);  // once, not at every paint
}

// A refused rename in the window's tree is one box in the window's words.
// A tiny file that declares 65500 x 65500: the size shows at once, the
// window goes on while its preview is drawn elsewhere, and a newer selection
// gives that draw up: only the newer preview is shown, and nothing is reported.
void tst_Browse::aHostileSizeNeverHoldsTheWindow() {
  const QString dir = home_->home() + "/hostile";
  QVERIFY(QDir().mkpath(dir));
  MakeDeclaredSize(dir + "/declared.jpg", 65500, 65500);
  MakeJpeg(dir + "/small.jpg", 400, 300, QColor(20, 200, 60));
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(dir)));
  form_->Image1->setFixedSize(179, 168);
  // Set directly and not through select(), which would require the preview to be drawn, while the
  // next checks need it still pending.
  form_->FileListBox1->setSelectedIndex(form_->FileListBox1->entries().indexOf("declared.jpg"));
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:65500x65500"));
  QVERIFY(form_->previewPending());
  bool ticked = false;
  // The timer can only fire if the event loop runs, which shows that the pending draw does not
  // block the window.
  QTimer::singleShot(1, this, [&] { ticked = true; });
  QTRY_VERIFY(ticked);
  select("small.jpg");
  QVERIFY(PreviewDrawn(*form_));
  QCOMPARE(form_->Image1->image().size(), QSize(200, 150));
  // A late result of the abandoned draw would arrive in this time and replace the newer picture.
  QTest::qWait(100);
  QCOMPARE(form_->Image1->image().size(), QSize(200, 150));
  QVERIFY(messages_.errors.empty());
}

void tst_Browse::renameRefusalWorded_data() {
  QTest::addColumn<QString>("newName");
  QTest::addColumn<QString>("message");
  const QString why = QStringLiteral("无法重命名文件夹“old”: ");
  QTest::newRow("taken") << "full" << why + QStringLiteral("已有名为“full”的文件或文件夹。");
  // Needs its own row because a plain POSIX rename silently replaces an empty folder, whereas the
  // tree has to refuse it.
  QTest::newRow("taken by an empty folder")
      << "empty" << why + QStringLiteral("已有名为“empty”的文件或文件夹。");
  QTest::newRow("separator") << "a/b" << why + QStringLiteral("名称“a/b”无效。");
  QTest::newRow("dot dot") << ".." << why + QStringLiteral("名称“..”无效。");
  // 300 characters are more than the 255 bytes common file systems allow for a name; the system's
  // own text is passed on.
  QTest::newRow("other error") << QString(300, 'n') << why + "File name too long";
  QTest::newRow("no right") << "other" << why + QStringLiteral("没有权限。(Permission denied)");
}

void tst_Browse::renameRefusalWorded() {
  QFETCH(QString, newName);
  QFETCH(QString, message);
  const bool noRight = QByteArray(QTest::currentDataTag()) == "no right";
  // The super-user may rename anywhere.
  std::optional<kelvaro::testing::WithoutRights> user;
  if (noRight) user.emplace(kelvaro::testing::WithoutRights::Scope::ThisThread);
  const QString base = home_->home() + QStringLiteral("/改名");
  MakeRenameFolders(base);
  // Renaming an entry needs write permission on the folder that holds it. Reading and entering
  // stay allowed, so the tree can still reach old.
  if (noRight) QFile::setPermissions(base, QFile::ReadOwner | QFile::ExeOwner);
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(base + "/old")));
  kelvaro::FolderTreeModel& m = *form_->ShellTreeView1->folderModel();
  QVERIFY(!m.setData(form_->ShellTreeView1->selectedNode(), newName));
  // Waits, because the refusal is queued: setData returns false before the message is delivered.
  QTRY_COMPARE(messages_.messages, std::vector<std::string>{Std(message)});
  QVERIFY(messages_.errors.empty());
  // Without write permission the clearing at the end could not remove the folders.
  if (noRight) QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QVERIFY(QFileInfo(base + "/old").isDir());
  QDir(base).removeRecursively();
}

// The real folder picker's tree tells a refused rename through the window's
// boxes too.
void tst_Browse::pickerTreeReportsThroughTheWindow() {
  const QString base = home_->home() + QStringLiteral("/改名");
  MakeRenameFolders(base);
  kelvaro::ShellFolderPicker picker;
  form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker, &opener_));
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  form_->rbname2->click();
  std::vector<std::string> seenInTheDialog;
  // Set up before the click, which does not return while the dialog is open; the function given
  // here runs inside that time.
  ModalCloser closer([&](QWidget* modal) {
    auto* dialog = qobject_cast<kelvaro::ShellFolderDialog*>(modal);
    QVERIFY(dialog);
    QVERIFY(dialog->tree()->selectNativePath(QFile::encodeName(base + "/old")));
    dialog->tree()->folderModel()->setData(dialog->tree()->selectedNode(), "full");
    QCoreApplication::processEvents();  // the refusal is queued
    // Copied while the dialog is still open, which proves that the box came up over it; the later
    // comparison shows that closing added no further message.
    seenInTheDialog = messages_.messages;
    dialog->reject();
  });
  form_->BtnSF->click();
  QVERIFY(closer.seen());
  QVERIFY(!closer.timedOut());
  QCOMPARE(seenInTheDialog, std::vector<std::string>{Std(
      QStringLiteral("无法重命名文件夹“old”: 已有名为“full”的文件或文件夹。"))});
  QCOMPARE(messages_.messages, seenInTheDialog);
  // The window holds a pointer to the local picker, so it must go before this function ends.
  form_.reset();
  QDir(base).removeRecursively();
}

// A main of its own, since init and cleanup cast qApp to kelvaro::Application, which the usual Qt
// Test macros would not create. The application is built before the test object and so outlives it
// and its widgets.
int main(int argc, char** argv) {
  kelvaro::Application app(argc, argv);
  tst_Browse test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_browse.moc"
