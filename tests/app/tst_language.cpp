// The window in the desktop's language: English on an English desktop (or
// with KELVARO_LANGUAGE=en), the texts as written, byte for byte, under any
// other language, C and POSIX. ctest runs this under several environments;
// KELVARO_TEST_LANGUAGE (en or zh) says which language each must give.
#include <cerrno>
#include <cstring>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "app/Language.h"
#include "app/UnitFormAbout.h"
#include "app/UnitFormMain.h"
#include "app/UnitFormSettings.h"
#include "engine/Generation.h"
#include "engine/ReadableText.h"
#include "engine/ThumbnailWriter.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/FolderTreeModel.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/Application.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/widgets/ModalCloser.h"
#include "tests/widgets/Recorders.h"

namespace {

// Holds Chinese until main() stores the result of InstallTranslation here, before the first test
// runs. languageFollowsTheEnvironment() reads it to compare the program's choice with the expected
// one.
kelvaro::program::Language installed = kelvaro::program::Language::Chinese;

// Reads the expected language, not the one in `installed`, so a wrong choice by the program makes
// the text comparisons fail instead of moving the expectation along with it. A value other than
// "en", or none, counts as Chinese here; languageFollowsTheEnvironment() rejects such values.
bool English() { return qgetenv("KELVARO_TEST_LANGUAGE") == "en"; }

// A Chinese (or other CJK) character or full-width punctuation anywhere.
bool HasChinese(const QString& text) {
  // Static, so the pattern is built once for the many calls. The ranges are CJK symbols and
  // punctuation, the unified ideographs, and the full-width and half-width forms: "：" (U+FF1A)
  // matches, while "“" (U+201C) and "·" (U+00B7) do not, so the English texts may use those two.
  static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
  return text.contains(cjk);
}

// The texts a widget shows or gives to assistive technology.
QStringList TextsOf(const QWidget* w) {
  // These four exist on every QWidget; the casts below add what a particular kind of widget shows.
  // A cast that does not apply gives null and is skipped.
  QStringList texts = {w->windowTitle(), w->toolTip(), w->accessibleName(), w->accessibleDescription()};
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) texts << b->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) texts << l->text();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) texts << g->title();
  if (auto* t = qobject_cast<const QTextEdit*>(w)) texts << t->toPlainText();
  if (auto* c = qobject_cast<const QComboBox*>(w))
    for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
  // A null QString equals an empty one, so this drops both and leaves just the texts that were
  // really set.
  texts.removeAll(QString());
  return texts;
}

// Every text of the window and of its children that is still Chinese.
QStringList ChineseLeft(const QWidget& window) {
  QStringList left;
  // findChildren() searches the descendants and leaves out the window itself, so the window is put
  // in first. Its title would otherwise go unchecked.
  QList<const QWidget*> all = {&window};
  for (const QWidget* w : window.findChildren<QWidget*>()) all << w;
  for (const QWidget* w : all)
    for (const QString& t : TextsOf(w))
      if (HasChinese(t)) left << w->objectName() + ": " + t;
  return left;
}

// The labels and buttons whose text is wider than they are: the English must
// fit where the Chinese did.
QStringList TextsCut(const QWidget& window) {
  // Call it on a window that is shown and laid out: hidden widgets are passed over, so a window
  // not yet shown would give an empty list whatever its texts.
  QStringList cut;
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    const QFontMetrics m = w->fontMetrics();
    const QStyle* style = w->style();
    int need = 0;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
      // A wrapping label breaks its text into lines, so the width of the whole text in one line
      // says nothing about whether it fits.
      if (l->wordWrap()) continue;
      need = m.horizontalAdvance(l->text());
    } else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
      // The icon stands beside the text and takes its own width; the 4 is the gap between them.
      need = m.horizontalAdvance(b->text()) + (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
      // Radio buttons and check boxes are abstract buttons too, but draw an indicator before the
      // text. Its size and spacing come from the style, so the sum follows the style the test runs
      // under.
      if (qobject_cast<const QRadioButton*>(w))
        need += style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
      else if (qobject_cast<const QCheckBox*>(w))
        need += style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    } else {
      continue;
    }
    // An exact fit passes. A label 80 pixels wide with a text of 81 is reported with its object
    // name and "81 > 80", so a failure shows how much is missing.
    if (need > w->width()) cut << w->objectName() + ": " + QString::number(need) + " > " + QString::number(w->width());
  }
  return cut;
}

