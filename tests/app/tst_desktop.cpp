// The main window on the desktop: opened on a path (the command line, "Open
// With") or by a drop, read under a dark palette, and met through assistive
// technology.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include <QAccessible>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTextEdit>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

#include "app/UnitFormAbout.h"
#include "app/UnitFormMain.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/FolderPicker.h"
#include "platform/shell/ImageView.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/LinkLabel.h"
#include "platform/widgets/Splitter.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/widgets/Recorders.h"

// The folders and pictures are made once and shared by the tests. Each test and each data row gets
// a new window, which init() leaves unshown so that a test can check what happens before it
// appears.
class tst_Desktop : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void openPath_data();
  void openPath();
  void openPathWaitsUntilShown();
  void namesAreBytes();
  void drop_data();
  void drop();
  void darkPalette_data();
  void darkPalette();
  void sizeLabelSaysTheSize();
  void aboutLinksAndFocus();
  void frameNamesAndUnits();
  void readingOrderFollowsTheScreen();
  void textFits();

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
  // The window starts on the desktop folder. Cases where a path is refused expect to find it still
  // there.
  MakeJpeg(home_->desktop() + "/desk.jpg", 8, 8);
  photos_ = home_->home() + QStringLiteral("/照片");
  QVERIFY(QDir().mkpath(photos_));
  MakeJpeg(photos_ + "/b.JPG", 120, 90);
  MakeJpeg(photos_ + QStringLiteral("/风景.jpg"), 40, 30);
  // The content is a valid JPEG under another extension, so leaving it out must be decided by the
  // name.
  MakeJpeg(photos_ + "/c.png", 16, 16);
  MakeJpeg(photos_ + "/.d.jpg", 16, 16);
  MakeFile(photos_ + "/notes.txt", "not a picture\n");
  QVERIFY(QDir().mkpath(home_->home() + "/.hidden"));
}

// Unlike showing a window, creating one does not yet open a path given to it. Tests that need it
// on the screen call show() themselves.
void tst_Desktop::init() {
  messages_ = {};
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(&messages_);
  form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker_, &opener_));
}

