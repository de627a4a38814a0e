/*
 * Checks the main window through its public controls: start state and layout, the radio groups,
 * the checks on the number fields, the folder picker, the splitter limit, the About window and
 * keyboard use. For each test or data row init() empties the recorders and builds a new window on
 * them, and cleanup() destroys it. Boxes, picker answers and opened addresses are therefore read
 * from the recorders, without anything to click away. Only the tests that open a real modal window
 * need a ModalCloser, set up beforehand because the call that opens the window does not return
 * until it is closed.
 */
#include <memory>
#include <stdexcept>

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/ProgramInfo.h"
#include "app/UnitFormAbout.h"
#include "app/UnitFormMain.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/ImageView.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/Splitter.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/widgets/ModalCloser.h"
#include "tests/widgets/Recorders.h"

class tst_FormMain : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void missingServiceRefused_data();
  void missingServiceRefused();
  void startState();
  void startLayout();
  void controlsAreNamed();
  void radioRules_data();
  void radioRules();
  void namingRules();
  void folderPicker_data();
  void folderPicker();
  void pickerErrorGoesToTheReport();
  void validation_data();
  void validation();
  void typing_data();
  void typing();
  void sameTextRunsNoCheck();
  void refusalOnTheRealBox();
  void minimumSize();
  void settingsAreaLimits();
  void homePage();
  void aboutIsMadePerShowing();
  void accessibleNames();
  void tabOrder();
  void closingEnds();

 private:
  // Finds a field by its object name, as the data rows give it; null when there is none.
  QLineEdit* field(const QString& name) const { return form->findChild<QLineEdit*>(name); }

  MessageRecorder messages;
  ScriptedPicker picker;
  RecordingOpener opener;
  // Declared after the recorders, so it is destroyed before them: the window holds pointers to all
  // three.
  std::unique_ptr<TFormMain> form;
};

void tst_FormMain::init() {
  // Assigning an empty recorder also drops an onShow callback from the row before, which captured
  // that row's local variables.
  messages = {};
  picker = {};
  opener = {};
  form = std::make_unique<TFormMain>(TestServices(&messages, &picker, &opener));
}

void tst_FormMain::cleanup() {
  // The window goes first, then the wait. A message box or About window left open would keep the
  // list from getting empty and fail this test rather than disturb the next.
  form.reset();
  QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_FormMain::missingServiceRefused_data() {
  QTest::addColumn<int>("missing");  // the member of FormMainServices left null
  QTest::newRow("no message boxes") << 0;
  QTest::newRow("no folder picker") << 1;
  QTest::newRow("no address opener") << 2;
  QTest::newRow("no picture layer") << 3;
  QTest::newRow("no memory budget") << 4;
}

// The window makes no service of its own: one left out is refused at once
// rather than met as a null pointer in some handler later.
void tst_FormMain::missingServiceRefused() {
  QFETCH(int, missing);
  FormMainServices services = TestServices(&messages, &picker, &opener);
  // Exactly one service is taken away per row, so the exception can only come from that one.
  switch (missing) {
    case 0: services.messages = nullptr; break;
    case 1: services.folderPicker = nullptr; break;
    case 2: services.urlOpener = nullptr; break;
    case 3: services.pictureIo = nullptr; break;
    case 4: services.memoryBudget = nullptr; break;
  }
  // The braces matter: with round brackets the statement would declare a variable named services
  // instead of constructing a window from it.
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TFormMain{services});
  // The refusal is an exception only and opens no box. In the first row the recorder is not handed
  // in, so this check bears on the other rows.
  QCOMPARE(messages.count(), 0u);
}