// One text in both languages.
struct Text {
  // The objectName, either of the window passed to CompareTexts() or of one of its descendants.
  const char* object;
  // The name of a Qt property, such as "text", "title" or "plainText". Reading by name lets one
  // table cover widgets of different classes.
  const char* property;
  // UTF-8, like `en`; CompareTexts() decodes both with fromUtf8().
  const char* zh;
  const char* en;
};

// A failed check returns from this function, not from the test that called it: the rest of the
// table is skipped, the test is marked as failed, and its later steps still run.
void CompareTexts(const QWidget& window, std::initializer_list<Text> table) {
  for (const Text& t : table) {
    const QObject* o = QString::fromLatin1(t.object) == window.objectName()
                           ? &window
                           : window.findChild<QObject*>(QString::fromLatin1(t.object));
    QVERIFY2(o, t.object);
    // A property the object does not have gives an invalid QVariant and so an empty string, which
    // fails against an expected text that is not empty.
    const QString shown = o->property(t.property).toString();
    QCOMPARE(shown, QString::fromUtf8(English() ? t.en : t.zh));
  }
}

}  // namespace

// One temporary home serves the whole run, while init() and cleanup() make and destroy a fresh
// main window around each test function and each row of messageBoxes(). A test that adds files to
// the home removes them again, since later tests use the same folders.
class tst_Language : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void languageFollowsTheEnvironment();
  void mainWindowTexts();
  void aboutTexts();
  void settingsTexts();
  void treeTexts();
  void messageBoxes_data();
  void messageBoxes();
  void logLines();
  void progressText();
  void engineLinesKeepTheirBytes();

 private:
  std::unique_ptr<FakeHome> home_;
  // photos_ holds a.jpg, a real picture, and bad.jpg, which is not one; empty_ stays without files
  // for the "no pictures" row.
  QString photos_, empty_;
  // The recorder, the picker and the opener stand in for real boxes, folder dialogs and link
  // opening. The window is given their addresses, so they must outlive it.
  MessageRecorder messages_;
  ScriptedPicker picker_;
  RecordingOpener opener_;
  // Declared last and so destroyed first, before the services it points to.
  std::unique_ptr<TFormMain> form_;
};

void tst_Language::initTestCase() {
  home_ = std::make_unique<FakeHome>();
  photos_ = home_->home() + "/photos";
  empty_ = home_->home() + "/empty";
  QVERIFY(QDir().mkpath(photos_) && QDir().mkpath(empty_));
  // 64 x 48 is what the size label must show, and is small enough that the 100 x 100 thumbnail in
  // logLines() counts as an enlargement.
  MakeJpeg(photos_ + "/a.jpg", 64, 48);
  // The name gets it into the JPG list, but the content cannot be decoded: selecting it raises the
  // error report of row 13.
  MakeFile(photos_ + "/bad.jpg", "not a picture");
}