void tst_Desktop::cleanup() {
  form_.reset();
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(nullptr);
  // openPath() moves the working directory into the fake home. It is moved out again so that a
  // relative path in a later test does not resolve there by accident.
  QDir::setCurrent(QDir::rootPath());
  QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

// The first five rows succeed and end in the folder named, with the picture selected if the path
// was a file. The others must leave the window on the desktop folder and give the exact error
// text, which differs for missing paths, files the list leaves out and hidden folders.
void tst_Desktop::openPath_data() {
  QTest::addColumn<QString>("path");      // relative ones start at the home folder
  QTest::addColumn<QString>("folder");    // the tree's and the list's folder afterwards
  QTest::addColumn<QString>("selected");  // the selected entry, or empty
  QTest::addColumn<QString>("size");      // the size label afterwards
  QTest::addColumn<QString>("error");     // the general error report, or empty
  const QString home = home_->home();
  const QString desktop = home_->desktop();
  QTest::newRow("folder") << photos_ << photos_ << "" << "" << "";
  // Going up from the folder and back into it, with a trailing slash, must end in the plain path,
  // not in the spelling that was given.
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
  // Relative paths are resolved against the working directory, so the row for a relative file
  // needs it to be the home folder.
  QDir::setCurrent(home_->home());
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  // The window is already exposed here, so the path is opened within this call and the checks
  // follow without waiting.
  form_->openPathWhenShown(QFile::encodeName(path));

  QCOMPARE(ShownPath(form_->ShellTreeView1->nativePath()), folder);
  QCOMPARE(form_->FileListBox1->directory(), folder);
  const int row = form_->FileListBox1->selectedIndex();
  // selectedIndex() is negative when nothing is selected, which is mapped to the empty string used
  // in the rows.
  QCOMPARE(row < 0 ? QString() : form_->FileListBox1->entries().at(row), selected);
  QCOMPARE(form_->LabFile->text(), size);
  // The preview may still be waiting to be drawn or may already hold its image. Either counts as a
  // picture, and without a selection there must be neither.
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
  // Gives a report that was queued too early the chance to appear, so the zero below means that
  // the window really waits for being shown.
  QCoreApplication::processEvents();
  QCOMPARE(messages_.count(), 0u);
  form_->show();
  QTRY_COMPARE(messages_.errors.size(), 1u);
  QCOMPARE(ShownPath(form_->ShellTreeView1->nativePath()), home_->desktop());
  form_->openPathWhenShown(QFile::encodeName(photos_));
  QCOMPARE(form_->FileListBox1->directory(), photos_);  // already shown: at once
}

// A folder and a picture whose names are not UTF-8: from the command line and
// from a drop (whose URL carries the bytes percent-encoded) they are opened
// exactly, byte for byte.
void tst_Desktop::namesAreBytes() {
  // The byte 0xff cannot occur in UTF-8. A conversion to text and back could lose it, and the
  // folder would then not be found.
  const QByteArray folder = QFile::encodeName(photos_) + "/raw\xff";
  const QByteArray file = folder + "/p\xfe.jpg";
  // A folder that is already there is accepted, as the tests share one home.
  QVERIFY(::mkdir(folder.constData(), 0755) == 0 || errno == EEXIST);
  MakeJpeg(photos_ + "/tmp-bytes.jpg", 64, 48);
  // The picture is written under an ordinary name and then renamed with the system call, because
  // the helper takes a QString and could not be relied on for these bytes.
  QVERIFY(::rename((QFile::encodeName(photos_) + "/tmp-bytes.jpg").constData(), file.constData()) == 0);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));

  form_->openPath(file);
  QCOMPARE(messages_.errors, std::vector<std::string>{});
  QCOMPARE(form_->FileListBox1->nativeDirectory(), folder);
  QCOMPARE(form_->FileListBox1->nativeFileName(), file);
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:64x48"));

  // Back to the parent folder first, so that the drop has to change the folder for the checks
  // below to hold.
  form_->openPath(QFile::encodeName(photos_));
  QMimeData data;
  // Encodes every byte outside the unreserved set except the slash, so raw with 0xff becomes
  // raw%FF. The URL is built from the encoded bytes to avoid passing through text.
  data.setUrls({QUrl::fromEncoded("file://" + folder.toPercentEncoding("/"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &drop);
  QCOMPARE(form_->FileListBox1->nativeDirectory(), folder);
  QCOMPARE(form_->FileListBox1->nativeEntries(), QByteArrayList{"p\xfe.jpg"});
  QCOMPARE(form_->ShellTreeView1->nativePath(), folder);
  QCOMPARE(messages_.count(), 0u);
}

// Drops on fields and on the log are included because those widgets handle dropped text
// themselves. The refused rows expect the window to stay on the desktop folder.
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
  // findChild searches below the window and does not return the window itself, hence the special
  // case.
  QWidget* w = target == "FormMain" ? form_.get() : form_->findChild<QWidget*>(target);
  QVERIFY(w);
  // In a scroll area the viewport is the widget under the pointer, and it is the one that receives
  // drag events.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) w = area->viewport();

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  // With the text present, a field could insert the URL as typed text. The checks on the rate and
  // the log at the end show that this did not happen.
  data.setText(QUrl::fromLocalFile(path).toString());  // as file managers add it
  const QPoint pos = w->rect().center();
  QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  QCOMPARE(enter.isAccepted(), accepted);
  // The drop is sent after an accepted enter event alone, as Qt does for a real drag.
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

namespace {

// A dark theme's colours (those of a common dark desktop theme).
QPalette DarkPalette() {
  QPalette p;
  const QColor text(0xfc, 0xfc, 0xfc);
  const QColor disabledText(0x6e, 0x71, 0x73);
  p.setColor(QPalette::Window, QColor(0x2a, 0x2e, 0x32));
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
  p.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Light, QColor(0x40, 0x46, 0x4c));
  p.setColor(QPalette::Midlight, QColor(0x36, 0x3b, 0x40));
  p.setColor(QPalette::Mid, QColor(0x50, 0x56, 0x5c));
  p.setColor(QPalette::Dark, QColor(0x14, 0x16, 0x18));
  p.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
  p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
  p.setColor(QPalette::HighlightedText, text);
  p.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
  p.setColor(QPalette::LinkVisited, QColor(0x9b, 0x59, 0xb6));
  p.setColor(QPalette::ToolTipBase, QColor(0x31, 0x36, 0x3b));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabledText);
  // setColor without a group sets the colour for all groups, so the dimmer disabled colours have
  // to be set after the general ones.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabledText);
  return p;
}

// The relative luminance used by the contrast guidelines: each channel is scaled to 0..1, taken
// out of the sRGB curve and weighted. Black gives 0 and white gives 1.
double RelativeLuminance(QRgb c) {
  auto f = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * f(qRed(c)) + 0.7152 * f(qGreen(c)) + 0.0722 * f(qBlue(c));
}

// The order of the two colours does not matter. The result runs from 1 for equal colours to (1 +
// 0.05) / (0 + 0.05) = 21 for black and white.
double Contrast(QRgb a, QRgb b) {
  const double x = RelativeLuminance(a), y = RelativeLuminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The contrast of the text drawn in a part of a picture of the screen: the
// most frequent colour is the background, the text is the pixel that stands
// out most from it.
double TextContrast(const QImage& shot, const QRect& area) {
  // The alpha bits are forced to opaque below, so pixels that differ in alpha alone count as one
  // colour.
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y) | 0xff000000u];
  QRgb background = 0;
  int most = 0;
  for (const auto& [colour, n] : counts)
    if (n > most) most = n, background = colour;
  // An area of a single colour stays at 1, so text that was not drawn, or was drawn in the
  // background colour, fails the 4.5 limit.
  double best = 1;
  // Smoothed letter edges lie between text and background. Taking the highest contrast picks the
  // pixel nearest to the real text colour.
  for (const auto& [colour, n] : counts) best = std::max(best, Contrast(colour, background));
  return best;
}

