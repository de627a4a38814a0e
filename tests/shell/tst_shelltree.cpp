/*
 * Runs the folder tree's model and view against real folders in a temporary home that
 * initTestCase() fills once. The tests share that home, so those that add folders take them away
 * at the end, and the exact listings in the others hold. Children are read on demand: the helpers
 * fetch a node's children before they look at them, while the view does so on expansion. Signal
 * spies count changes of the selected path and failed renames, and the latter arrive only once the
 * event loop has run.
 */
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <optional>
#include <vector>

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include "platform/shell/FolderTreeModel.h"
#include "platform/shell/ShellTreeView.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/WithoutRights.h"

using kelvaro::FolderTreeModel;
using kelvaro::ShellTreeView;
using Kind = FolderTreeModel::NodeKind;

class tst_ShellTree : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void topLevelNodes();
  void treePathOfEachNode();
  void foldersOnlyHiddenLeftOutNaturalOrder();
  void childrenReadOnFirstExpansion();
  void selectPath();
  void desktopFallsBackToHome();
  void browsableVolumes_data();
  void browsableVolumes();
  void rightClickKeepsSelection();
  void contextMenu();
  void rename_data();
  void rename();
  void renameMovesSelectedPath();
  void refreshKeepsSelection();

 private:
  // Made in initTestCase() and kept for the whole run. The tree finds its home and desktop through
  // the environment, so this must exist before a model is built.
  std::unique_ptr<FakeHome> home_;
};

namespace {

// Fetches first, because a node that has not been read yet has no rows to count. The names come in
// the model's order, so comparing the list checks the sorting too.
QStringList ChildNames(FolderTreeModel& model, const QModelIndex& parent) {
  if (model.canFetchMore(parent)) model.fetchMore(parent);
  QStringList names;
  for (int r = 0; r < model.rowCount(parent); ++r)
    names << model.index(r, 0, parent).data().toString();
  return names;
}

// Below the Desktop node, row 0 is the computer and row 1 the home folder; the tests rely on these
// two places.
QModelIndex At(FolderTreeModel& model, const QModelIndex& parent, int row) {
  if (model.canFetchMore(parent)) model.fetchMore(parent);
  return model.index(row, 0, parent);
}

// Gives an invalid index when no child has that name.
QModelIndex Child(FolderTreeModel& model, const QModelIndex& parent, const QString& name) {
  if (model.canFetchMore(parent)) model.fetchMore(parent);
  for (int r = 0; r < model.rowCount(parent); ++r)
    if (model.index(r, 0, parent).data().toString() == name) return model.index(r, 0, parent);
  return {};
}

}  // namespace

void tst_ShellTree::initTestCase() {
  home_ = std::make_unique<FakeHome>();
  const QString h = home_->home();
  // The tests build on these: 文档 is empty and so loses its expander, and 照片 has two visible
  // folders and a hidden one.
  for (const char* d : {"文档", "照片/2005", "照片/2010", ".hidden/inner", "照片/.thumbs"})
    QVERIFY(QDir(h).mkpath(QString::fromUtf8(d)));
  // a10 and a2 tell natural order from plain text order, and .secret must not turn up in the main
  // tree.
  for (const char* d : {"项目", "a10", "a2", "B1", ".secret"})
    QVERIFY(QDir(home_->desktop()).mkpath(QString::fromUtf8(d)));
  MakeFile(home_->desktop() + "/note.jpg");  // files are not nodes
}

void tst_ShellTree::topLevelNodes() {
  FolderTreeModel model;
  QCOMPARE(model.rowCount(), 1);
  const QModelIndex desktop = model.desktopIndex();
  QCOMPARE(desktop.data().toString(), QStringLiteral("桌面"));
  QVERIFY(!desktop.data(Qt::DecorationRole).value<QIcon>().isNull());
  // The two fixed nodes come first, then the folders: a2 before a10, and B1 after both as case is
  // ignored. Neither .secret nor note.jpg appears.
  QCOMPARE(ChildNames(model, desktop),
           (QStringList{QStringLiteral("计算机"), QFileInfo(home_->home()).fileName(), "a2", "a10",
                        "B1", QStringLiteral("项目")}));
  const QModelIndex computer = model.index(0, 0, desktop);
  QCOMPARE(model.kind(computer), Kind::Computer);
  const QStringList volumes = ChildNames(model, computer);
  QVERIFY(!volumes.isEmpty());
  // The other volumes depend on the machine, so only the first is compared.
  QCOMPARE(volumes.front(), QStringLiteral("/"));
}

