// What the folder tree shows, its order of names and renaming on disk, apart
// from any model or view.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <QTemporaryDir>
#include <QtTest>

#include "platform/shell/FolderRename.h"
#include "platform/shell/FolderTree.h"
#include "platform/collation/NaturalOrder.h"

using kelvaro::FolderEntry;
using kelvaro::FolderKind;
using kelvaro::FolderTree;
using kelvaro::MountedVolume;

// QtTest runs the private slots in the order they stand here. A slot ending in _data runs first
// and fills the table for the test of the same name, which then runs once for each row.
class tst_FolderTree : public QObject {
  Q_OBJECT
 private slots:
  void desktopAndItsChildren();
  void homeAtTheRoot();
  void computerChildren();
  void folderChildrenKeepBytes();
  void naturalOrder_data();
  void naturalOrder();
  void pathSteps();
  void renameFolder_data();
  void renameFolder();
};

namespace {

// Takes the path as bytes, so it also finds names that are not UTF-8. It follows links, and a path
// that cannot be examined counts as no folder.
bool IsDir(const QByteArray& path) {
  struct stat st;
  return stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QStringList Names(const std::vector<FolderEntry>& entries) {
  QStringList names;
  for (const FolderEntry& e : entries) names << e.name;
  return names;
}

}  // namespace

void tst_FolderTree::desktopAndItsChildren() {
  const FolderTree tree(QStringLiteral("/home/u/桌面"), "/home/u/");
  const FolderEntry desktop = tree.desktop();
  QCOMPARE(desktop.kind, FolderKind::Desktop);
  QCOMPARE(desktop.name, QStringLiteral("桌面"));
  QCOMPARE(desktop.path, QStringLiteral("/home/u/桌面").toUtf8());
  // Given out of order. The computer and home nodes come first, and only the folders after them
  // are sorted: 2 before 10, with case ignored.
  const std::vector<FolderEntry> children = tree.desktopChildren({"b10", "B2", "a"});
  QCOMPARE(Names(children), (QStringList{QStringLiteral("计算机"), "u", "a", "B2", "b10"}));
  QCOMPARE(children[0].kind, FolderKind::Computer);
  QVERIFY(children[0].path.isEmpty());
  QCOMPARE(children[1].kind, FolderKind::Home);
  // The home folder was given as "/home/u/"; its node's path has lost the final slash.
  QCOMPARE(children[1].path, QByteArray("/home/u"));
  QCOMPARE(children[2].kind, FolderKind::Folder);
  QCOMPARE(children[2].path, QStringLiteral("/home/u/桌面/a").toUtf8());
}

void tst_FolderTree::homeAtTheRoot() {
  // The desktop directory is the home folder "/": the home node is named "/".
  const FolderTree tree("/", "/");
  const std::vector<FolderEntry> children = tree.desktopChildren({"tmp"});
  QCOMPARE(Names(children), (QStringList{QStringLiteral("计算机"), "/", "tmp"}));
  // Joined to the root with a single slash, not as "//tmp".
  QCOMPARE(children[2].path, QByteArray("/tmp"));
}

void tst_FolderTree::computerChildren() {
  const FolderTree tree("/home/u/Desktop", "/home/u");
  const std::vector<MountedVolume> volumes = {
      {"Stick10", "/media/u/s10", "vfat"},
      {"root again", "/", "ext4"},
      {"proc", "/proc", "proc"},
      {"stick2", "/media/u/s2/", "exfat"},
      {"same stick", "/media/u/s2", "exfat"},
      {"remote", "/home/u/remote", "fuse.sshfs"},
      {"boot", "/boot/efi", "vfat"},
  };
  const std::vector<FolderEntry> children = tree.computerChildren(volumes);
  // The second "/" adds nothing to the root node, and /proc and /boot/efi are left out.
  // "/media/u/s2/" and "/media/u/s2" are one place, which keeps the first name given, stick2.
  // After the root comes natural order, so stick2 stands before Stick10.
  QCOMPARE(Names(children), (QStringList{"/", "remote", "stick2", "Stick10"}));
  QCOMPARE(children[0].path, QByteArray("/"));
  QCOMPARE(children[2].path, QByteArray("/media/u/s2"));
  for (const FolderEntry& e : children) QCOMPARE(e.kind, FolderKind::Volume);
  // The root is there even when no volume is reported.
  QCOMPARE(Names(tree.computerChildren({})), QStringList{"/"});
}

void tst_FolderTree::folderChildrenKeepBytes() {
  // A Latin-1 name is shown readably but keeps its bytes in the path; names
  // shown alike stand in byte order.
  const std::vector<FolderEntry> children =
      FolderTree::folderChildren("/", {"caf\xe9", "a2", "a10", "A2"});
  // The byte E9 on its own is not valid UTF-8 and is shown as the four characters \xE9. A2 and a2
  // differ only in case, so their bytes decide: 41 comes before 61.
  QCOMPARE(Names(children), (QStringList{"A2", "a2", "a10", "caf\\xE9"}));
  QCOMPARE(children[3].path, QByteArray("/caf\xe9"));
  QCOMPARE(children[0].path, QByteArray("/A2"));
}

void tst_FolderTree::naturalOrder_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("after");
  QTest::newRow("numbers by value") << "a2" << "a10";
  QTest::newRow("leading zeros") << "img007" << "img10";
  QTest::newRow("case ignored") << "apple" << "Banana";
  QTest::newRow("shorter first") << "photo" << "photo 2";
  QTest::newRow("alike by code unit") << "A1" << "a1";
  QTest::newRow("digits before letters") << "2005" << "album";
}