// Puts a palette on the whole application for one test.
class AppPalette {
 public:
  // The old palette is read before the new one is set. The destructor puts it back when the test
  // leaves the scope, including by a failed check.
  explicit AppPalette(const QPalette& p) : old_(QApplication::palette()) { QApplication::setPalette(p); }
  ~AppPalette() { QApplication::setPalette(old_); }

 private:
  QPalette old_;
};

// Every accessible object below the interface, depth first, in reading order.
void Walk(QAccessibleInterface* iface, QList<QObject*>& out) {
  // A child may come without an interface, which ends that branch. An interface without a QObject
  // adds a null pointer, so users of the list have to allow for nulls.
  if (!iface) return;
  out << iface->object();
  for (int i = 0; i < iface->childCount(); ++i) Walk(iface->child(i), out);
}

}  // namespace

// The palette can be there when the window is built or arrive later. The second case catches
// colours that were worked out once at construction and not renewed.
void tst_Desktop::darkPalette_data() {
  QTest::addColumn<bool>("atStart");
  QTest::newRow("dark theme at start") << true;
  QTest::newRow("switched to a dark theme") << false;
}

// Under a dark palette every text field and label stays readable: its text
// differs from its background by at least the 4.5:1 of the guidelines' AA
// level, measured on a picture of the window.
void tst_Desktop::darkPalette() {
  QFETCH(bool, atStart);
  std::unique_ptr<AppPalette> dark;
  if (atStart) {
    dark = std::make_unique<AppPalette>(DarkPalette());
    // init() has already built a window under the normal palette, so it is replaced by one built
    // under the dark one.
    form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker_, &opener_));
  }
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  if (!atStart) {
    dark = std::make_unique<AppPalette>(DarkPalette());
    QCoreApplication::processEvents();  // the new palette reaches the widgets in posted events
  }
  // Disabled text is dimmed on purpose and is not held to the limit, so the fields are enabled
  // before measuring.
  for (QLineEdit* field : form_->findChildren<QLineEdit*>()) field->setEnabled(true);
  // These fields are empty at the start. Without text there would be nothing but background to
  // measure.
  form_->ePath->setText(QStringLiteral("/home/me/缩略图"));
  form_->LabFile->setText(QStringLiteral("尺寸:1600x1200"));
  form_->Memo1->appendPlainText(QStringLiteral("缩略图生成:/home/me/a.jpg-->/home/me/tba.jpg"));
  const QImage shot = form_->grab().toImage();

  QList<QWidget*> texts;
  for (QLineEdit* w : form_->findChildren<QLineEdit*>()) texts << w;
  for (QLabel* w : form_->findChildren<QLabel*>())
    if (!w->text().isEmpty()) texts << w;
  texts << form_->Memo1->viewport();
  // Guards against a search that finds few or no widgets, in which case the loop below would pass
  // without measuring much.
  QVERIFY(texts.size() > 20);
  for (QWidget* w : texts) {
    QRect area(w->mapTo(form_.get(), QPoint(0, 0)), w->size());
    if (qobject_cast<QLineEdit*>(w)) area.adjust(2, 2, -2, -2);  // inside the border line
    const double contrast = TextContrast(shot, area);
    QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 %2: %3:1").arg(
                                  w->objectName(), w->accessibleName()).arg(contrast)));
  }

  // The About window's texts and links too.
  TFormAbout about(opener_, form_.get());
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  const QImage aboutShot = about.grab().toImage();
  QList<QWidget*> aboutTexts = {about.URLHomePage, about.URLMail, about.LabName, about.LabVersion,
                                about.LabHomePage, about.LabMail, about.Memo1->viewport()};
  for (QWidget* w : aboutTexts) {
    const double contrast = TextContrast(aboutShot, QRect(w->mapTo(&about, QPoint(0, 0)), w->size()));
    QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(w->objectName()).arg(contrast)));
  }
}