void tst_Language::init() {
  // Assigning keeps the object at its address and empties it, so boxes from an earlier test or row
  // do not count in this one.
  messages_ = {};
  picker_ = {};
  // The cast is unchecked and relies on main() having made a kelvaro::Application. The recorder is
  // set before the window exists, so reports made during its construction are caught as well.
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(&messages_);
  form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker_, &opener_));
  form_->show();
  // Widget sizes and visibility, which TextsCut() depends on, are settled once the window is
  // exposed.
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void tst_Language::cleanup() {
  // The window goes before the recorder is detached, so an error reported while it closes still
  // reaches the recorder.
  form_.reset();
  static_cast<kelvaro::Application*>(qApp)->setErrorMessages(nullptr);
  // Runs the event loop until no top-level widget is left, which gives deferred deletions time to
  // happen. A window that stays behind fails here and not in the next test.
  QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Language::languageFollowsTheEnvironment() {
  const QByteArray expected = qgetenv("KELVARO_TEST_LANGUAGE");
  // Without this, a missing or misspelled value would pass as Chinese, and the English run could
  // succeed without testing English.
  QVERIFY2(expected == "en" || expected == "zh", "KELVARO_TEST_LANGUAGE must say en or zh");
  QCOMPARE(installed == kelvaro::program::Language::English, English());
}

void tst_Language::mainWindowTexts() {
  // The window's caption and title are the program's name in both.
  CompareTexts(*form_, {
      {"FormMain", "windowTitle", "Kelvaro V2.2", "Kelvaro V2.2"},
      {"LabTitle", "text", "Kelvaro  V2.2", "Kelvaro  V2.2"},
      {"BTNSettings", "text", "设置", "Settings"},
      {"BTNAbout", "text", "关于", "About"},
      {"BTNHomePage", "text", "主页", "Home page"},
      {"ShellTreeView1", "accessibleName", "文件夹", "Folders"},
      {"FileListBox1", "accessibleName", "JPG文件", "JPG files"},
      {"GroupPreview", "title", "图片预览", "Preview"},
      {"GroupRules", "title", "缩略图生成规则", "Thumbnail size"},
      {"rb1", "text", "按比例缩小", "By percentage"},
      {"LabRateUnit", "text", "%", "%"},
      {"rb2", "text", "按高度比例", "By height"},
      {"LabHHUnit", "text", "像素", "pixels"},
      {"rb3", "text", "按宽度比例", "By width"},
      {"rb4", "text", "自定义", "Exact size"},
      {"LabH", "text", "高度", "Height"},
      {"LabW", "text", "宽度", "Width"},
      {"rb5", "text", "指定高、宽最大值按比率", "Fit within"},
      {"LabQH", "text", "高度最大值", "Max height"},
      {"LabQW", "text", "宽度最大值", "Max width"},
      {"editQW", "accessibleDescription", "像素", "pixels"},
      {"GroupNaming", "title", "缩略图命名设置", "Thumbnail names"},
      {"rbname1", "text", "当前目录，原文件名前加字符:", "Same folder, name prefixed with:"},
      {"rbname2", "text", "自定义路径，保持原文件名", "Another folder, same name"},
      {"BtnSF", "toolTip", "选择文件夹", "Choose folder"},
      {"BtnSF", "text", "...", "..."},
      {"SpeedButton1", "text", "生成当前图片缩略图", "Make thumbnail of this picture"},
      {"SpeedButton2", "text", "批量生成当前目录图片缩略图", "Make thumbnails of all pictures in the folder"},
      {"GroupLog", "title", "处理信息", "Log"},
      {"Memo1", "accessibleName", "处理信息", "Log"},
  });
  // A QSplitter's handle 0 is always hidden; handle 1 is the one between its first and second
  // widget.
  QCOMPARE(form_->SplitterMain->handle(1)->accessibleName(),
           English() ? QStringLiteral("Divider: browser and settings") : QStringLiteral("分隔条：浏览区与设置区"));
  // The table covers the texts it names; this finds a text left untranslated on a widget the table
  // does not mention.
  if (English()) QVERIFY2(ChineseLeft(*form_).isEmpty(), qPrintable(ChineseLeft(*form_).join('\n')));
  // The size label after a picture is selected.
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  // indexOf() gives -1 for a name that is not listed, so the folder must be selected first, which
  // fills the list.
  form_->FileListBox1->setSelectedIndex(form_->FileListBox1->entries().indexOf("a.jpg"));
  QVERIFY(PreviewDrawn(*form_));
  QCOMPARE(form_->LabFile->text(), English() ? QStringLiteral("Size: 64x48") : QStringLiteral("尺寸:64x48"));
  // Measured last, when the size label has its text, so that label is checked as well.
  QVERIFY2(TextsCut(*form_).isEmpty(), qPrintable(TextsCut(*form_).join('\n')));
}

void tst_Language::aboutTexts() {
  // Lives on the stack with the main window as parent. It is destroyed at the end of this
  // function, before cleanup() deletes the parent, so it is not deleted twice.
  TFormAbout about(opener_, form_.get());
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  CompareTexts(about, {
      {"FormAbout", "windowTitle", "关于", "About"},
      {"LabName", "text", "Kelvaro", "Kelvaro"},
      {"LabVersion", "text", "(Ver 2.2)", "(Ver 2.2)"},
      {"LabHomePage", "text", "主页:", "Home page:"},
      {"LabMail", "text", "邮箱:", "Email:"},
      {"Memo1", "accessibleName", "说明", "Description"},
      {"Memo1", "plainText",
       "说明:\n    制作图片缩略图的工具.\n    支持5种缩略图制作方式.\n    可以批量自动生成.\n    仅支持JPG/JPEG图像。",
       "Description:\n    Makes thumbnails of pictures.\n    Five ways to size them.\n    A whole folder in one go.\n"
       "    JPG/JPEG pictures only."},
      {"Button1", "text", "关闭", "Close"},
  });
  if (English()) QVERIFY2(ChineseLeft(about).isEmpty(), qPrintable(ChineseLeft(about).join('\n')));
  QVERIFY2(TextsCut(about).isEmpty(), qPrintable(TextsCut(about).join('\n')));
  // The description must fit its box without scrolling in either language.
  QVERIFY(!about.Memo1->verticalScrollBar()->isVisible());
}

void tst_Language::settingsTexts() {
  TFormSettings settings(kelvaro::ThumbnailStyle{}, form_.get());
  settings.show();
  QVERIFY(QTest::qWaitForWindowExposed(&settings));
  CompareTexts(settings, {
      {"FormSettings", "windowTitle", "设置", "Settings"},
      {"CheckOrient", "text", "按EXIF方向旋转", "Rotate by EXIF orientation"},
      {"LabFilter", "text", "缩小方式", "Resampling"},
      {"LabIcc", "text", "颜色配置文件", "Color profile"},
      {"LabQuality", "text", "质量", "Quality"},
      {"BtnOK", "text", "确定", "OK"},
      {"BtnCancel", "text", "取消", "Cancel"},
  });
  const QStringList filters = English() ? QStringList{"Sampling", "Average", "Lanczos"}
                                        : QStringList{QStringLiteral("取样"), QStringLiteral("平均"), "Lanczos"};
  const QStringList profiles = English() ? QStringList{"Discard", "Keep", "Convert to sRGB"}
                                         : QStringList{QStringLiteral("不保留"), QStringLiteral("保留"),
                                                       QStringLiteral("转为sRGB")};
  // Compared by index, so the order of the entries is checked along with their wording.
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(settings.ComboFilter->itemText(i), filters[i]);
    QCOMPARE(settings.ComboIcc->itemText(i), profiles[i]);
  }
  if (English()) QVERIFY2(ChineseLeft(settings).isEmpty(), qPrintable(ChineseLeft(settings).join('\n')));
  QVERIFY2(TextsCut(settings).isEmpty(), qPrintable(TextsCut(settings).join('\n')));
}

