#include "app/UnitFormMain.h"

#include <algorithm>
#include <iterator>

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ProgramIcon.h"
#include "app/ProgramInfo.h"
#include "app/UnitFormAbout.h"
#include "engine/FieldLimits.h"
#include "engine/MemoryBudget.h"
#include "engine/ReadableText.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/imaging/MachineMemory.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/FolderPicker.h"
#include "platform/shell/ImageView.h"
#include "platform/shell/ShellTreeView.h"
#include "platform/widgets/Contrast.h"
#include "platform/widgets/FlatLineEdit.h"
#include "platform/widgets/Glyphs.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/Splitter.h"
#include "platform/widgets/UrlOpener.h"

namespace {

constexpr int kTopBarHeight = 24;
constexpr int kSettingsHeight = 334;
constexpr int kTreeWidth = 207;
constexpr int kPreviewWidth = 185;

template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLabel* PlacedLabel(const QString& text, QWidget* parent, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->adjustSize();
  label->move(x, y);
  return label;
}

template <class T>
T* Placed(T* widget, int x, int y) {
  widget->adjustSize();
  widget->move(x, y);
  return widget;
}

// 19 pixels, or one line of a larger font with the field's margins. Lines
// are measured with the window's own font: the taller Chinese font standing
// in for it fits the designed sizes already.
int FieldHeight(const QLineEdit* field) { return std::max(19, field->fontMetrics().height() + 4); }

QLineEdit* NumberField(const char* name, const char* text, QWidget* parent, int x, int y) {
  auto* field = Named(new kelvaro::FlatLineEdit(QString::fromLatin1(text), parent), name);
  field->setGeometry(x, y, 41, FieldHeight(field));
  return field;
}

int RightOf(const QWidget* w, int gap = 4) { return w->geometry().right() + 1 + gap; }

}  // namespace

// The window's boxes: held back while a batch runs, shown after it in order.
class TFormMain::HeldMessages : public kelvaro::UserMessages {
 public:
  explicit HeldMessages(TFormMain& form) : form_(form) {}
  void show(const std::string& text) override {
    form_.whenFree([&sink = *form_.sink_, text] { sink.show(text); });
  }
  void showError(const std::string& text) override {
    form_.whenFree([&sink = *form_.sink_, text] { sink.showError(text); });
  }

 private:
  TFormMain& form_;
};