void tst_ShellTree::treePathOfEachNode() {
  ShellTreeView tree;
  QSignalSpy spy(&tree, &ShellTreeView::changed);
  QCOMPARE(ShownPath(tree.nativePath()), QString());  // no selection
  tree.selectDesktop();
  QCOMPARE(spy.count(), 1);
  QVERIFY(tree.isExpanded(tree.folderModel()->desktopIndex()));
  QCOMPARE(ShownPath(tree.nativePath()), home_->desktop());
  QCOMPARE(tree.fileSystemPath(), home_->desktop());

  FolderTreeModel& m = *tree.folderModel();
  const QModelIndex desktop = m.desktopIndex();
  const QModelIndex computer = m.index(0, 0, desktop);
  // Selects the node and reads the path back; each selection adds one to the spy's count.
  auto pathOf = [&](const QModelIndex& index) {
    tree.setCurrentIndex(index);
    return ShownPath(tree.nativePath());
  };
  QCOMPARE(pathOf(computer), QStringLiteral("计算机"));
  // The computer node has a name to show as its native path but no place in the file system.
  QCOMPARE(tree.fileSystemPath(), QString());
  QCOMPARE(pathOf(Child(m, computer, "/")), QStringLiteral("/"));
  QCOMPARE(pathOf(m.index(1, 0, desktop)), home_->home());
  // 项目 is reached through the Desktop node, yet its path is the full one on disk.
  QCOMPARE(pathOf(Child(m, desktop, QStringLiteral("项目"))), home_->desktop() + QStringLiteral("/项目"));
  const QModelIndex photos = Child(m, m.index(1, 0, desktop), QStringLiteral("照片"));
  QCOMPARE(pathOf(Child(m, photos, "2005")), home_->home() + QStringLiteral("/照片/2005"));
  QCOMPARE(pathOf(Child(m, Child(m, computer, "/"), "tmp")), QStringLiteral("/tmp"));
  // One change from selectDesktop() and one from each of the six calls of pathOf().
  QCOMPARE(spy.count(), 7);
}

void tst_ShellTree::foldersOnlyHiddenLeftOutNaturalOrder() {
  FolderTreeModel model;
  const QModelIndex home = At(model, model.desktopIndex(), 1);
  QStringList names = ChildNames(model, home);
  // Sorted here by code unit (文 is U+6587, 桌 U+684C, 照 U+7167), so the check does not depend on
  // how the model orders Chinese names.
  names.sort();
  QCOMPARE(names, (QStringList{QStringLiteral("文档"), QStringLiteral("桌面"), QStringLiteral("照片")}));
  FolderTreeModel picker(FolderTreeModel::Options{/*showHidden=*/true});
  const QModelIndex pickerHome = At(picker, picker.desktopIndex(), 1);
  QVERIFY(ChildNames(picker, pickerHome).contains(".hidden"));
  QVERIFY(ChildNames(picker, pickerHome).contains(".config"));
  // With hidden folders shown, the leading dot sorts before the digits.
  QCOMPARE(ChildNames(picker, Child(picker, pickerHome, QStringLiteral("照片"))),
           (QStringList{".thumbs", "2005", "2010"}));
  // The expander only where there are subfolders, once found out; until then
  // a folder may have some (nothing is read on the window thread).
  QVERIFY(model.hasChildren(Child(model, home, QStringLiteral("文档"))));
  // The answer arrives through the event loop, which QTRY_VERIFY keeps running until the folder is
  // known to be empty.
  QTRY_VERIFY(!model.hasChildren(Child(model, home, QStringLiteral("文档"))));
  QVERIFY(model.hasChildren(Child(model, home, QStringLiteral("照片"))));
}

void tst_ShellTree::childrenReadOnFirstExpansion() {
  const QString folder = home_->home() + QStringLiteral("/文档");
  ShellTreeView tree;
  tree.resize(300, 400);
  tree.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tree));
  tree.selectDesktop();
  FolderTreeModel& m = *tree.folderModel();
  const QModelIndex docs = Child(m, At(m, m.desktopIndex(), 1), QStringLiteral("文档"));
  // Looking up the node read its parent, not the folder itself, so its children are still to be
  // read.
  QVERIFY(m.canFetchMore(docs));
  QVERIFY(QDir(folder).mkdir("新"));  // made after the tree was built, before expanding
  tree.expand(docs);
  QVERIFY(!m.canFetchMore(docs));
  QCOMPARE(ChildNames(m, docs), QStringList{QStringLiteral("新")});
  QVERIFY(QDir(folder).mkdir("later"));  // no refresh of its own
  tree.collapse(docs);
  tree.expand(docs);
  // Collapsing and expanding again keeps the list from the first reading; "later" is on disk but
  // not in the tree.
  QCOMPARE(ChildNames(m, docs), QStringList{QStringLiteral("新")});
  // Only an explicit refresh reads the folder again. The node is then expanded once more before
  // its children are compared.
  tree.refreshFolder(docs);
  tree.expand(docs);
  QCOMPARE(ChildNames(m, docs), (QStringList{"later", QStringLiteral("新")}));
  // Leaves 文档 empty again, as initTestCase() made it.
  QDir(folder + "/later").removeRecursively();
  QDir(folder + QStringLiteral("/新")).removeRecursively();
}