// The tree's own nodes and its context menu.
void tst_Language::treeTexts() {
  const QAbstractItemModel* model = form_->ShellTreeView1->model();
  // The top row of the model is the desktop, and the desktop's first child is the computer.
  const QModelIndex desktop = model->index(0, 0);
  QCOMPARE(desktop.data().toString(), English() ? QStringLiteral("Desktop") : QStringLiteral("桌面"));
  QCOMPARE(model->index(0, 0, desktop).data().toString(),
           English() ? QStringLiteral("Computer") : QStringLiteral("计算机"));
  // The menu is handed over to the caller and only read here. It is never opened, so no modal loop
  // has to be ended.
  const std::unique_ptr<QMenu> menu = form_->ShellTreeView1->createContextMenu(desktop);
  QStringList actions;
  // Separators carry no text of their own; left in, they would put empty strings among the
  // expected names.
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) actions << a->text();
  const QStringList expected = English() ? QStringList{"Open", "Rename", "Refresh"}
                                         : QStringList{QStringLiteral("打开"), QStringLiteral("重命名"),
                                                       QStringLiteral("刷新")};
  QCOMPARE(actions, expected);
}

void tst_Language::messageBoxes_data() {
  // The number picks the case in the switch of messageBoxes(), so a row and its case must be
  // changed together.
  QTest::addColumn<int>("action");
  QTest::addColumn<QString>("zh");
  QTest::addColumn<QString>("en");
  // The system's own wording can differ with the platform and locale, so it is asked for at run
  // time and not written into the expected texts.
  const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
  QTest::newRow("no pictures") << 0 << QStringLiteral("没有任何jpg图片需要生成缩略图!")
                               << "There are no JPEG pictures to make thumbnails of.";
  QTest::newRow("blank prefix") << 1 << QStringLiteral("保存于同目录下，请输入前缀以区分原图!")
                                << "The thumbnails go beside the originals: enter a prefix to tell them apart.";
  QTest::newRow("slash in the prefix") << 2 << QStringLiteral("前缀不能包含“/”!")
                                       << QStringLiteral("The prefix cannot contain “/”.");
  QTest::newRow("no folder chosen") << 3 << QStringLiteral("请选择保存目录!")
                                    << "Choose the folder to save the thumbnails in.";
  QTest::newRow("same folder") << 4 << QStringLiteral("源目录和目标目录相同!")
                               << "The source and destination folders are the same.";
  QTest::newRow("nothing selected") << 5 << QStringLiteral("未选择jpg文件!") << "No JPEG file is selected.";
  QTest::newRow("rate 150") << 6 << QStringLiteral("本程序只提供缩小图片功能！")
                            << "This program only makes pictures smaller.";
  QTest::newRow("height 1200") << 7 << QStringLiteral("最大尺寸为1000！") << "The largest size is 1000.";
  QTest::newRow("rate 0") << 8 << QStringLiteral("最小尺寸为1！") << "The smallest size is 1.";
  QTest::newRow("not a number") << 9 << QStringLiteral("请输入数字！") << "Enter a number.";
  QTest::newRow("rename: name taken") << 10 << QStringLiteral("无法重命名文件夹“old”: 已有名为“new”的文件或文件夹。")
                                      << QStringLiteral("Cannot rename the folder “old”: There is already a file or folder named “new”.");
  QTest::newRow("rename: no right") << 11 << QStringLiteral("无法重命名文件夹“old”: 没有权限。(%1)").arg(denied)
                                    << QStringLiteral("Cannot rename the folder “old”: Permission denied. (%1)").arg(denied);
  QTest::newRow("rename: bad name") << 12 << QStringLiteral("无法重命名文件夹“old”: 名称“a/b”无效。")
                                    << QStringLiteral("Cannot rename the folder “old”: “a/b” is not a valid name.");
  // The library's and the files' errors are English in both.
  QTest::newRow("error report") << 13 << "JPEG error #53." << "JPEG error #53.";
}