// Assistive technology must get the current size as the label's name, while the description stays
// the same. The interface is fetched once and must follow the text as pictures change.
void tst_Desktop::sizeLabelSaysTheSize() {
  form_->show();
  QAccessibleInterface* label = QAccessible::queryAccessibleInterface(form_->LabFile);
  QVERIFY(label);
  QCOMPARE(label->text(QAccessible::Description), QStringLiteral("图片尺寸"));
  form_->openPath(QFile::encodeName(photos_ + "/b.JPG"));
  QCOMPARE(label->text(QAccessible::Name), QStringLiteral("尺寸:120x90"));
  form_->openPath(QFile::encodeName(photos_ + QStringLiteral("/风景.jpg")));
  QCOMPARE(label->text(QAccessible::Name), QStringLiteral("尺寸:40x30"));
}

void tst_Desktop::aboutLinksAndFocus() {
  TFormAbout about(opener_, form_.get());
  about.show();
  // Focus is given to an active window, so being exposed is not enough here.
  QVERIFY(QTest::qWaitForWindowActive(&about));
  // Enter closes the window: the focus starts on its close button.
  QCOMPARE(QApplication::focusWidget(), about.Button1);

  const struct {
    kelvaro::LinkLabel* link;
    const char* name;
    const char* url;
  } links[] = {{about.URLHomePage, "主页:", "https://kelvaro.example.org/"},
               {about.URLMail, "邮箱:", "mailto:kelvaro@example.org"}};
  for (const auto& l : links) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(l.link);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Link);
    QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(l.name));
    QCOMPARE(iface->text(QAccessible::Description), QString::fromUtf8(l.url));
    QCOMPARE(iface->text(QAccessible::Value), QString::fromUtf8(l.url));
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressing through the accessibility interface must open the link as a click would. The opener
    // records the address instead of starting a program.
    actions->doAction(QAccessibleActionInterface::pressAction());
  }
  QCOMPARE(opener_.urls, (std::vector<QUrl>{QUrl(links[0].url), QUrl(links[1].url)}));

  // Sent to whichever widget has the focus after the links were pressed. The window closes if that
  // is still the close button.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QVERIFY(!about.isVisible());
}

void tst_Desktop::frameNamesAndUnits() {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form_.get());
  QCOMPARE(window->role(), QAccessible::Window);  // a frame to AT-SPI
  QCOMPARE(form_->ShellTreeView1->accessibleName(), QStringLiteral("文件夹"));
  // The dialog is not shown. Its tree can be examined as soon as it has been constructed.
  kelvaro::ShellFolderDialog picker;
  QAccessibleInterface* pickerTree =
      QAccessible::queryAccessibleInterface(picker.findChild<QWidget*>(QStringLiteral("folderTree")));
  QCOMPARE(pickerTree->text(QAccessible::Name), QStringLiteral("文件夹"));

  // Starts at 1 because handle 0 of a QSplitter is hidden and separates nothing.
  for (kelvaro::Splitter* s : {form_->SplitterBrowse, form_->SplitterMain})
    for (int i = 1; i < s->count(); ++i) {
      QAccessibleInterface* handle = QAccessible::queryAccessibleInterface(s->handle(i));
      QVERIFY2(!handle->text(QAccessible::Name).isEmpty(), qPrintable(s->objectName()));
    }

  const std::pair<QLineEdit*, const char*> units[] = {
      {form_->editRate, "%"}, {form_->editHH, "像素"}, {form_->editWW, "像素"}, {form_->editH, "像素"},
      {form_->editW, "像素"}, {form_->editQH, "像素"}, {form_->editQW, "像素"}};
  for (const auto& [field, unit] : units) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
    // The unit is given as the description, so that the field's name stays free to say what the
    // number means.
    QCOMPARE(iface->text(QAccessible::Description), QString::fromUtf8(unit));
    QVERIFY(!iface->text(QAccessible::Name).isEmpty());  // the names stay
  }
}