void tst_ShellTree::selectPath() {
  ShellTreeView tree;
  const QString deep = home_->home() + QStringLiteral("/照片/2010");
  // A slash at the end is accepted and does not appear in the selected path.
  QVERIFY(tree.selectNativePath(QFile::encodeName(deep + "/")));
  QCOMPARE(ShownPath(tree.nativePath()), deep);
  QVERIFY(tree.isExpanded(tree.selectedNode().parent()));
  // Below the desktop directory: reached through the Desktop node itself.
  QVERIFY(tree.selectNativePath(QFile::encodeName(home_->desktop() + QStringLiteral("/项目"))));
  // The folder also lies below the home node, as 桌面 is one of its children, so the parent shows
  // which way was taken.
  QCOMPARE(tree.selectedNode().parent(), tree.folderModel()->desktopIndex());
  QVERIFY(tree.selectNativePath(QFile::encodeName(home_->desktop())));
  QCOMPARE(tree.selectedNode(), tree.folderModel()->desktopIndex());
  // A hidden folder is not in the main tree: the deepest node shown instead.
  QVERIFY(tree.selectNativePath(QFile::encodeName(home_->home() + "/.hidden/inner")));
  QCOMPARE(ShownPath(tree.nativePath()), home_->home());
  QVERIFY(tree.selectNativePath(QFile::encodeName("/tmp")));
  QCOMPARE(ShownPath(tree.nativePath()), QStringLiteral("/tmp"));
  // A relative path is refused, and the selection stays at /tmp.
  QVERIFY(!tree.selectNativePath(QFile::encodeName("relative/path")));
  QCOMPARE(ShownPath(tree.nativePath()), QStringLiteral("/tmp"));
}

void tst_ShellTree::desktopFallsBackToHome() {
  // The second FakeHome points these variables at its own folders, so the values that belong to
  // home_ are kept here.
  const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
  {
    FakeHome bare(/*withDesktop=*/false);  // no user-dirs.dirs, no ~/Desktop
    QCOMPARE(FolderTreeModel::desktopDirectory(), bare.home());
    FolderTreeModel model;
    QCOMPARE(model.fileSystemPath(model.desktopIndex()), bare.home());
  }
  // Set after the inner block, when the second home is gone, so that the tests that follow find
  // the first one again.
  qputenv("HOME", home);
  qputenv("XDG_CONFIG_HOME", config);
  // The directory is looked up in the environment again, not remembered from the first call.
  QCOMPARE(FolderTreeModel::desktopDirectory(), home_->desktop());
}

void tst_ShellTree::browsableVolumes_data() {
  QTest::addColumn<QString>("root");
  QTest::addColumn<QByteArray>("type");
  QTest::addColumn<bool>("browsable");
  QTest::newRow("usb stick") << "/media/user/STICK" << QByteArray("vfat") << true;
  QTest::newRow("udisks") << "/run/media/user/Disk" << QByteArray("ext4") << true;
  QTest::newRow("mnt") << "/mnt/data" << QByteArray("ntfs3") << true;
  QTest::newRow("sshfs in home") << "/home/user/remote" << QByteArray("fuse.sshfs") << true;
  // Places below the home folder can be volumes, but the home folder itself has a node of its own.
  QTest::newRow("home itself") << "/home/user" << QByteArray("ext4") << false;
  QTest::newRow("snap") << "/snap/core/123" << QByteArray("squashfs") << false;
  // The file system type can rule out a volume even where the place would allow it.
  QTest::newRow("squashfs in media") << "/media/x" << QByteArray("squashfs") << false;
  QTest::newRow("boot") << "/boot/efi" << QByteArray("vfat") << false;
  QTest::newRow("proc") << "/proc" << QByteArray("proc") << false;
  QTest::newRow("run user") << "/run/user/1000" << QByteArray("tmpfs") << false;
  QTest::newRow("gvfs") << "/run/user/1000/gvfs" << QByteArray("fuse.gvfsd-fuse") << false;
  QTest::newRow("container bind of a file") << "/etc/hosts" << QByteArray("ext4") << false;
  // The name has to match as a whole path component, as with /home/u and /home/user.
  QTest::newRow("mediaX is not media") << "/mediaX" << QByteArray("ext4") << false;
}

