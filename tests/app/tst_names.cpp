// File and folder names that are not UTF-8 (a Latin-1 and a GBK name, as
// archives made on other systems bring them) on the real window: listed,
// previewed and made by both commands under the exact bytes. Files are made
// and read back with POSIX calls on byte paths, never through QString.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/UnitFormMain.h"
#include "engine/Raster.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/FolderPicker.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/Application.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/widgets/Recorders.h"

namespace {

// 照片 in GBK: D5 D5 is no UTF-8, C6 AC happens to be (U+01AC).
const QByteArray kGbkFolder("\xD5\xD5\xC6\xAC");
const QString kGbkFolderShown = QStringLiteral("\\xD5\\xD5\u01AC");
// café in Latin-1.
const QByteArray kLatin1File("caf\xE9.jpg");
const QString kLatin1FileShown = QStringLiteral("caf\\xE9.jpg");
// 缩略 in GBK: none of it UTF-8.
const QByteArray kGbkFile("\xCB\xF5\xC2\xD4.jpg");
const QString kGbkFileShown = QStringLiteral("\\xCB\\xF5\\xC2\\xD4.jpg");
// déjà in Latin-1.
const QByteArray kLatin1Folder("d\xE9j\xE0");
const QString kLatin1FolderShown = QStringLiteral("d\\xE9j\\xE0");

void WriteFile(const QByteArray& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  QVERIFY2(fd >= 0, path.constData());
  QCOMPARE(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

void WriteJpeg(const QByteArray& path, int w, int h) {
  kelvaro::Raster raster(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = raster.row(y) + 3 * x;
      p[0] = 40, p[1] = static_cast<std::uint8_t>(2 * x), p[2] = static_cast<std::uint8_t>(3 * y);
    }
  WriteFile(path, kelvaro::JpegPictureIo().encode(raster));
}

// The names in a folder, byte for byte as readdir gives them.
std::set<QByteArray> NamesOnDisk(const QByteArray& folder) {
  std::set<QByteArray> names;
  if (DIR* dir = opendir(folder.constData())) {
    while (const dirent* e = readdir(dir))
      if (QByteArray(e->d_name) != "." && QByteArray(e->d_name) != "..") names.insert(e->d_name);
    closedir(dir);
  }
  return names;
}

QSize JpegSize(const QByteArray& path) {
  auto picture = kelvaro::JpegPictureIo().load(path.toStdString());
  return {picture->width(), picture->height()};
}

void RemoveTree(const QByteArray& path) {
  struct stat st;
  if (lstat(path.constData(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const QByteArray& name : NamesOnDisk(path)) RemoveTree(path + "/" + name);
    rmdir(path.constData());
  } else {
    unlink(path.constData());
  }
}

}  // namespace

class tst_Names : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void listedAndPreviewed();
  void madeByBothCommands_data();
  void madeByBothCommands();
  void pickerKeepsTheBytes();
  void renamedInTheTree();

 private:
  QByteArray home() const { return QFile::encodeName(home_->home()); }
  QByteArray source() const { return home() + "/" + kGbkFolder; }
  QByteArray out() const { return home() + "/" + kLatin1Folder; }
  QString shownSource() const { return home_->home() + "/" + kGbkFolderShown; }

  std::unique_ptr<FakeHome> home_;
  MessageRecorder messages_;
  ScriptedPicker picker_;
  RecordingOpener opener_;
  std::unique_ptr<TFormMain> form_;
};

void tst_Names::initTestCase() { home_ = std::make_unique<FakeHome>(); }

// QTemporaryDir removes by QString paths, which cannot name these files.
void tst_Names::cleanupTestCase() {
  RemoveTree(source());
  RemoveTree(out());
}

void tst_Names::init() {
  RemoveTree(source());
  RemoveTree(out());
  QCOMPARE(mkdir(source().constData(), 0755), 0);
  QCOMPARE(mkdir(out().constData(), 0755), 0);
  WriteJpeg(source() + "/" + kLatin1File, 64, 48);
  WriteJpeg(source() + "/" + kGbkFile, 80, 40);
  messages_ = {};
  picker_ = {};
  opener_ = {};
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(&messages_);
  form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker_, &opener_));
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  // Reached through the tree as it reads the home folder from disk.
  QVERIFY(form_->ShellTreeView1->selectNativePath(source()));
}