void tst_FormMain::startState() {
  QCOMPARE(form->size(), QSize(800, 600));
  QCOMPARE(form->windowTitle(), QStringLiteral("Kelvaro V2.2"));
  QVERIFY(!form->windowIcon().isNull());
  QVERIFY(form->rb1->isChecked());
  QVERIFY(form->rbname1->isChecked());
  // Only the field of the checked rule, editRate for rb1, can be edited; the other six wait for
  // their own rule.
  for (auto* f : {form->editHH, form->editWW, form->editH, form->editW, form->editQH, form->editQW})
    QVERIFY2(!f->isEnabled(), qPrintable(f->objectName()));
  QVERIFY(form->editRate->isEnabled());
  QVERIFY(!form->BtnSF->isEnabled());
  QVERIFY(form->Edit2->isEnabled());
  QVERIFY(form->ePath->isEnabled());
  // Asked with isHidden() because the window is not shown yet: isVisible() would be false for
  // every control, while isHidden() singles out the one that stays away when the window appears.
  QVERIFY(form->ProgressBar1->isHidden());
  // The start texts were not checked.
  QCOMPARE(messages.count(), 0u);

  const std::pair<QLineEdit*, const char*> texts[] = {
      {form->editRate, "50"}, {form->editHH, "50"}, {form->editWW, "50"}, {form->editH, "100"},
      {form->editW, "100"},   {form->editQH, "100"}, {form->editQW, "100"}, {form->Edit2, "tb"},
      {form->ePath, ""}};
  for (const auto& [edit, text] : texts) QCOMPARE(edit->text(), QString::fromUtf8(text));
  // The prefix put before a file name can be two characters at most.
  QCOMPARE(form->Edit2->maxLength(), 2);
  QVERIFY(form->ePath->isReadOnly());
  QCOMPARE(form->BtnSF->toolTip(), QStringLiteral("选择文件夹"));
  QVERIFY(form->Memo1->isReadOnly());
  QVERIFY(form->Memo1->toPlainText().isEmpty());
  QCOMPARE(form->FileListBox1->mask(), QStringLiteral("*.jpg;*.jpeg"));

  // Centred on the screen.
  const QRect screen = form->screen()->availableGeometry();
  // One pixel of slack, as the centre of an even width or height is rounded down.
  QVERIFY(qAbs(form->geometry().center().x() - screen.center().x()) <= 1);
  QVERIFY(qAbs(form->geometry().center().y() - screen.center().y()) <= 1);
}