void tst_ShellTree::browsableVolumes() {
  QFETCH(QString, root);
  QFETCH(QByteArray, type);
  QFETCH(bool, browsable);
  QCOMPARE(kelvaro::FolderTree::isBrowsableVolume(root, type, "/home/user"), browsable);
}

void tst_ShellTree::rightClickKeepsSelection() {
  ShellTreeView tree;
  tree.resize(300, 400);
  tree.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tree));
  tree.selectDesktop();
  const QModelIndex target = At(*tree.folderModel(), tree.folderModel()->desktopIndex(), 1);
  // Created after selectDesktop(), so only a change caused by the click would be counted.
  QSignalSpy spy(&tree, &ShellTreeView::changed);
  // A Qt item view normally moves the selection at the press, for the right button too, so press
  // and release are both sent.
  QTest::mousePress(tree.viewport(), Qt::RightButton, {}, tree.visualRect(target).center());
  QTest::mouseRelease(tree.viewport(), Qt::RightButton, {}, tree.visualRect(target).center());
  QCOMPARE(spy.count(), 0);
  QCOMPARE(ShownPath(tree.nativePath()), home_->desktop());
  // The highlight stays visible without the focus.
  QCOMPARE(tree.palette().color(QPalette::Inactive, QPalette::Highlight),
           tree.palette().color(QPalette::Active, QPalette::Highlight));
  QVERIFY(tree.isHeaderHidden());
}

void tst_ShellTree::contextMenu() {
  ShellTreeView tree;
  QList<QUrl> opened;
  // Stands in for the real opening of a folder: it records the URL and reports success.
  tree.setOpenUrlHandler([&](const QUrl& url) {
    opened << url;
    return true;
  });
  FolderTreeModel& m = *tree.folderModel();
  const QModelIndex desktop = m.desktopIndex();
  tree.expand(desktop);
  const QModelIndex project = Child(m, desktop, QStringLiteral("项目"));
  std::unique_ptr<QMenu> menu = tree.createContextMenu(project);
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  QCOMPARE(texts, (QStringList{QStringLiteral("打开"), QStringLiteral("重命名"), QStringLiteral("刷新")}));
  menu->actions().at(0)->trigger();
  QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(home_->desktop() + QStringLiteral("/项目"))});
  // 计算机 has nothing to open or rename; neither has the Desktop a name to change.
  menu = tree.createContextMenu(m.index(0, 0, desktop));
  // Entry 0 is 打开 and entry 1 is 重命名. Entries that do not apply stay in the menu but are disabled,
  // so these places hold for every node tried here.
  QVERIFY(!menu->actions().at(0)->isEnabled());
  QVERIFY(!menu->actions().at(1)->isEnabled());
  QVERIFY(!tree.createContextMenu(desktop)->actions().at(1)->isEnabled());
}

void tst_ShellTree::rename_data() {
  QTest::addColumn<QString>("newName");
  QTest::addColumn<bool>("renamed");
  QTest::addColumn<int>("error");  // told with renameFailed(); -1: nothing told
  QTest::newRow("plain") << QStringLiteral("新名字") << true << -1;
  QTest::newRow("over an existing folder") << "full" << false << EEXIST;
  QTest::newRow("over an existing empty folder") << "empty" << false << EEXIST;
  QTest::newRow("over a file") << "file.jpg" << false << EEXIST;
  QTest::newRow("separator") << "a/b" << false << EINVAL;
  // Leaving the name as it was, or empty, counts as giving up the edit: setData() returns false
  // but no failure is told.
  QTest::newRow("unchanged") << "old" << false << -1;
  QTest::newRow("empty") << "" << false << -1;
  QTest::newRow("no right") << "other" << false << EACCES;
}