void tst_Names::cleanup() {
  form_.reset();
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(nullptr);
  QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Names::listedAndPreviewed() {
  kelvaro::ShellTreeView* tree = form_->ShellTreeView1;
  QCOMPARE(tree->nativePath(), source());
  QCOMPARE(ShownPath(tree->nativePath()), shownSource());
  QCOMPARE(tree->selectedNode().data().toString(), kGbkFolderShown);
  kelvaro::FileListBox* list = form_->FileListBox1;
  QCOMPARE(list->nativeDirectory(), source());
  QCOMPARE(list->directory(), shownSource());
  QCOMPARE(list->nativeEntries(), (QByteArrayList{kLatin1File, kGbkFile}));
  QCOMPARE(list->entries(), (QStringList{kLatin1FileShown, kGbkFileShown}));

  const std::pair<int, QString> previews[] = {{0, QStringLiteral("尺寸:64x48")},
                                              {1, QStringLiteral("尺寸:80x40")}};
  for (const auto& [row, label] : previews) {
    list->setSelectedIndex(row);
    QCOMPARE(form_->LabFile->text(), label);
    QTest::qWait(20);  // a picture that fits is decoded when drawn
  }
  QVERIFY(messages_.errors.empty());

  // The file manager is asked for the folder itself.
  tree->openFolder(tree->selectedNode());
  QCOMPARE(opener_.urls.size(), std::size_t{1});
  QCOMPARE(opener_.urls.front().toEncoded(),
           "file://" + home() + "/%D5%D5%C6%AC");
}

void tst_Names::madeByBothCommands_data() {
  QTest::addColumn<bool>("batch");
  QTest::addColumn<bool>("customFolder");
  for (bool batch : {false, true})
    for (bool custom : {false, true})
      QTest::addRow("%s, %s", batch ? "batch" : "single", custom ? "custom folder" : "prefix")
          << batch << custom;
}

void tst_Names::madeByBothCommands() {
  QFETCH(bool, batch);
  QFETCH(bool, customFolder);
  const QByteArray destFolder = customFolder ? out() : source();
  const QByteArray prefix = customFolder ? "" : "tb";
  const QString shownDest =
      customFolder ? home_->home() + "/" + kLatin1FolderShown : shownSource();
  if (customFolder) {
    form_->rbname2->click();
    picker_.nativeAnswer = out();
    form_->BtnSF->click();
    QCOMPARE(form_->ePath->text(), home_->home() + "/" + kLatin1FolderShown);
    // Opened again, the picker starts at the same folder.
    form_->BtnSF->click();
    QCOMPARE(picker_.nativeInitials.back(), out());
  }
  if (batch) {
    form_->SpeedButton2->click();
    QVERIFY(RunEnded(*form_));
  } else {
    form_->FileListBox1->setSelectedIndex(1);
    form_->SpeedButton1->click();
    QVERIFY(RunEnded(*form_));
  }
  QVERIFY(messages_.messages.empty());
  QCOMPARE(messages_.errors, std::vector<std::string>{});

  std::set<QByteArray> expected = customFolder ? std::set<QByteArray>{}
                                               : std::set<QByteArray>{kLatin1File, kGbkFile};
  QStringList lines;
  const std::pair<QByteArray, QString> files[] = {{kLatin1File, kLatin1FileShown},
                                                  {kGbkFile, kGbkFileShown}};
  for (const auto& [name, shown] : files) {
    if (!batch && name != kGbkFile) continue;
    expected.insert(prefix + name);
    lines << QStringLiteral("缩略图生成:") + shownSource() + "/" + shown + "-->" + shownDest + "/" +
                 QString::fromLatin1(prefix) + shown;
  }
  QCOMPARE(NamesOnDisk(destFolder), expected);
  QCOMPARE(JpegSize(destFolder + "/" + prefix + kGbkFile), QSize(40, 20));
  if (batch) QCOMPARE(JpegSize(destFolder + "/" + prefix + kLatin1File), QSize(32, 24));
  QCOMPARE(form_->Memo1->toPlainText().split('\n'), lines);
}

// The real folder dialog: a folder whose name is not UTF-8 is chosen as it is
// on disk and shown readably in the status line.
void tst_Names::pickerKeepsTheBytes() {
  kelvaro::ShellFolderDialog dialog;
  dialog.setInitialNativeFolder(out());
  QCOMPARE(dialog.selectedNativePath(), out());
  QCOMPARE(dialog.selectedPath(), home_->home() + "/" + kLatin1FolderShown);
  QCOMPARE(dialog.statusLine()->path(), home_->home() + "/" + kLatin1FolderShown);
}

// Renaming such a folder in place renames it on disk; the list follows.
void tst_Names::renamedInTheTree() {
  kelvaro::ShellTreeView* tree = form_->ShellTreeView1;
  const QByteArray renamed = home() + "/photos";
  RemoveTree(renamed);
  QVERIFY(tree->folderModel()->setData(tree->selectedNode(), QStringLiteral("photos")));
  QVERIFY(!NamesOnDisk(home()).count(kGbkFolder));
  QCOMPARE(NamesOnDisk(renamed), (std::set<QByteArray>{kLatin1File, kGbkFile}));
  QCOMPARE(tree->nativePath(), renamed);
  QCOMPARE(form_->FileListBox1->nativeDirectory(), renamed);
  QVERIFY(messages_.count() == 0);
  RemoveTree(renamed);
}

int main(int argc, char** argv) {
  kelvaro::Application app(argc, argv);
  tst_Names test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_names.moc"