void tst_FormMain::startLayout() {
  form->show();
  // Layouts give their final sizes only once the window is shown, so nothing is measured before
  // this.
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  QCOMPARE(form->PanelTop->height(), 24);
  QCOMPARE(form->LabTitle->text(), QStringLiteral("Kelvaro  V2.2"));
  QVERIFY(form->LabTitle->font().bold());
  QCOMPARE(form->LabTitle->font().pointSize(), 12);
  QCOMPARE(form->BTNAbout->width(), 74);
  QCOMPARE(form->BTNHomePage->width(), 86);
  QVERIFY(form->BTNAbout->autoRaise() && form->BTNHomePage->autoRaise());
  // QRect::right() is x + width - 1, so a button flush with the edge of a window 800 wide has 799
  // here. The next line adds the 1 back to show that the two buttons touch.
  QCOMPARE(form->BTNHomePage->geometry().right(), form->width() - 1);
  QCOMPARE(form->BTNAbout->geometry().right() + 1, form->BTNHomePage->x());

  QCOMPARE(form->ShellTreeView1->width(), 207);
  QCOMPARE(form->PanelPreview->width(), 185);
  QCOMPARE(form->Image1->width(), 179);
  QCOMPARE(form->SplitterBrowse->handleWidth(), 4);
  QCOMPARE(form->SplitterMain->handleWidth(), 6);
  QCOMPARE(form->PanelSettings->height(), 334);
  // What is left for the browsing area: 600 less the top bar, the splitter handle and the
  // settings, which is 236.
  QCOMPARE(form->SplitterBrowse->height(), 600 - 24 - 6 - 334);

  QCOMPARE(form->GroupRules->height(), 89);
  QCOMPARE(form->GroupNaming->height(), 72);
  QCOMPARE(form->GroupCommands->height(), 49);
  QVERIFY(form->GroupCommands->title().isEmpty());
  // The log takes the rest of the settings area, 334 - 89 - 72 - 49 = 124. A change to the height
  // of one of the other groups moves this figure too.
  QCOMPARE(form->GroupLog->height(), 334 - 89 - 72 - 49);
  QCOMPARE(form->ProgressBar1->height(), 17);

  QCOMPARE(form->editRate->width(), 41);
  QCOMPARE(form->Edit2->width(), 25);
  QCOMPARE(form->BtnSF->width(), 47);
  QCOMPARE(form->ePath->width(), 441);
  QCOMPARE(form->SpeedButton1->width(), 217);
  QCOMPARE(form->SpeedButton2->width(), 281);
  // Every control of the settings groups lies inside its group.
  for (QGroupBox* g : {form->GroupRules, form->GroupNaming, form->GroupCommands})
    for (QWidget* w : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      QVERIFY2(g->rect().contains(w->geometry()), qPrintable(w->objectName() + w->accessibleName()));

  // The log's look.
  QCOMPARE(form->Memo1->frameShape(), QFrame::NoFrame);
  // Blue on the button shadow, taken from the palette: the light palette's
  // link colour is blue, and the title has it too.
  QCOMPARE(form->Memo1->palette().color(QPalette::Base), form->palette().color(QPalette::Dark));
  QCOMPARE(form->Memo1->palette().color(QPalette::Text), QColor(Qt::blue));
  QCOMPARE(form->LabTitle->palette().color(QPalette::WindowText), QColor(Qt::blue));
  QCOMPARE(form->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(form->font().family(), QStringLiteral("Arial"));
  QCOMPARE(form->font().pointSize(), 8);
}

// The object names are relied on elsewhere in these tests: field() and the rows of radioRules,
// validation and typing look controls up by them.
void tst_FormMain::controlsAreNamed() {
  const char* names[] = {"rb1",     "rb2",     "rb3",        "rb4",          "rb5",
                         "editRate", "editHH", "editWW",     "editH",        "editW",
                         "editQH",  "editQW",  "rbname1",    "rbname2",      "Edit2",
                         "BtnSF",   "ePath",   "SpeedButton1", "SpeedButton2", "BTNAbout",
                         "BTNHomePage", "Memo1", "ProgressBar1", "ShellTreeView1",
                         "FileListBox1", "Image1", "LabFile"};
  for (const char* name : names) {
    const auto found = form->findChildren<QWidget*>(QString::fromLatin1(name));
    // Exactly one match: this catches a missing name as well as one given to two controls, where
    // findChild() would quietly return just one of them.
    QVERIFY2(found.size() == 1, name);
  }
  QCOMPARE(form->rb5->text(), QStringLiteral("指定高、宽最大值按比率"));
  QCOMPARE(form->rbname1->text(), QStringLiteral("当前目录，原文件名前加字符:"));
  QCOMPARE(form->rbname2->text(), QStringLiteral("自定义路径，保持原文件名"));
  QCOMPARE(form->SpeedButton1->text(), QStringLiteral("生成当前图片缩略图"));
  QCOMPARE(form->SpeedButton2->text(), QStringLiteral("批量生成当前目录图片缩略图"));
  QCOMPARE(form->BTNAbout->text(), QStringLiteral("关于"));
  QCOMPARE(form->BTNHomePage->text(), QStringLiteral("主页"));
  QCOMPARE(form->BtnSF->text(), QStringLiteral("..."));
  QCOMPARE(form->GroupRules->title(), QStringLiteral("缩略图生成规则"));
  QCOMPARE(form->GroupNaming->title(), QStringLiteral("缩略图命名设置"));
  QCOMPARE(form->GroupLog->title(), QStringLiteral("处理信息"));
  QCOMPARE(form->GroupPreview->title(), QStringLiteral("图片预览"));
  // The five buttons carry glyphs.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           form->BTNAbout, form->BTNHomePage, form->BtnSF, form->SpeedButton1, form->SpeedButton2})
    QVERIFY(!b->icon().isNull());
}

// Each row lists the fields its rule enables; the test expects every number field not listed to be
// disabled.
void tst_FormMain::radioRules_data() {
  QTest::addColumn<QString>("radio");
  QTest::addColumn<QStringList>("enabled");
  QTest::newRow("rb1") << "rb1" << QStringList{"editRate"};
  QTest::newRow("rb2") << "rb2" << QStringList{"editHH"};
  QTest::newRow("rb3") << "rb3" << QStringList{"editWW"};
  QTest::newRow("rb4") << "rb4" << QStringList{"editH", "editW"};
  QTest::newRow("rb5") << "rb5" << QStringList{"editQH", "editQW"};
}

void tst_FormMain::radioRules() {
  QFETCH(QString, radio);
  QFETCH(QStringList, enabled);
  form->show();
  // Start from another rule, so every row changes something.
  (radio == "rb3" ? form->rb4 : form->rb3)->click();
  QTest::mouseClick(form->findChild<QRadioButton*>(radio), Qt::LeftButton);
  QVERIFY(form->findChild<QRadioButton*>(radio)->isChecked());
  int checked = 0;
  // Adds the buttons up as 0 or 1, so a sum of 1 means the group is exclusive.
  for (auto* rb : {form->rb1, form->rb2, form->rb3, form->rb4, form->rb5}) checked += rb->isChecked();
  QCOMPARE(checked, 1);
  for (const char* name : {"editRate", "editHH", "editWW", "editH", "editW", "editQH", "editQW"})
    QVERIFY2(field(name)->isEnabled() == enabled.contains(name), name);
  // The fields keep their texts.
  QCOMPARE(form->editRate->text(), QStringLiteral("50"));
  QCOMPARE(form->editQW->text(), QStringLiteral("100"));
}

void tst_FormMain::namingRules() {
  form->show();
  // Read-only stops the user's typing, not setText(), so the path can be put in directly.
  form->ePath->setText(QStringLiteral("/tmp/thumbs"));
  QTest::mouseClick(form->rbname2, Qt::LeftButton);
  QVERIFY(form->BtnSF->isEnabled());
  QVERIFY(!form->rbname1->isChecked());
  QTest::mouseClick(form->rbname1, Qt::LeftButton);
  QVERIFY(!form->BtnSF->isEnabled());
  // Changing the naming rule only switches the browse button; the chosen path is kept for a later
  // return to rbname2, and both text fields stay enabled.
  QCOMPARE(form->ePath->text(), QStringLiteral("/tmp/thumbs"));
  QVERIFY(form->Edit2->isEnabled() && form->ePath->isEnabled());
}

void tst_FormMain::folderPicker_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<bool>("confirmed");
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("after");
  QTest::newRow("cancel keeps ePath") << "/srv/old" << false << "" << "/srv/old";
  QTest::newRow("OK fills ePath") << "" << true << "/home/me/Thumbs" << "/home/me/Thumbs";
  QTest::newRow("OK on the root") << "/srv/old" << true << "/" << "/";
  // A confirmed choice with an empty path is not a cancel: the old path is replaced by nothing.
  QTest::newRow("OK on a node without a path empties it") << "/srv/old" << true << "" << "";
}

void tst_FormMain::folderPicker() {
  QFETCH(QString, before);
  QFETCH(bool, confirmed);
  QFETCH(QString, chosen);
  QFETCH(QString, after);
  form->show();
  form->ePath->setText(before);
  // Cancel is nullopt and an empty string is an answer; the two must stay distinct, as the first
  // and last rows expect different results.
  picker.answer = confirmed ? std::optional<QString>(chosen) : std::nullopt;
  // BtnSF is disabled until this rule is chosen, and a disabled button ignores the mouse click
  // below.
  form->rbname2->click();
  QTest::mouseClick(form->BtnSF, Qt::LeftButton);
  // The picker is asked once and is given the path now in the field as its starting folder.
  QCOMPARE(picker.initials, std::vector<QString>{before});
  QCOMPARE(form->ePath->text(), after);
  QCOMPARE(messages.count(), 0u);
}

void tst_FormMain::pickerErrorGoesToTheReport() {
  form->ePath->setText(QStringLiteral("/srv/old"));
  picker.failure = "Cannot read folder";
  // Called directly, because under the starting rule the button is disabled and could not be
  // clicked.
  form->BtnSFClick();
  // The error ends as a report instead of leaving the handler, and the report adds the full stop
  // to the text.
  QCOMPARE(messages.errors, std::vector<std::string>{"Cannot read folder."});
  // A failed choice leaves the path alone, just like a cancelled one.
  QCOMPARE(form->ePath->text(), QStringLiteral("/srv/old"));
}

void tst_FormMain::validation_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");    // empty: accepted, no box
  QTest::addColumn<QString>("whileShown");  // the field's text while the box is open
  const QString notNumber = QStringLiteral("请输入数字！");
  const QString tooSmall = QStringLiteral("最小尺寸为1！");
  const QString tooLarge = QStringLiteral("最大尺寸为1000！");
  const QString onlyShrink = QStringLiteral("本程序只提供缩小图片功能！");

  struct Field {
    const char* name;
    int limit;
    QString aboveMessage;
  };
  // The percentage may go up to 100 and the pixel sizes up to 1000, and the message above the
  // limit differs to match. Each field gets the same eleven rows from the loop below.
  const Field fields[] = {{"editRate", 100, onlyShrink}, {"editHH", 1000, tooLarge},
                          {"editWW", 1000, tooLarge},    {"editH", 1000, tooLarge},
                          {"editW", 1000, tooLarge},     {"editQH", 1000, tooLarge},
                          {"editQW", 1000, tooLarge}};
  for (const Field& f : fields) {
    const QString limit = QString::number(f.limit);
    // 101 for the percentage and 1001 for the sizes: the first value that is refused.
    const QString above = QString::number(f.limit + 1);
    auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s %s", f.name, what); };
    row("at the limit") << f.name << limit << QString() << QString();
    row("1") << f.name << "1" << QString() << QString();
    row("above the limit") << f.name << above << f.aboveMessage << above;
    // A number out of range is still in the field while the box is open and is replaced
    // afterwards. Text that is no number, in the rows below, has already been replaced by "100"
    // when the box appears. The last column keeps this difference.
    row("zero") << f.name << "0" << tooSmall << "0";
    row("negative") << f.name << "-5" << tooSmall << "-5";
    row("empty") << f.name << "" << notNumber << "100";
    row("trailing blank") << f.name << "50 " << notNumber << "100";
    row("letters") << f.name << "abc" << notNumber << "100";
    // This is 2^32 + 50: a reading that wrapped round at 32 bits would get 50 and accept it.
    row("beyond 32 bits") << f.name << "4294967346" << notNumber << "100";
    // A dollar sign marks hexadecimal, so $32 is 50 and within both limits.
    row("hex $32") << f.name << "$32" << QString() << QString();
    // Blanks are accepted before the number but not after it, as the trailing blank row shows.
    row("leading blanks") << f.name << "  7" << QString() << QString();
  }
  QTest::newRow("editRate 0x64 is 100") << "editRate" << "0x64" << QString() << QString();
  // Hexadecimal 65 is 101, one above the limit; 0x64 in the row before is exactly 100.
  QTest::newRow("editRate $65 is 101") << "editRate" << "$65" << onlyShrink << "$65";
  // This is -2147483647, which still fits in 32 bits: it counts as a number and is refused for
  // being below 1, not as unreadable text.
  QTest::newRow("editH huge negative hex") << "editH" << "-$7FFFFFFF" << tooSmall << "-$7FFFFFFF";
}