// Each box of the pre-checks, the validation, the rename refusals and the
// error report, driven as a user does; exactly one box each.
void tst_Language::messageBoxes() {
  QFETCH(int, action);
  QFETCH(QString, zh);
  QFETCH(QString, en);
  TFormMain& f = *form_;
  // Row 0 needs a folder without pictures. The other rows need pictures, so that the check under
  // test is the one that speaks and not the "no pictures" one.
  const QString listed = action == 0 ? empty_ : photos_;
  QVERIFY(f.ShellTreeView1->selectNativePath(QFile::encodeName(listed)));
  // Waits for the run to end before the boxes are counted. The QVERIFY inside returns from the
  // lambda alone, so a failure there does not stop the switch or the checks after it.
  auto run = [&](QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(RunEnded(f));
  };
  switch (action) {
    case 0: run(f.SpeedButton2); break;
    // Two spaces, not an empty text: a prefix of blanks is refused as well.
    case 1: f.Edit2->setText("  "); run(f.SpeedButton2); break;
    case 2: f.Edit2->setText("a/"); run(f.SpeedButton2); break;
    case 3: f.rbname2->setChecked(true); run(f.SpeedButton2); break;
    case 4:
      f.rbname2->setChecked(true);
      // The answer must be in place before BtnSF is clicked, as the click asks the picker at once.
      // It is the folder already selected in the tree, so source and destination are the same.
      picker_.answer = photos_;
      QTest::mouseClick(f.BtnSF, Qt::LeftButton);
      run(f.SpeedButton2);
      break;
    case 5: run(f.SpeedButton1); break;
    // Setting the text is enough to bring up the box here and in the next three cases; no run is
    // started.
    case 6: f.editRate->setText("150"); break;
    case 7: f.rb4->setChecked(true); f.editH->setText("1200"); break;
    case 8: f.editRate->setText("0"); break;
    case 9: f.editRate->setText("x"); break;
    // The signal is emitted by hand, so no folder is renamed. The errno chooses the wording:
    // EEXIST for a name already taken, EACCES for missing rights, EINVAL for a name that is not
    // valid.
    case 10: emit f.ShellTreeView1->renameFailed("old", "new", EEXIST); break;
    case 11: emit f.ShellTreeView1->renameFailed("old", "new", EACCES); break;
    case 12: emit f.ShellTreeView1->renameFailed("old", "a/b", EINVAL); break;
    case 13:
      // Loading the preview fails in the JPEG library, and the error goes through the
      // application's error report, not through a box of the window.
      f.FileListBox1->setSelectedIndex(f.FileListBox1->entries().indexOf("bad.jpg"));
      QVERIFY(PreviewDrawn(f));
      break;
  }
  // The recorder keeps error reports apart from ordinary messages; row 13 alone gives an error
  // report.
  const std::vector<std::string> shown = action == 13 ? messages_.errors : messages_.messages;
  // Counts before reading the first entry: with no box at all the test stops here, and at(0) is
  // not reached on an empty list.
  QCOMPARE(messages_.count(), 1u);
  QCOMPARE(QString::fromStdString(shown.at(0)), English() ? en : zh);
}