// Top bar, browsing area (tree, list, preview), settings, log: as on the screen.
void tst_Desktop::readingOrderFollowsTheScreen() {
  TFormMain& f = *form_;
  QList<QObject*> all;
  Walk(QAccessible::queryAccessibleInterface(&f), all);
  const QList<QWidget*> expected = {
      f.LabTitle, f.BTNAbout, f.BTNHomePage, f.ShellTreeView1, f.FileListBox1, f.Image1, f.LabFile,
      f.rb1, f.editRate, f.rb2, f.editHH, f.rb3, f.editWW, f.rb4, f.editH, f.editW,
      f.rb5, f.editQH, f.editQW, f.rbname1, f.Edit2, f.rbname2, f.BtnSF, f.ePath,
      f.SpeedButton1, f.SpeedButton2, f.ProgressBar1, f.Memo1};
  QList<QWidget*> order;
  // Keeps the expected widgets in the order of their first appearance and drops the rest, such as
  // containers and unit labels. A widget missing from the tree makes the lists differ in length.
  for (QObject* o : all)
    if (auto* w = qobject_cast<QWidget*>(o); w && expected.contains(w) && !order.contains(w)) order << w;
  QCOMPARE(order, expected);

  // Each unit label is read right after its field.
  for (QLineEdit* field : {f.editRate, f.editHH, f.editWW, f.editH, f.editW, f.editQH, f.editQW}) {
    const qsizetype at = all.indexOf(field);
    // value() gives a null pointer past the end of the list, so a field in last place fails the
    // check instead of reading out of range.
    auto* unit = qobject_cast<QLabel*>(all.value(at + 1));
    QVERIFY2(unit && (unit->text() == "%" || unit->text() == QStringLiteral("像素")),
             qPrintable(field->objectName()));
  }
}

// No text is clipped: run at the standard font resolution, where the designed
// sizes hold, and again with larger fonts (QT_FONT_DPI=144 without scaling
// the pixels), where lines and the About window grow.
void tst_Desktop::textFits() {
  // The exact pixel sizes apply at 96 dpi alone. At other font resolutions the checks are limited
  // to the text having enough room.
  const bool standard = form_->logicalDpiY() == 96;
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  form_->openPath(QFile::encodeName(photos_ + QStringLiteral("/风景.jpg")));
  kelvaro::FileListBox* list = form_->FileListBox1;
  QVERIFY(list->count() > 0);
  for (int i = 0; i < list->count(); ++i) {
    const int row = list->visualItemRect(list->item(i)).height();
    // The row needs the font's height plus 2 pixels. At the standard resolution it must be exactly
    // 16, so larger fonts may raise it but the design size must not drift.
    QVERIFY2(row >= list->fontMetrics().height() + 2,
             qPrintable(list->item(i)->text()));
    if (standard) QCOMPARE(row, 16);
  }
  // The margin is added to the height and not to the width. It leaves room for the frame of a
  // button, while plain labels pass 0.
  auto fits = [](const QWidget* w, const QString& text, int margin) {
    const QFontMetrics m = w->fontMetrics();
    return w->height() >= m.height() + margin && w->width() >= m.horizontalAdvance(text);
  };
  for (QLabel* label : form_->findChildren<QLabel*>())
    QVERIFY2(fits(label, label->text(), 0), qPrintable(label->objectName() + label->text()));
  for (QLineEdit* field : form_->findChildren<QLineEdit*>()) {
    QVERIFY2(field->height() >= field->fontMetrics().height() + 2, qPrintable(field->objectName()));
    if (standard) QCOMPARE(field->height(), 19);
  }
  if (standard) QCOMPARE(form_->LabFile->height(), 14);

  TFormAbout about(opener_, form_.get());
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  QVERIFY(!about.Memo1->verticalScrollBar()->isVisible());
  // Checks the text itself as well, because a hidden scroll bar does not prove that everything
  // fits.
  QVERIFY(about.Memo1->document()->size().height() <= about.Memo1->viewport()->height());
  for (QLabel* label : about.findChildren<QLabel*>())
    if (!label->text().isEmpty())
      QVERIFY2(fits(label, label->text(), 0), qPrintable(label->objectName()));
  QVERIFY(fits(about.Button1, about.Button1->text(), 6));
  // Looks at the direct children alone, since their geometry is in the window's own coordinates
  // and can be compared with its rectangle.
  for (QWidget* w : about.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QVERIFY2(about.rect().contains(w->geometry()), qPrintable(w->objectName()));
    // If the text box grows with the font, the widgets around it have to move. An overlap would
    // hide part of one of them.
    if (w != about.Memo1)
      QVERIFY2(!w->geometry().intersects(about.Memo1->geometry()), qPrintable(w->objectName()));
  }
  if (standard) QCOMPARE(about.size(), QSize(319, 261));
}

// init() and cleanup() cast qApp to kelvaro::Application, so the test has to create that class and
// not a plain QApplication.
int main(int argc, char** argv) {
  kelvaro::Application app(argc, argv);
  tst_Desktop test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
