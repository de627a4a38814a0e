/*
 * Checks a list box that shows a folder's JPEG files: what it lists, how it reports paths and
 * changes, and how typing moves the selection. Qt Test calls the private slots in the order they
 * are declared, and contents runs once for each row that contents_data adds. The tests share no
 * state; each builds its own list. The type-ahead tests use a small fixture with a hand-driven
 * clock, so pauses between keys cost no real time.
 */
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/Error.h"
#include "platform/shell/FileListBox.h"
#include "tests/shell/ShellTestSupport.h"

using kelvaro::FileListBox;

class tst_FileListBox : public QObject {
  Q_OBJECT
 private slots:
  void contents_data();
  void contents();
  void pathsAndSeparator();
  void changedSignal();
  void unreadableFolder();
  void rowsAndSelection();
  void typeAhead();
  void backspace();
};

// Each row: files to make ("name" for a file, "name/" for a folder,
// "name->target" for a link), the expected list.
void tst_FileListBox::contents_data() {
  QTest::addColumn<QStringList>("make");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("case-blind pattern and order, hidden left out")
      << QStringList{"b.JPG", "A.jpeg", "c.png", ".d.jpg"} << QStringList{"A.jpeg", "b.JPG"};
  QTest::newRow("Chinese names")
      << QStringList{"照片.jpg", "風景 2005.JPEG", "说明.txt"}
      << QStringList{"照片.jpg", "風景 2005.JPEG"};
  // The link target is stored as a bare name, so it is resolved from the folder the link lies in.
  // x.jpg/ fits the pattern by name and is left out because it is a folder.
  QTest::newRow("link to a file listed, dangling link and folder left out")
      << QStringList{"real.jpg", "link.jpg->real.jpg", "dangling.jpg->missing.jpg", "x.jpg/"}
      << QStringList{"link.jpg", "real.jpg"};
  QTest::newRow("empty folder") << QStringList{} << QStringList{};
}

void tst_FileListBox::contents() {
  QFETCH(QStringList, make);
  QFETCH(QStringList, expected);
  QTemporaryDir dir;
  for (const QString& m : make) {
    // Takes the part before the arrow. A name without an arrow comes back whole, for a folder with
    // its slash, which is cut off again for mkdir.
    const QString full = dir.filePath(m.section("->", 0, 0));
    if (m.endsWith('/'))
      QVERIFY(QDir().mkdir(full.chopped(1)));
    else if (m.contains("->"))
      QVERIFY(QFile::link(m.section("->", 1), full));
    else
      MakeFile(full);
  }
  FileListBox list;
  list.setDirectory(dir.path());
  QCOMPARE(list.entries(), expected);
  QCOMPARE(list.selectedIndex(), -1);
  QCOMPARE(list.fileName(), QString());
}

void tst_FileListBox::pathsAndSeparator() {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/相册");
  QVERIFY(QDir().mkdir(folder));
  MakeFile(folder + QStringLiteral("/一.jpg"));
  FileListBox list;
  list.setDirectory(folder + "/");
  QCOMPARE(list.directory(), folder);
  list.setSelectedIndex(0);
  QCOMPARE(list.fileName(), folder + QStringLiteral("/一.jpg"));
  // The root keeps its one separator.
  list.setDirectory("/");
  QCOMPARE(list.directory(), QStringLiteral("/"));
}

void tst_FileListBox::changedSignal() {
  QTemporaryDir dir;
  MakeFile(dir.filePath("a.jpg"));
  MakeFile(dir.filePath("b.jpg"));
  FileListBox list;
  QSignalSpy spy(&list, &FileListBox::changed);
  list.setDirectory(dir.path());
  QCOMPARE(spy.count(), 1);  // after reading, nothing selected
  list.setSelectedIndex(1);
  QCOMPARE(spy.count(), 2);
  list.setSelectedIndex(1);  // no change, no call
  QCOMPARE(spy.count(), 2);
  list.setSelectedIndex(0);
  QCOMPARE(spy.count(), 3);
  // Row 0 was selected, so this read also drops a selection, yet the count goes up by just one,
  // from 3 to 4.
  list.setDirectory(dir.path());  // the same folder read again
  QCOMPARE(spy.count(), 4);
  QCOMPARE(list.selectedIndex(), -1);
  list.setSelectedIndex(0);
  QCOMPARE(spy.count(), 5);
  list.clearEntries();  // keeps folder and mask, no reading
  QCOMPARE(spy.count(), 5);
  QCOMPARE(list.count(), 0);
  QCOMPARE(list.directory(), QDir::cleanPath(dir.path()));
}