// The log of a real run, and every line the engine writes, through the
// window's log.
void tst_Language::logLines() {
  TFormMain& f = *form_;
  QVERIFY(f.ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  f.FileListBox1->setSelectedIndex(f.FileListBox1->entries().indexOf("a.jpg"));
  QVERIFY(PreviewDrawn(f));
  const QString src = photos_ + "/a.jpg", dest = photos_ + "/tba.jpg";
  // A thumbnail left from before would change the log line from "made" to "already there". If
  // there is none, remove() just returns false.
  QFile::remove(dest);
  QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
  QVERIFY(RunEnded(f));
  QCOMPARE(f.Memo1->toPlainText(), (English() ? "Made: " : QStringLiteral("缩略图生成:")) + src + "-->" + dest);
  f.rb4->setChecked(true);  // 100 x 100 from 64 x 48: refused
  QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
  QVERIFY(RunEnded(f));
  // The whole log is compared, so this also shows that a new run begins with an empty log: the
  // line of the first run is gone.
  QCOMPARE(f.Memo1->toPlainText(),
           English() ? "Not made: " + src + " (a thumbnail can only be smaller)"
                     : QStringLiteral("缩略图失败：") + src + QStringLiteral("只能缩小！"));
  // Puts the folder back to a.jpg and bad.jpg for the tests that follow.
  QFile::remove(dest);

  // The lines the engine builds, as its own functions build them.
  f.log().clear();
  const std::string s = "/p/a.jpg", d = "/p/tba.jpg";
  // 1 and 12 give both English forms, "1 picture" and "12 pictures"; the Chinese line has the same
  // form for both.
  for (const std::string& line : {kelvaro::ExistingLine(s, d), kelvaro::TrashedLine(d), kelvaro::StoppedLine(1),
                                  kelvaro::StoppedLine(12)})
    f.log().append(line);
  const QString expected = English()
      ? "Already there: /p/a.jpg-->/p/tba.jpg\nMoved the file that was there to the trash: /p/tba.jpg\n"
        "Stopped: 1 picture not made\nStopped: 12 pictures not made"
      : QStringLiteral("缩略图已存在:/p/a.jpg-->/p/tba.jpg\n原文件已移到回收站:/p/tba.jpg\n"
                       "已停止:剩余1张图片未生成\n已停止:剩余12张图片未生成");
  QCOMPARE(f.Memo1->toPlainText(), expected);
  // Neither the refusal nor the appended lines may bring up a box; they are told in the log alone.
  QCOMPARE(messages_.count(), 0u);
}

// The bar's text while a folder's run goes on: the count, and how to stop it.
void tst_Language::progressText() {
  TFormMain& f = *form_;
  // A folder of its own with exactly two pictures, which fixes the count at 1/2 and 2/2.
  const QString folder = home_->home() + "/two";
  QVERIFY(QDir().mkpath(folder));
  MakeJpeg(folder + "/a.jpg", 64, 48);
  MakeJpeg(folder + "/b.jpg", 64, 48);
  QVERIFY(f.ShellTreeView1->selectNativePath(QFile::encodeName(folder)));
  QStringList texts;
  // The text is read at the moment the value changes, as it would be too late once the run has
  // ended. Changes to 0 are left out because they do not stand for a finished picture.
  connect(f.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
    if (value > 0) texts << f.ProgressBar1->text();
  });
  QTest::mouseClick(f.SpeedButton2, Qt::LeftButton);
  QVERIFY(RunEnded(f));
  // The lambda holds a reference to the local `texts`, while its context object, the test, lives
  // on. The connection is cut so that a later change of the bar cannot write to a list that is
  // gone.
  disconnect(f.ProgressBar1, nullptr, this, nullptr);
  const QStringList expected = English()
      ? QStringList{QStringLiteral("1/2 · Press Esc to stop"), QStringLiteral("2/2 · Press Esc to stop")}
      : QStringList{QStringLiteral("1/2 · 按Esc停止"), QStringLiteral("2/2 · 按Esc停止")};
  QCOMPARE(texts, expected);
  // The home is shared, so the extra folder must not stay for later tests.
  QVERIFY(QDir(folder).removeRecursively());
  QCOMPARE(messages_.count(), 0u);
}