void tst_FolderTree::naturalOrder() {
  QFETCH(QString, before);
  QFETCH(QString, after);
  const kelvaro::NaturalOrder less;
  QVERIFY(less(before, after));
  QVERIFY(!less(after, before));
  // Sorting with std::sort needs a strict order, in which no name comes before itself.
  QVERIFY(!less(before, before));
}

void tst_FolderTree::pathSteps() {
  QVERIFY(FolderTree::holds("/home/u", "/home/u"));
  QVERIFY(FolderTree::holds("/home/u", "/home/u/a/b"));
  // A common beginning is not enough: the match has to end at a path separator.
  QVERIFY(!FolderTree::holds("/home/u", "/home/user"));
  QVERIFY(FolderTree::holds("/", "/tmp"));
  // An empty path, such as the computer node has, holds nothing.
  QVERIFY(!FolderTree::holds("", "/tmp"));
  // One level down towards the target, not the target itself, so a caller can descend the tree
  // node by node.
  QCOMPARE(FolderTree::nextStep("/home/u", "/home/u/a/b"), QByteArray("/home/u/a"));
  QCOMPARE(FolderTree::nextStep("/", "/tmp/x"), QByteArray("/tmp"));
  QCOMPARE(FolderTree::nextStep("/home/u/a", "/home/u/a/b"), QByteArray("/home/u/a/b"));
  QCOMPARE(kelvaro::RenamedPath("/home/u/old", "new"), QByteArray("/home/u/new"));
  QCOMPARE(kelvaro::RenamedPath("/old", "new"), QByteArray("/new"));
}

void tst_FolderTree::renameFolder_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<int>("error");
  QTest::newRow("plain") << QByteArray("new") << 0;
  QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << 0;
  // rename(2) by itself would replace an empty folder without an error, so EEXIST has to come from
  // a check of the target.
  QTest::newRow("over an empty folder") << QByteArray("empty") << EEXIST;
  QTest::newRow("over a full folder") << QByteArray("full") << EEXIST;
  QTest::newRow("over a file") << QByteArray("file") << EEXIST;
  QTest::newRow("separator") << QByteArray("a/b") << EINVAL;
  QTest::newRow("dot") << QByteArray(".") << EINVAL;
  QTest::newRow("dot dot") << QByteArray("..") << EINVAL;
  QTest::newRow("empty") << QByteArray() << EINVAL;
}

void tst_FolderTree::renameFolder() {
  QFETCH(QByteArray, name);
  QFETCH(int, error);
  QTemporaryDir dir;
  const QByteArray base = QFile::encodeName(dir.path());
  for (const char* d : {"old/sub", "full/x", "empty"}) QVERIFY(QDir(dir.path()).mkpath(d));
  QFile file(dir.path() + "/file");
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  // Only the EINVAL rows have unusable names. With EEXIST the name is good but already taken.
  QCOMPARE(kelvaro::IsFolderName(name), error != EINVAL);
  QCOMPARE(kelvaro::RenameFolder(base + "/old", name), error);
  QCOMPARE(QFileInfo::exists(dir.path() + "/old/sub"), error != 0);
  QVERIFY(IsDir(base + "/empty"));
  QVERIFY(IsDir(base + "/full/x"));
  if (error == 0) {
    // Checked through the bytes, since "caf\xe9" may not survive a conversion to QString. That sub
    // is found there shows that the contents moved along.
    QVERIFY(IsDir(base + "/" + name + "/sub"));
    // Back under a name the temporary folder can remove.
    QCOMPARE(std::rename((base + "/" + name).constData(), (base + "/old").constData()), 0);
  }
}

// No display is needed: the tests use no widgets, only QtCore and the file system.
QTEST_GUILESS_MAIN(tst_FolderTree)
#include "tst_foldertree.moc"