TFormMain::TFormMain(FormMainServices services, QWidget* parent)
    : QMainWindow(parent),
      sink_(services.messages),
      folderPicker_(services.folderPicker),
      urlOpener_(services.urlOpener),
      pictureIo_(services.pictureIo),
      memoryBudget_(services.memoryBudget) {
  if (!pictureIo_) {
    ownPictureIo_ = std::make_unique<kelvaro::JpegPictureIo>();
    pictureIo_ = ownPictureIo_.get();
  }
  if (!memoryBudget_) {
    ownMemoryBudget_ = std::make_unique<kelvaro::MemoryBudget>(kelvaro::DefaultMemoryBudget());
    memoryBudget_ = ownMemoryBudget_.get();
  }
  if (!sink_) {
    ownMessages_ = std::make_unique<kelvaro::QtMessages>(
        QString::fromUtf8(kelvaro::program::kApplicationTitle));
    sink_ = ownMessages_.get();
  }
  heldMessages_ = std::make_unique<HeldMessages>(*this);
  messages_ = heldMessages_.get();
  if (!folderPicker_) {
    ownFolderPicker_ = std::make_unique<kelvaro::ShellFolderPicker>();
    folderPicker_ = ownFolderPicker_.get();
  }
  if (!urlOpener_) {
    ownUrlOpener_ = std::make_unique<kelvaro::DesktopUrlOpener>();
    urlOpener_ = ownUrlOpener_.get();
  }

  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QString::fromUtf8(kelvaro::program::kWindowCaption));
  setWindowIcon(kelvaro::ProgramIcon());
  setFont(QFont(QStringLiteral("Arial"), 8));
  setMinimumSize(800, 600);
  resize(812, 634);  // the designed size; FormCreate replaces it

  auto* client = Named(new QWidget(this), "ClientArea");
  setCentralWidget(client);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildTopBar();
  SplitterMain = Named(new kelvaro::Splitter(Qt::Vertical, client), "SplitterMain");
  SplitterMain->setHandleWidth(6);

  buildBrowsingArea();
  buildSettingsArea();
  // The handle above the settings in the scroll-bar grey of the theme.
  SplitterMain->handle(1)->setBackgroundRole(QPalette::Midlight);
  SplitterMain->handle(1)->setAutoFillBackground(true);
  layout->addWidget(PanelTop);
  layout->addWidget(SplitterMain, 1);

  setThemeColours();
  log_ = kelvaro::PlainTextLog(Memo1);
  progress_ = kelvaro::ProgressBarProgress(ProgressBar1);

  setAccessibility();
  setTabChain();
  connectHandlers();

  // Whatever is dropped on the window reaches the window itself: no field
  // takes a dropped path in as text.
  setAcceptDrops(true);
  for (QWidget* child : findChildren<QWidget*>()) child->setAcceptDrops(false);

  // The trees' own messages and requests go through the window's seams too.
  connect(ShellTreeView1, &kelvaro::ShellTreeView::renameFailed, this,
          &TFormMain::reportRenameFailure);
  folderPicker_->setRenameFailureHandler(
      [this](const QString& name, const QString& newName, int error) {
        reportRenameFailure(name, newName, error);
      });
  ShellTreeView1->setOpenUrlHandler([this](const QUrl& url) { return urlOpener_->open(url); });

  // As when the form is built: the tree selects the Desktop, which reads the
  // list, before FormCreate runs.
  ShellTreeView1->selectDesktop();
  FormCreate();

  // The regions at their start sizes within the 800 x 600 window.
  QMainWindow::layout()->activate();
  layout->activate();
  SplitterMain->setSizes({SplitterMain->height() - SplitterMain->handleWidth() - kSettingsHeight,
                          kSettingsHeight});
  const int listWidth =
      SplitterBrowse->width() - kTreeWidth - kPreviewWidth - 2 * SplitterBrowse->handleWidth();
  SplitterBrowse->setSizes({kTreeWidth, listWidth, kPreviewWidth});
  centreOnScreen();
}

TFormMain::~TFormMain() = default;

void TFormMain::buildTopBar() {
  PanelTop = Named(new QWidget(centralWidget()), "PanelTop");
  auto* bar = new QHBoxLayout(PanelTop);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);

  LabTitle = Named(new QLabel(QStringLiteral("Kelvaro  V2.2"), PanelTop), "LabTitle");
  QFont titleFont(QStringLiteral("Arial"), 12);
  titleFont.setBold(true);
  LabTitle->setFont(titleFont);
  LabTitle->setAlignment(Qt::AlignCenter);
  // 24 pixels, or the title's line in a larger font.
  const int barHeight = std::max(kTopBarHeight, LabTitle->fontMetrics().height());
  PanelTop->setFixedHeight(barHeight);

  auto topButton = [this, barHeight](const char* name, const QString& text, kelvaro::Glyph glyph, int width) {
    auto* button = Named(new QToolButton(PanelTop), name);
    button->setText(text);
    button->setIcon(kelvaro::GlyphIcon(glyph));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);  // flat, raised while the mouse is over it
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFixedSize(width, barHeight);
    return button;
  };
  BTNAbout = topButton("BTNAbout", QStringLiteral("关于"), kelvaro::Glyph::About, 74);
  BTNHomePage = topButton("BTNHomePage", QStringLiteral("主页"), kelvaro::Glyph::HomePage, 86);

  bar->addWidget(LabTitle, 1);
  bar->addWidget(BTNAbout);
  bar->addWidget(BTNHomePage);
}