void tst_ShellTree::rename() {
  QFETCH(QString, newName);
  QFETCH(bool, renamed);
  QFETCH(int, error);
  const bool noRight = QByteArray(QTest::currentDataTag()) == "no right";
  // The super-user may rename anywhere.
  std::optional<kelvaro::testing::WithoutRights> user;
  // Takes from this thread the capabilities that pass permission checks, until the end of the
  // test. For an ordinary user it does nothing.
  if (noRight) user.emplace(kelvaro::testing::WithoutRights::Scope::ThisThread);
  const QString base = home_->desktop() + "/rename";
  // Clears what an earlier row may have left, so each row starts from the same folders.
  QDir(base).removeRecursively();
  for (const char* d : {"old/sub", "full/x", "empty"}) QVERIFY(QDir(base).mkpath(d));
  MakeFile(base + "/file.jpg");
  // Renaming needs write permission on the parent folder. Read and execute stay, so the tree can
  // still list the folder and go down into it.
  if (noRight) QFile::setPermissions(base, QFile::ReadOwner | QFile::ExeOwner);

  ShellTreeView tree;
  QSignalSpy failed(&tree, &ShellTreeView::renameFailed);
  FolderTreeModel& m = *tree.folderModel();
  // Selects a folder below the one to be renamed, so the test also sees whether the selected path
  // follows.
  QVERIFY(tree.selectNativePath(QFile::encodeName(base + "/old/sub")));
  const QModelIndex old = tree.selectedNode().parent();
  QCOMPARE(m.setData(old, newName), renamed);
  QCOMPARE(failed.count(), 0);  // queued: told once the editor has closed
  // Delivers the queued renameFailed() signal, if there is one.
  QCoreApplication::processEvents();
  // Write permission comes back before the checks, as the folder could not be emptied at the end
  // without it.
  if (noRight) QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  const QString target = base + "/" + newName;
  if (renamed) {
    QVERIFY(!QFileInfo::exists(base + "/old"));
    QVERIFY(QFileInfo(target + "/sub").isDir());
    QCOMPARE(old.data().toString(), newName);
    QCOMPARE(ShownPath(tree.nativePath()), target + "/sub");  // paths below moved along
  } else {
    QVERIFY(QFileInfo(base + "/old/sub").isDir());
    QCOMPARE(old.data().toString(), QStringLiteral("old"));
    QCOMPARE(ShownPath(tree.nativePath()), base + "/old/sub");
    // The folders standing in the way must be untouched, the empty one as well, which a plain
    // rename(2) would have replaced.
    QVERIFY(QFileInfo(base + "/full/x").isDir());
    QVERIFY(QFileInfo(base + "/empty").isDir());
  }
  if (error < 0) {
    QCOMPARE(failed.count(), 0);
  } else {
    QCOMPARE(failed.count(), 1);
    // The signal carries the old name, the name asked for and the errno value.
    QCOMPARE(failed[0], (QVariantList{QStringLiteral("old"), newName, error}));
  }
  QDir(base).removeRecursively();
}

void tst_ShellTree::renameMovesSelectedPath() {
  // In-place editing through the view, as a person does it.
  const QString base = home_->desktop() + "/edit";
  QVERIFY(QDir(base).mkpath("before"));
  ShellTreeView tree;
  tree.resize(300, 400);
  tree.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tree));
  QVERIFY(tree.selectNativePath(QFile::encodeName(base + "/before")));
  // Set up after the selection, so the count covers the rename alone.
  QSignalSpy spy(&tree, &ShellTreeView::changed);
  tree.renameFolder(tree.selectedNode());
  // Qt item views make their editors children of the viewport, so the open editor is found there.
  auto* editor = tree.viewport()->findChild<QLineEdit*>();
  QVERIFY(editor);
  editor->setText("after");
  QTest::keyClick(editor, Qt::Key_Return);
  // Return commits the text, and the check is repeated while events run until the selected path
  // has followed.
  QTRY_COMPARE(ShownPath(tree.nativePath()), base + "/after");
  QVERIFY(QFileInfo(base + "/after").isDir());
  QCOMPARE(spy.count(), 1);  // the selected node's path changed
  QDir(base).removeRecursively();
}

void tst_ShellTree::refreshKeepsSelection() {
  const QString base = home_->desktop() + "/refresh";
  QVERIFY(QDir(base).mkpath("keep/inner"));
  ShellTreeView tree;
  QVERIFY(tree.selectNativePath(QFile::encodeName(base + "/keep/inner")));
  // Two levels up from inner: past keep to the refresh folder.
  const QModelIndex top = tree.selectedNode().parent().parent();
  QVERIFY(QDir(base).mkdir("added"));
  tree.refreshFolder(top);
  // The selected node lies below the part that is read again, and the selection has to come out of
  // it with the same path.
  QCOMPARE(ShownPath(tree.nativePath()), base + "/keep/inner");
  QCOMPARE(ChildNames(*tree.folderModel(), top), (QStringList{"added", "keep"}));
  QDir(base).removeRecursively();
}

// The view is a widget, so this test needs a full QApplication.
QTEST_MAIN(tst_ShellTree)
#include "tst_shelltree.moc"