// Each refused entry: one box, then "100"; an accepted one stays.
void tst_FormMain::validation() {
  QFETCH(QString, field);
  QFETCH(QString, text);
  QFETCH(QString, message);
  QFETCH(QString, whileShown);
  // Needs this-> because the fetched string of the same name hides the method.
  QLineEdit* edit = this->field(field);
  QVERIFY(edit);
  std::vector<QString> seen;
  // Runs at the moment the window asks for a box, which is the only time the text shown behind it
  // can be read.
  messages.onShow = [&] { seen.push_back(edit->text()); };
  edit->setEnabled(true);
  // No row uses its field's start text: QLineEdit sends no change signal for an equal text, and
  // the check would not run.
  edit->setText(text);
  if (message.isEmpty()) {
    QCOMPARE(messages.count(), 0u);
    // An accepted entry is left as typed: "$32" is not rewritten as 50, nor are leading blanks
    // removed.
    QCOMPARE(edit->text(), text);
  } else {
    // Putting "100" back is itself a change and is checked again; it passes for every field, so
    // there is one box and not two.
    QCOMPARE(messages.count(), 1u);
    QCOMPARE(QString::fromStdString(messages.messages.front()), message);
    QCOMPARE(seen, std::vector<QString>{whileShown});
    QCOMPARE(edit->text(), QStringLiteral("100"));
  }
}