// A path is put back as the bytes it was: not UTF-8, or holding a text that
// looks like a template's own.
void tst_Language::engineLinesKeepTheirBytes() {
  TFormMain& f = *form_;
  f.log().clear();
  // The byte FF is not valid UTF-8 and must appear as the four characters \xFF. The "%1" must not
  // be filled in as a placeholder, and the Chinese phrases inside the paths must stay as they are,
  // since they belong to file names.
  f.log().append(kelvaro::WrittenLine("/p/\xFF%1只能缩小！.jpg", "/q/缩略图生成:x.jpg"));
  // The path ends in the very words the refusal line adds. The line thus holds them twice, and
  // only the last one, the engine's own, may be translated.
  f.log().append(kelvaro::RefusedLine("/p/只能缩小！"));
  f.log().append("缩略图生成");  // no template: as it came
  const QString expected = English()
      ? QStringLiteral("Made: /p/\\xFF%1只能缩小！.jpg-->/q/缩略图生成:x.jpg\n"
                       "Not made: /p/只能缩小！ (a thumbnail can only be smaller)\n缩略图生成")
      : QStringLiteral("缩略图生成:/p/\\xFF%1只能缩小！.jpg-->/q/缩略图生成:x.jpg\n"
                       "缩略图失败：/p/只能缩小！只能缩小！\n缩略图生成");
  QCOMPARE(f.Memo1->toPlainText(), expected);

  // A path that would break the line or reorder it is escaped after the
  // translation, as in the Chinese log.
  f.log().clear();
  // The three bytes E2 80 AE encode the right-to-left override, which would make "gpj.jpg" display
  // backwards. The hex escape ends at the "g", as that is not a hex digit.
  const std::string path = "/p/a\xE2\x80\xAEgpj.jpg\nb";  // U+202E, a newline
  f.log().append(kelvaro::TrashedLine(path));
  const QString escaped = QString::fromStdString(kelvaro::OneLineText(path));
  // The expected text comes from OneLineText() itself, so this first makes sure that it really
  // removed both characters. Otherwise the comparison below could pass with an unescaped path on
  // both sides.
  QVERIFY(!escaped.contains(QChar(0x202E)) && !escaped.contains('\n'));
  QCOMPARE(f.Memo1->toPlainText(),
           (English() ? "Moved the file that was there to the trash: " : QStringLiteral("原文件已移到回收站:")) + escaped);
}

// The program's own start: the translation chosen from the environment
// before any window is made.
int main(int argc, char** argv) {
  // Made before the translation is installed, which needs the application object, and before the
  // test object, so that it is destroyed after it and a remaining window never outlives the
  // application.
  kelvaro::Application app(argc, argv);
  installed = kelvaro::program::InstallTranslation(app);
  tst_Language test;
  // Gives Qt Test the source path that QTEST_MAIN would set; with a main() of its own the program
  // has to do it itself.
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_language.moc"