void TFormMain::buildBrowsingArea() {
  SplitterBrowse = Named(new kelvaro::Splitter(Qt::Horizontal, SplitterMain), "SplitterBrowse");
  SplitterBrowse->setHandleWidth(4);

  ShellTreeView1 = Named(new kelvaro::ShellTreeView(SplitterBrowse), "ShellTreeView1");
  FileListBox1 = Named(new kelvaro::FileListBox(SplitterBrowse), "FileListBox1");
  FileListBox1->setMask(QStringLiteral("*.jpg;*.jpeg"));

  PanelPreview = Named(new QWidget(SplitterBrowse), "PanelPreview");
  auto* panelLayout = new QVBoxLayout(PanelPreview);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  GroupPreview = Named(new QGroupBox(QStringLiteral("图片预览"), PanelPreview), "GroupPreview");
  panelLayout->addWidget(GroupPreview);
  auto* groupLayout = new QVBoxLayout(GroupPreview);
  groupLayout->setContentsMargins(0, 0, 0, 2);
  groupLayout->setSpacing(0);
  Image1 = Named(new kelvaro::ImageView(GroupPreview), "Image1");
  LabFile = Named(new QLabel(GroupPreview), "LabFile");
  // One line of its font: 14 pixels at the designed font.
  LabFile->setFixedHeight(std::max(14, LabFile->fontMetrics().height()));
  groupLayout->addWidget(Image1, 1);
  groupLayout->addWidget(LabFile);

  SplitterBrowse->addPane(ShellTreeView1);
  SplitterBrowse->addPane(FileListBox1, true);
  SplitterBrowse->addPane(PanelPreview);
  SplitterMain->addPane(SplitterBrowse, true);
}

void TFormMain::buildSettingsArea() {
  PanelSettings = Named(new QWidget(SplitterMain), "PanelSettings");
  auto* layout = new QVBoxLayout(PanelSettings);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildRulesGroup();
  buildNamingGroup();
  buildCommandsGroup();
  buildLogGroup();
  layout->addWidget(GroupRules);
  layout->addWidget(GroupNaming);
  layout->addWidget(GroupCommands);
  layout->addWidget(GroupLog, 1);
  SplitterMain->addPane(PanelSettings);
}

void TFormMain::buildRulesGroup() {
  GroupRules = Named(new QGroupBox(QStringLiteral("缩略图生成规则")), "GroupRules");
  GroupRules->setFixedHeight(89);
  QWidget* g = GroupRules;
  const int row[] = {18, 41, 64};
  auto radio = [g](const char* name, const QString& text, int x, int y) {
    return Placed(Named(new QRadioButton(text, g), name), x, y);
  };

  // Column 1: rate, height ratio, width ratio.
  rb1 = radio("rb1", QStringLiteral("按比例缩小"), 10, row[0]);
  rb1->setChecked(true);
  rb2 = radio("rb2", QStringLiteral("按高度比例"), 10, row[1]);
  rb3 = radio("rb3", QStringLiteral("按宽度比例"), 10, row[2]);
  const int field1 = std::max({RightOf(rb1), RightOf(rb2), RightOf(rb3)});
  editRate = NumberField("editRate", "50", g, field1, row[0] - 1);
  QLabel* unitRate = PlacedLabel(QStringLiteral("%"), g, RightOf(editRate), row[0] + 2);
  editHH = NumberField("editHH", "50", g, field1, row[1] - 1);
  QLabel* unitHH = PlacedLabel(QStringLiteral("像素"), g, RightOf(editHH), row[1] + 2);
  editWW = NumberField("editWW", "50", g, field1, row[2] - 1);
  QLabel* unitWW = PlacedLabel(QStringLiteral("像素"), g, RightOf(editWW), row[2] + 2);

  // Column 2: custom height and width.
  const int col2 = field1 + 41 + 70;
  rb4 = radio("rb4", QStringLiteral("自定义"), col2, row[0]);
  QLabel* labH = PlacedLabel(QStringLiteral("高度"), g, col2 + 17, row[1] + 2);
  QLabel* labW = PlacedLabel(QStringLiteral("宽度"), g, col2 + 17, row[2] + 2);
  const int field2 = std::max(RightOf(labH), RightOf(labW));
  editH = NumberField("editH", "100", g, field2, row[1] - 1);
  QLabel* unitH = PlacedLabel(QStringLiteral("像素"), g, RightOf(editH), row[1] + 2);
  editW = NumberField("editW", "100", g, field2, row[2] - 1);
  QLabel* unitW = PlacedLabel(QStringLiteral("像素"), g, RightOf(editW), row[2] + 2);

  // Column 3: the largest height and width, keeping the aspect ratio.
  const int col3 = field2 + 41 + 70;
  rb5 = radio("rb5", QStringLiteral("指定高、宽最大值按比率"), col3, row[0]);
  QLabel* labQH = PlacedLabel(QStringLiteral("高度最大值"), g, col3 + 17, row[1] + 2);
  QLabel* labQW = PlacedLabel(QStringLiteral("宽度最大值"), g, col3 + 17, row[2] + 2);
  const int field3 = std::max(RightOf(labQH), RightOf(labQW));
  editQH = NumberField("editQH", "100", g, field3, row[1] - 1);
  QLabel* unitQH = PlacedLabel(QStringLiteral("像素"), g, RightOf(editQH), row[1] + 2);
  editQW = NumberField("editQW", "100", g, field3, row[2] - 1);
  QLabel* unitQW = PlacedLabel(QStringLiteral("像素"), g, RightOf(editQW), row[2] + 2);

  for (QLabel* label : {labH, labW, labQH, labQW}) label->setObjectName(QString());
  labH->setBuddy(editH);
  labW->setBuddy(editW);
  labQH->setBuddy(editQH);
  labQW->setBuddy(editQW);

  // Assistive technology reads the group in the order of its children: make
  // that the order on the screen, column by column, each row left to right.
  for (QWidget* w : std::initializer_list<QWidget*>{
           rb1, editRate, unitRate, rb2, editHH, unitHH, rb3, editWW, unitWW,
           rb4, labH, editH, unitH, labW, editW, unitW,
           rb5, labQH, editQH, unitQH, labQW, editQW, unitQW})
    w->raise();
}