void tst_FormMain::typing_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("keys");  // typed after selecting the whole text; "<" is Backspace
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("after");
  // The check runs after every key: "1" and "15" pass, and "150" is refused at its third digit.
  QTest::newRow("150 in editRate") << "editRate" << "150" << "本程序只提供缩小图片功能！" << "100";
  // Accepted as 1, 12 and 120; only the last zero takes it over the limit.
  QTest::newRow("1200 in editH") << "editH" << "1200" << "最大尺寸为1000！" << "100";
  QTest::newRow("0 in editQW") << "editQW" << "0" << "最小尺寸为1！" << "100";
  // The 7 is accepted, then Backspace leaves an empty field, which is not a number and is refused
  // at once.
  QTest::newRow("deleting the last digit") << "editHH" << "7<" << "请输入数字！" << "100";
  QTest::newRow("75 accepted") << "editRate" << "75" << "" << "75";
}

void tst_FormMain::typing() {
  QFETCH(QString, field);
  QFETCH(QString, keys);
  QFETCH(QString, message);
  QFETCH(QString, after);
  QLineEdit* edit = this->field(field);
  form->show();
  edit->setEnabled(true);
  edit->setFocus();
  // With everything selected the first key replaces the start text instead of adding to it.
  edit->selectAll();
  for (QChar c : keys) {
    if (c == '<')
      QTest::keyClick(edit, Qt::Key_Backspace);
    else
      QTest::keyClicks(edit, QString(c));
  }
  QCOMPARE(edit->text(), after);
  if (message.isEmpty()) {
    QCOMPARE(messages.count(), 0u);
  } else {
    QCOMPARE(messages.count(), 1u);
    QCOMPARE(QString::fromStdString(messages.messages.front()), message);
  }
}