void tst_FileListBox::unreadableFolder() {
  FileListBox list;
  QVERIFY_THROWS_EXCEPTION(kelvaro::Error, list.setDirectory("/no/such/folder"));
  QCOMPARE(list.count(), 0);
}

void tst_FileListBox::rowsAndSelection() {
  QTemporaryDir dir;
  MakeFile(dir.filePath("a.jpg"));
  MakeFile(dir.filePath("b.jpg"));
  FileListBox list;
  QCOMPARE(list.mask(), QStringLiteral("*.jpg;*.jpeg"));
  QCOMPARE(list.selectionMode(), QAbstractItemView::SingleSelection);
  list.setDirectory(dir.path());
  QCOMPARE(list.sizeHintForRow(0), 16);
  QVERIFY(!list.item(0)->icon().isNull());
  list.show();
  // The clicks below need a window that is up and laid out, since their positions come from
  // visualItemRect.
  QVERIFY(QTest::qWaitForWindowExposed(&list));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(1)).center());
  QCOMPARE(list.selectedIndex(), 1);
  // Ctrl would add a second row in a multi-selection list; here row 1 was selected, and still one
  // selected item must remain.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier,
                    list.visualItemRect(list.item(0)).center());
  QCOMPARE(list.selectedItems().size(), 1);
}

namespace {

struct TypeAheadList {
  QTemporaryDir dir;
  FileListBox list;
  qint64 clock = 10000;
  TypeAheadList() {
    for (const char* name : {"apple.jpg", "apricot.jpg", "Banana.jpg", "berry.jpg", "cherry.jpg"})
      MakeFile(dir.filePath(name));
    list.setDirectory(dir.path());
    // The callback reads the clock member through this at each call, so a test can move time by
    // changing the field, and the object must stay where it was built.
    list.setClock([this] { return clock; });
  }
  void type(const QString& keys, qint64 pause = 100) {
    for (const QChar c : keys) {
      // Time moves before the key is sent, so pause is the gap since the previous key, the first
      // letter included.
      clock += pause;
      QTest::keyClick(&list, c.toLatin1());
    }
  }
  QString selected() const { return list.selectedIndex() < 0 ? QString() : list.entries()[list.selectedIndex()]; }
};

}  // namespace

void tst_FileListBox::typeAhead() {
  TypeAheadList t;
  t.type("apr");
  QCOMPARE(t.selected(), QStringLiteral("apricot.jpg"));
  QCOMPARE(t.list.typeAheadText(), QStringLiteral("apr"));
  t.type("b", 600);  // a pause starts a new search, letters without regard to case
  QCOMPARE(t.selected(), QStringLiteral("Banana.jpg"));
  t.type("b", 600);  // the same letter again moves on
  QCOMPARE(t.selected(), QStringLiteral("berry.jpg"));
  t.type("c", 499);  // within 500 ms: "bc" matches nothing, the selection stays
  QCOMPARE(t.selected(), QStringLiteral("berry.jpg"));
  // A gap of exactly 500 ms already starts a new search: 499 above joined c to b, while here c
  // stands alone and finds cherry.jpg.
  t.type("c", 500);
  QCOMPARE(t.selected(), QStringLiteral("cherry.jpg"));
}

void tst_FileListBox::backspace() {
  TypeAheadList t;
  t.type("apr");
  QCOMPARE(t.selected(), QStringLiteral("apricot.jpg"));
  t.clock += 100;
  QTest::keyClick(&t.list, Qt::Key_Backspace);
  QTest::keyClick(&t.list, Qt::Key_Backspace);
  QCOMPARE(t.list.typeAheadText(), QStringLiteral("a"));
  // The clock moves 100 ms before the backspaces and before each letter, so the search is still
  // running: a grows to app, which fits apple.jpg but not apricot.jpg.
  t.type("pp");
  QCOMPARE(t.selected(), QStringLiteral("apple.jpg"));
}

QTEST_MAIN(tst_FileListBox)
#include "tst_filelistbox.moc"