void TFormMain::buildNamingGroup() {
  GroupNaming = Named(new QGroupBox(QStringLiteral("缩略图命名设置")), "GroupNaming");
  GroupNaming->setFixedHeight(72);
  QWidget* g = GroupNaming;
  rbname1 = Placed(Named(new QRadioButton(QStringLiteral("当前目录，原文件名前加字符:"), g), "rbname1"),
                   10, 19);
  rbname1->setChecked(true);
  Edit2 = Named(new kelvaro::FlatLineEdit(QStringLiteral("tb"), g), "Edit2");
  Edit2->setMaxLength(2);
  Edit2->setGeometry(RightOf(rbname1), 18, 25, FieldHeight(Edit2));

  rbname2 = Placed(Named(new QRadioButton(QStringLiteral("自定义路径，保持原文件名"), g), "rbname2"),
                   10, 44);
  BtnSF = Named(new QPushButton(QStringLiteral("..."), g), "BtnSF");
  BtnSF->setToolTip(QStringLiteral("选择文件夹"));
  BtnSF->setIcon(kelvaro::GlyphIcon(kelvaro::Glyph::Folder));
  BtnSF->setGeometry(RightOf(rbname2), 42, 47, 22);
  BtnSF->setEnabled(false);
  ePath = Named(new kelvaro::FlatLineEdit(QString(), g), "ePath");
  ePath->setReadOnly(true);
  ePath->setGeometry(RightOf(BtnSF), 43, 441, FieldHeight(ePath));
}

void TFormMain::buildCommandsGroup() {
  GroupCommands = Named(new QGroupBox(), "GroupCommands");
  GroupCommands->setFixedHeight(49);
  SpeedButton1 = Named(new QPushButton(QStringLiteral("生成当前图片缩略图"), GroupCommands),
                       "SpeedButton1");
  SpeedButton1->setIcon(kelvaro::GlyphIcon(kelvaro::Glyph::Picture));
  SpeedButton1->setGeometry(10, 11, 217, 27);
  SpeedButton2 = Named(new QPushButton(QStringLiteral("批量生成当前目录图片缩略图"), GroupCommands),
                       "SpeedButton2");
  SpeedButton2->setIcon(kelvaro::GlyphIcon(kelvaro::Glyph::Pictures));
  SpeedButton2->setGeometry(RightOf(SpeedButton1, 12), 11, 281, 27);
}