void tst_FormMain::sameTextRunsNoCheck() {
  int runs = 0;
  // Counts textChanged, which QLineEdit sends only when the new text differs. The field already
  // holds "100", so the first setText() below gives no signal.
  connect(form->editH, &QLineEdit::textChanged, form.get(), [&] { ++runs; });
  form->editH->setText(QStringLiteral("100"));
  QCOMPARE(runs, 0);
  form->editH->setText(QStringLiteral("0"));
  QCOMPARE(runs, 2);  // the refused text, then the nested check of "100"
  QCOMPARE(messages.count(), 1u);
}

// The whole way once, with the real message box answered by Enter.
void tst_FormMain::refusalOnTheRealBox() {
  kelvaro::QtMessages realBoxes(QString::fromUtf8(kelvaro::program::kApplicationTitle));
  TFormMain real(TestServices(&realBoxes, &picker, &opener));
  real.show();
  QVERIFY(QTest::qWaitForWindowExposed(&real));
  QStringList boxes;
  QString fieldWhileShown;
  bool windowBlocked = false;
  // Has to exist before the text is set: the real box keeps setText() from returning until it is
  // closed, so this callback is the only code of the test that runs meanwhile. It notes what the
  // user would see and then presses Enter.
  ModalCloser closer([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // Some other window is not the box this test waits for, so it is passed over.
    if (!box) return;
    boxes << box->windowTitle() + "|" + box->text();
    fieldWhileShown = real.editRate->text();
    windowBlocked = QApplication::activeModalWidget() == box && box->isModal();
    QTest::keyClick(box, Qt::Key_Return);
  });
  real.editRate->setText(QStringLiteral("0"));
  QVERIFY(closer.seen());
  QVERIFY(!closer.timedOut());
  QCOMPARE(boxes, QStringList{QStringLiteral("Kelvaro V2.0|最小尺寸为1！")});
  // As in the validation rows for zero, the refused text stays until the box is closed, and only
  // then does "100" take its place.
  QCOMPARE(fieldWhileShown, QStringLiteral("0"));
  QVERIFY(windowBlocked);
  QCOMPARE(real.editRate->text(), QStringLiteral("100"));
}

void tst_FormMain::minimumSize() {
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  form->resize(500, 400);
  QCOMPARE(form->size(), QSize(800, 600));
  form->resize(700, 900);
  // Width and height are limited separately: 700 is raised to 800 while 900 is kept.
  QCOMPARE(form->size(), QSize(800, 900));
  form->resize(1000, 700);
  QCOMPARE(form->size(), QSize(1000, 700));
  QCOMPARE(form->minimumSize(), QSize(800, 600));
}

// Dragging the settings splitter: at most the client height minus 60.
void tst_FormMain::settingsAreaLimits() {
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  kelvaro::Splitter* s = form->SplitterMain;
  QSplitterHandle* h = s->handle(1);
  // Drags the handle by dy pixels, upwards when negative. There is no move event between press and
  // release, so the new position comes from the release point alone.
  auto drag = [h](int dy) {
    // Halfway down the handle, which is 6 high.
    const QPoint start(100, 3);
    QMouseEvent press(QEvent::MouseButtonPress, start, h->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h, &press);
    const QPoint end = start + QPoint(0, dy);
    QMouseEvent release(QEvent::MouseButtonRelease, end, h->mapToGlobal(end), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(h, &release);
  };
  // The client is 600 high; the top bar takes 24 and the handle 6.
  drag(-1000);
  // The two parts share 600 - 24 - 6 = 570. The settings stop at 540, which leaves 30 for the
  // browsing area however far the drag goes.
  QCOMPARE(s->sizes(), (QList<int>{30, 600 - 60}));
  // Downwards there is no such stop: the settings can be closed completely.
  drag(1000);
  QCOMPARE(s->sizes(), (QList<int>{570, 0}));
  // Dragged open again.
  drag(-200);
  // Counted from the closed position: 200 up gives the settings 200 and leaves 370 above.
  QCOMPARE(s->sizes(), (QList<int>{370, 200}));
  QCOMPARE(form->PanelSettings->height(), 200);
}

void tst_FormMain::homePage() {
  QTest::mouseClick(form->BTNHomePage, Qt::LeftButton);
  // Comparing the whole list also shows that one click opens the page only once.
  QCOMPARE(opener.urls, std::vector<QUrl>{QUrl(QStringLiteral("https://kelvaro.example.org/"))});
}

void tst_FormMain::aboutIsMadePerShowing() {
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  // A QPointer turns null when its object is destroyed, so the list can tell afterwards whether
  // each window is really gone.
  QList<QPointer<TFormAbout>> shown;
  // Two rounds, as a window kept for reuse would come to light only at the second showing.
  for (int i = 0; i < 2; ++i) {
    ModalCloser closer([&](QWidget* w) {
      auto* about = qobject_cast<TFormAbout*>(w);
      if (!about) return;
      shown << about;
      QCOMPARE(about->parentWidget(), form.get());
      QTest::mouseClick(about->Button1, Qt::LeftButton);
    });
    // Returns only after the callback has closed the About window.
    QTest::mouseClick(form->BTNAbout, Qt::LeftButton);
    QVERIFY(closer.seen());
    QVERIFY(!closer.timedOut());
  }
  QCOMPARE(shown.size(), 2);
  QVERIFY(shown[0].isNull() && shown[1].isNull());
  // Nothing stays behind as a child of the main window either, where closed windows would
  // otherwise pile up until the end.
  QVERIFY(form->findChildren<TFormAbout*>().isEmpty());
}

void tst_FormMain::accessibleNames() {
  // Fields without a caption of their own borrow one: Edit2 and ePath carry the texts of their
  // radio buttons, Memo1 and Image1 the titles of their groups. Where a rule has two fields, each
  // has its own name.
  const std::pair<QWidget*, const char*> expected[] = {
      {form->editRate, "按比例缩小"}, {form->editHH, "按高度比例"}, {form->editWW, "按宽度比例"},
      {form->editH, "高度"},          {form->editW, "宽度"},        {form->editQH, "高度最大值"},
      {form->editQW, "宽度最大值"},   {form->Edit2, "当前目录，原文件名前加字符:"},
      {form->ePath, "自定义路径，保持原文件名"}, {form->Memo1, "处理信息"},
      {form->Image1, "图片预览"}};
  for (const auto& [w, name] : expected) QCOMPARE(w->accessibleName(), QString::fromUtf8(name));
  // Every control that takes the focus has a name.
  for (QWidget* w : form->findChildren<QWidget*>())
    if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(form.get()) && !w->focusProxy() &&
        !qobject_cast<QScrollBar*>(w) && w->parentWidget() &&
        !w->parentWidget()->inherits("QAbstractScrollArea"))
      QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName() + " " + w->metaObject()->className()));
}