void TFormMain::buildLogGroup() {
  GroupLog = Named(new QGroupBox(QStringLiteral("处理信息")), "GroupLog");
  auto* layout = new QVBoxLayout(GroupLog);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);
  ProgressBar1 = Named(new QProgressBar(GroupLog), "ProgressBar1");
  ProgressBar1->setFixedHeight(17);
  ProgressBar1->setTextVisible(false);
  Memo1 = Named(new QPlainTextEdit(GroupLog), "Memo1");
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setReadOnly(true);
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setFocusPolicy(Qt::StrongFocus);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont memoFont(QStringLiteral("MS Sans Serif"), 8);
  memoFont.setStyleHint(QFont::SansSerif);
  Memo1->setFont(memoFont);
  layout->addWidget(ProgressBar1);
  layout->addWidget(Memo1, 1);
}

void TFormMain::setAccessibility() {
  struct Entry {
    QWidget* widget;
    const char* name;
  };
  const Entry entries[] = {
      {BTNAbout, "关于"},           {BTNHomePage, "主页"},
      {ShellTreeView1, "文件夹"},   {FileListBox1, "JPG文件"},
      {Image1, "图片预览"},
      {rb1, "按比例缩小"},          {editRate, "按比例缩小"},
      {rb2, "按高度比例"},          {editHH, "按高度比例"},
      {rb3, "按宽度比例"},          {editWW, "按宽度比例"},
      {rb4, "自定义"},              {editH, "高度"},
      {editW, "宽度"},              {rb5, "指定高、宽最大值按比率"},
      {editQH, "高度最大值"},       {editQW, "宽度最大值"},
      {rbname1, "当前目录，原文件名前加字符:"},
      {Edit2, "当前目录，原文件名前加字符:"},
      {rbname2, "自定义路径，保持原文件名"},
      {BtnSF, "选择文件夹"},        {ePath, "自定义路径，保持原文件名"},
      {SpeedButton1, "生成当前图片缩略图"},
      {SpeedButton2, "批量生成当前目录图片缩略图"},
      {ProgressBar1, "进度"},       {Memo1, "处理信息"},
  };
  for (const Entry& e : entries) e.widget->setAccessibleName(QString::fromUtf8(e.name));

  // The size label's name is the size it shows (a label without a name of
  // its own is named by its text); what it is, is its description.
  LabFile->setAccessibleDescription(QStringLiteral("图片尺寸"));
  // The unit after each number field.
  editRate->setAccessibleDescription(QStringLiteral("%"));
  for (QLineEdit* field : {editHH, editWW, editH, editW, editQH, editQW})
    field->setAccessibleDescription(QStringLiteral("像素"));
  SplitterBrowse->handle(1)->setAccessibleName(QStringLiteral("分隔条：文件夹与JPG文件"));
  SplitterBrowse->handle(2)->setAccessibleName(QStringLiteral("分隔条：JPG文件与图片预览"));
  SplitterMain->handle(1)->setAccessibleName(QStringLiteral("分隔条：浏览区与设置区"));
  // Assistive technology reads a splitter's panes in the order of its
  // children, which making the handles shuffles: put them back in the order
  // on the screen.
  for (kelvaro::Splitter* s : {SplitterMain, SplitterBrowse})
    for (int i = 0; i < s->count(); ++i) {
      s->handle(i)->raise();
      s->widget(i)->raise();
    }
}