void tst_FormMain::tabOrder() {
  // The order in which the controls are read on screen. A control added to the window needs its
  // place here and in the focus chain.
  const QList<QWidget*> visual = {
      form->BTNAbout, form->BTNHomePage, form->ShellTreeView1, form->FileListBox1,
      form->rb1,      form->editRate,    form->rb2,            form->editHH,
      form->rb3,      form->editWW,      form->rb4,            form->editH,
      form->editW,    form->rb5,         form->editQH,         form->editQW,
      form->rbname1,  form->Edit2,       form->rbname2,        form->BtnSF,
      form->ePath,    form->SpeedButton1, form->SpeedButton2,  form->Memo1};
  QList<QWidget*> chain;
  QWidget* w = form->BTNAbout;
  // The focus chain is a ring, so the walk ends when it is back at its start. Widgets not in the
  // list, such as containers and inner parts of controls, are skipped.
  do {
    if (visual.contains(w) && !chain.contains(w)) chain << w;
    w = w->nextInFocusChain();
  } while (w != form->BTNAbout);
  QCOMPARE(chain, visual);
  for (QWidget* c : visual) QVERIFY2(c->focusPolicy() & Qt::TabFocus, qPrintable(c->objectName()));

  // Real Tab presses visit the enabled ones in that order; of each radio
  // group only the checked button is a tab stop (the arrow keys move
  // within the group).
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  // Tab passes over disabled controls. They are enabled directly, without choosing their rules, so
  // that rb1 and rbname1 remain the checked buttons.
  for (QWidget* f : std::initializer_list<QWidget*>{form->editHH, form->editWW, form->editH, form->editW, form->editQH,
                     form->editQW, form->BtnSF})
    f->setEnabled(true);
  // QApplication::focusWidget() is null as long as no window is active.
  form->activateWindow();
  form->BTNAbout->setFocus();
  QList<QWidget*> stops;
  // Of the 24 controls listed, the 5 unchecked radio buttons drop out, which leaves 19 stops and
  // 18 presses of Tab.
  for (QWidget* c : visual)
    if (auto* rb = qobject_cast<QRadioButton*>(c); !rb || rb->isChecked()) stops << c;
  QList<QWidget*> visited{QApplication::focusWidget()};
  for (int i = 1; i < stops.size(); ++i) {
    // Each key goes to whichever control has the focus by then, so a control that swallowed Tab
    // would show up as a repeated entry.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget();
  }
  QCOMPARE(visited, stops);
  // One more Tab leaves the log, the last stop, and wraps round to the first; the log must not
  // take the key as text.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form->BTNAbout);

  // Down arrow moves within the size-rule group, which enables its field.
  form->rb1->setFocus();
  // The arrow key has to have the same effect as a click: the rule changes, and the enabled field
  // with it.
  QTest::keyClick(form->rb1, Qt::Key_Down);
  QVERIFY(form->rb2->isChecked());
  QVERIFY(form->editHH->isEnabled() && !form->editRate->isEnabled());
}

void tst_FormMain::closingEnds() {
  // Together with an accepted close this is what ends the program: Qt quits when its last window
  // has closed.
  QVERIFY(QApplication::quitOnLastWindowClosed());
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  // close() returns true only when the window accepts it. No run is on here, so nothing puts the
  // close off.
  QVERIFY(form->close());
  QVERIFY(!form->isVisible());
}

// The window needs a QApplication, which this main() creates before the first test runs.
QTEST_MAIN(tst_FormMain)
#include "tst_FormMain.moc"