void TFormMain::setTabChain() {
  QWidget* const chain[] = {BTNAbout, BTNHomePage, ShellTreeView1, FileListBox1,
                            rb1,      editRate,    rb2,            editHH,
                            rb3,      editWW,      rb4,            editH,
                            editW,    rb5,         editQH,         editQW,
                            rbname1,  Edit2,       rbname2,        BtnSF,
                            ePath,    SpeedButton1, SpeedButton2,  Memo1};
  for (std::size_t i = 1; i < std::size(chain); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TFormMain::connectHandlers() {
  // Whatever starts a handler while a batch runs, it runs after the run.
  auto free = [this](void (TFormMain::*handler)()) {
    return [this, handler] { whenFree([this, handler] { (this->*handler)(); }); };
  };
  auto onChecked = [this, free](QRadioButton* button, void (TFormMain::*handler)()) {
    connect(button, &QRadioButton::toggled, this, [handler, free](bool checked) {
      if (checked) free(handler)();
    });
  };
  onChecked(rb1, &TFormMain::rb1Click);
  onChecked(rb2, &TFormMain::rb2Click);
  onChecked(rb3, &TFormMain::rb3Click);
  onChecked(rb4, &TFormMain::rb4Click);
  onChecked(rb5, &TFormMain::rb5Click);
  connect(rbname1, &QRadioButton::toggled, this, free(&TFormMain::rbname1Click));
  connect(rbname2, &QRadioButton::toggled, this, free(&TFormMain::rbname2Click));

  connect(BtnSF, &QPushButton::clicked, this, free(&TFormMain::BtnSFClick));
  connect(BTNHomePage, &QToolButton::clicked, this, free(&TFormMain::BTNHomePageClick));
  connect(BTNAbout, &QToolButton::clicked, this, free(&TFormMain::BTNAboutClick));
  connect(SpeedButton1, &QPushButton::clicked, this, free(&TFormMain::SpeedButton1Click));
  connect(SpeedButton2, &QPushButton::clicked, this, free(&TFormMain::SpeedButton2Click));

  // Connected after the start texts were set, so those are never checked.
  connect(editRate, &QLineEdit::textChanged, this, free(&TFormMain::editRateChange));
  connect(editHH, &QLineEdit::textChanged, this, free(&TFormMain::editHHChange));
  connect(editWW, &QLineEdit::textChanged, this, free(&TFormMain::editWWChange));
  connect(editH, &QLineEdit::textChanged, this, free(&TFormMain::editHChange));
  connect(editW, &QLineEdit::textChanged, this, free(&TFormMain::editWChange));
  connect(editQH, &QLineEdit::textChanged, this, free(&TFormMain::editQHChange));
  connect(editQW, &QLineEdit::textChanged, this, free(&TFormMain::editQWChange));

  connect(ShellTreeView1, &kelvaro::ShellTreeView::changed, this,
          free(&TFormMain::ShellTreeView1Change));
  connect(FileListBox1, &kelvaro::FileListBox::changed, this,
          free(&TFormMain::FileListBox1Change));
}

void TFormMain::centreOnScreen() {
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

QString TFormMain::ShownText(const QByteArray& bytes) {
  return QString::fromStdString(
      kelvaro::ReadableText(std::string_view(bytes.constData(), bytes.size())));
}

QByteArray TFormMain::customFolder() const {
  // Text put into the field some other way than by the picker is taken as typed.
  const QString text = ePath->text();
  return text == ShownText(customFolder_) ? customFolder_ : text.toUtf8();
}

void TFormMain::reportError(std::exception_ptr error) {
  kelvaro::ReportException(*messages_, error);
}

void TFormMain::FormCreate() {
  resize(width(), 600);
  resize(800, height());
  try {
    ReadTreeFolder();
  } catch (...) {
    reportError(std::current_exception());
    return;
  }
  enableSizeFields({editRate});
  ProgressBar1->hide();
}

void TFormMain::FormResize() {
  if (width() < 800) resize(800, height());
  if (height() < 600) resize(width(), 600);
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TFormMain::setThemeColours() {
  // The title and the log are blue (the palette's link colour, blue in a
  // light palette), the log on the button shadow. In a dark theme a colour
  // that would not read there gives way to the theme's text colour.
  const QPalette& theme = palette();
  const bool dark = theme.color(QPalette::Window).lightness() < theme.color(QPalette::WindowText).lightness();
  QPalette title = LabTitle->palette();
  QPalette log = Memo1->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QColor link = theme.color(group, QPalette::Link);
    title.setColor(group, QPalette::WindowText,
                   kelvaro::FirstReadable({link, theme.color(group, QPalette::WindowText)},
                                          theme.color(group, QPalette::Window)));
    const QColor shadow = theme.color(group, QPalette::Dark);
    log.setColor(group, QPalette::Base, shadow);
    log.setColor(group, QPalette::Text,
                 dark ? kelvaro::FirstReadable({link, theme.color(group, QPalette::Text)}, shadow) : link);
  }
  LabTitle->setPalette(title);
  Memo1->setPalette(log);
}

void TFormMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && Memo1) setThemeColours();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // During a batch run the close waits for the run's end, like any other input.
  if (busy()) {
    closeAfterBatch_ = true;
    event->ignore();
    return;
  }
  // The main window's closing ends the program.
  event->accept();
}

void TFormMain::enableSizeFields(std::initializer_list<QLineEdit*> enabled) {
  for (QLineEdit* field : {editRate, editHH, editWW, editH, editW, editQH, editQW})
    field->setEnabled(std::find(enabled.begin(), enabled.end(), field) != enabled.end());
}

void TFormMain::rb1Click() { enableSizeFields({editRate}); }
void TFormMain::rb2Click() { enableSizeFields({editHH}); }
void TFormMain::rb3Click() { enableSizeFields({editWW}); }
void TFormMain::rb4Click() { enableSizeFields({editH, editW}); }
void TFormMain::rb5Click() { enableSizeFields({editQH, editQW}); }

void TFormMain::rbname1Click() {
  if (rbname1->isChecked()) BtnSF->setEnabled(false);
}

void TFormMain::rbname2Click() { BtnSF->setEnabled(rbname2->isChecked()); }

void TFormMain::BtnSFClick() {
  try {
    if (const auto chosen = folderPicker_->chooseNative(this, customFolder())) {
      // The field shows the folder; the bytes behind it are what paths are built from.
      customFolder_ = *chosen;
      ePath->setText(ShownText(*chosen));
    }
  } catch (...) {
    reportError(std::current_exception());
  }
}

void TFormMain::BTNHomePageClick() {
  try {
    urlOpener_->open(QUrl(QString::fromUtf8(kelvaro::program::kHomePage)));
  } catch (...) {
    reportError(std::current_exception());
  }
}

void TFormMain::BTNAboutClick() {
  try {
    // Made for this showing only; gone when the handler returns.
    TFormAbout about(*urlOpener_, this);
    about.exec();
  } catch (...) {
    reportError(std::current_exception());
  }
}

void TFormMain::checkSizeField(QLineEdit* field, kelvaro::FieldKind kind) {
  static const QString kReset = QStringLiteral("100");
  const kelvaro::FieldReading reading = kelvaro::ReadField(field->text().toStdString(), kind);
  if (reading.accepted()) return;
  // A text that is no number is already replaced when its box shows; a number
  // out of range is still in the field beside the box.
  if (!reading.isNumber) {
    field->setText(kReset);
    messages_->show(reading.refusal);
    return;
  }
  messages_->show(reading.refusal);
  field->setText(kReset);
}

void TFormMain::editRateChange() { checkSizeField(editRate, kelvaro::FieldKind::Rate); }
void TFormMain::editHHChange() { checkSizeField(editHH, kelvaro::FieldKind::Pixels); }
void TFormMain::editWWChange() { checkSizeField(editWW, kelvaro::FieldKind::Pixels); }
void TFormMain::editHChange() { checkSizeField(editH, kelvaro::FieldKind::Pixels); }
void TFormMain::editWChange() { checkSizeField(editW, kelvaro::FieldKind::Pixels); }
void TFormMain::editQHChange() { checkSizeField(editQH, kelvaro::FieldKind::Pixels); }
void TFormMain::editQWChange() { checkSizeField(editQW, kelvaro::FieldKind::Pixels); }
