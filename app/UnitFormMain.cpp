// The main window's construction and wiring, its size, closing and colours,
// the top bar's buttons and the general error report.
#include "app/UnitFormMain.h"

#include <algorithm>
#include <stdexcept>

#include <QCloseEvent>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

#include "app/ProgramIcon.h"
#include "app/ProgramInfo.h"
#include "app/UnitFormAbout.h"
#include "app/UnitFormSettings.h"
#include "platform/shell/FolderPicker.h"
#include "platform/shell/PreviewDraw.h"
#include "platform/widgets/Contrast.h"
#include "platform/widgets/Glyphs.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/UrlOpener.h"
#include "platform/widgets/WindowLog.h"

namespace {

constexpr int kTopBarHeight = 24;
constexpr int kSettingsHeight = 334;
constexpr int kTreeWidth = 207;
constexpr int kPreviewWidth = 185;

// 19 pixels, or one line of a larger font with the field's margins. Lines
// are measured with the window's own font: the taller Chinese font standing
// in for it fits the designed sizes already.
int FieldHeight(const QLineEdit* field) { return std::max(19, field->fontMetrics().height() + 4); }

}  // namespace

TFormMain::TFormMain(FormMainServices services, QWidget* parent)
    : QMainWindow(parent),
      folderPicker_(services.folderPicker),
      urlOpener_(services.urlOpener),
      pictureIo_(services.pictureIo),
      memoryBudget_(services.memoryBudget),
      processors_(std::max(services.processors, 1u)) {
  if (!services.messages || !folderPicker_ || !urlOpener_ || !pictureIo_ || !memoryBudget_)
    throw std::invalid_argument("TFormMain needs every one of its services");
  boxes_ = std::make_unique<kelvaro::TranslatedMessages>(*services.messages);
  run_ = std::make_unique<kelvaro::WindowRun>(*this, *boxes_, log_, progress_);

  setupUi(this);
  style_ = TFormSettings::kept();
  setWindowTitle(QString::fromUtf8(kelvaro::program::kWindowCaption));
  setWindowIcon(kelvaro::ProgramIcon());
  finishForm();
  setThemeColours();
  log_ = kelvaro::PlainTextLog(Memo1);
  progress_ = kelvaro::ProgressBarProgress(ProgressBar1);
  run_->letThrough(Memo1);
  run_->countOn(ProgressBar1);
  previewDraw_ = std::make_unique<kelvaro::PreviewDraw>();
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

  // The regions at their start sizes within the 800 x 600 window; a larger
  // font than the design's (the desktop's font settings) makes the settings
  // area as high as its groups need.
  QMainWindow::layout()->activate();
  centralWidget()->layout()->activate();
  const int settingsHeight = std::max(kSettingsHeight, PanelSettings->minimumSizeHint().height());
  SplitterMain->setSizes({SplitterMain->height() - SplitterMain->handleWidth() - settingsHeight,
                          settingsHeight});
  const int listWidth =
      SplitterBrowse->width() - kTreeWidth - kPreviewWidth - 2 * SplitterBrowse->handleWidth();
  SplitterBrowse->setSizes({kTreeWidth, listWidth, kPreviewWidth});
  centreOnScreen();
}

TFormMain::~TFormMain() = default;

void TFormMain::finishForm() {
  // 24 pixels, or the title's line in a larger font.
  const int barHeight = std::max(kTopBarHeight, LabTitle->fontMetrics().height());
  PanelTop->setFixedHeight(barHeight);
  BTNSettings->setFixedHeight(barHeight);
  BTNAbout->setFixedHeight(barHeight);
  BTNHomePage->setFixedHeight(barHeight);
  for (const NumberField& n : numberFields()) n.field->setFixedHeight(FieldHeight(n.field));
  for (QLineEdit* field : {Edit2, ePath}) field->setFixedHeight(FieldHeight(field));
  // The designed heights of the settings groups, or what a larger font needs.
  for (QGroupBox* group : {GroupRules, GroupNaming, GroupCommands})
    group->setMinimumHeight(std::max(group->minimumHeight(), group->sizeHint().height()));
  // One line of its font: 14 pixels at the designed font.
  LabFile->setFixedHeight(std::max(14, LabFile->fontMetrics().height()));
  // The log's font stands in for a Windows one: any sans serif font.
  QFont memoFont = Memo1->font();
  memoFont.setStyleHint(QFont::SansSerif);
  Memo1->setFont(memoFont);

  BTNSettings->setIcon(kelvaro::GlyphIcon(kelvaro::Glyph::Settings));
  BTNAbout->setIcon(kelvaro::GlyphIcon(kelvaro::Glyph::About));
  BTNHomePage->setIcon(kelvaro::GlyphIcon(kelvaro::Glyph::HomePage));
  BtnSF->setIcon(kelvaro::GlyphIcon(kelvaro::Glyph::Folder));
  SpeedButton1->setIcon(kelvaro::GlyphIcon(kelvaro::Glyph::Picture));
  SpeedButton2->setIcon(kelvaro::GlyphIcon(kelvaro::Glyph::Pictures));

  // The file list and the browsing area take up window resizes.
  SplitterBrowse->setFillPane(1);
  SplitterMain->setFillPane(0);
  // The handle above the settings in the scroll-bar grey of the theme.
  SplitterMain->handle(1)->setBackgroundRole(QPalette::Midlight);
  SplitterMain->handle(1)->setAutoFillBackground(true);
  SplitterBrowse->handle(1)->setAccessibleName(tr("分隔条：文件夹与JPG文件"));
  SplitterBrowse->handle(2)->setAccessibleName(tr("分隔条：JPG文件与图片预览"));
  SplitterMain->handle(1)->setAccessibleName(tr("分隔条：浏览区与设置区"));
  // Assistive technology reads a splitter's panes in the order of its
  // children, which making the handles shuffles: put them back in the order
  // on the screen.
  for (kelvaro::Splitter* s : {SplitterMain, SplitterBrowse})
    for (int i = 0; i < s->count(); ++i) {
      s->handle(i)->raise();
      s->widget(i)->raise();
    }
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
  for (const SizeRuleControls& r : sizeRules()) onChecked(r.button, r.click);
  connect(rbname1, &QRadioButton::toggled, this, free(&TFormMain::rbname1Click));
  connect(rbname2, &QRadioButton::toggled, this, free(&TFormMain::rbname2Click));

  connect(BtnSF, &QPushButton::clicked, this, free(&TFormMain::BtnSFClick));
  connect(BTNHomePage, &QToolButton::clicked, this, free(&TFormMain::BTNHomePageClick));
  connect(BTNAbout, &QToolButton::clicked, this, free(&TFormMain::BTNAboutClick));
  connect(BTNSettings, &QToolButton::clicked, this, free(&TFormMain::BTNSettingsClick));
  // The settings button is no tab stop, so that the keyboard's way through
  // the window stays as it is; Ctrl+, (the desktops' Preferences key) opens
  // it instead.
  auto* settingsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
  connect(settingsKey, &QShortcut::activated, this, free(&TFormMain::BTNSettingsClick));
  connect(SpeedButton1, &QPushButton::clicked, this, free(&TFormMain::SpeedButton1Click));
  connect(SpeedButton2, &QPushButton::clicked, this, free(&TFormMain::SpeedButton2Click));

  // Connected after the start texts were set, so those are never checked.
  for (const NumberField& n : numberFields())
    connect(n.field, &QLineEdit::textChanged, this, free(n.changed));

  connect(ShellTreeView1, &kelvaro::ShellTreeView::changed, this,
          free(&TFormMain::ShellTreeView1Change));
  connect(FileListBox1, &kelvaro::FileListBox::changed, this,
          free(&TFormMain::FileListBox1Change));
  // A preview that fails to decode when first drawn goes to the general error
  // report, after the paint (and, during a batch run, after the run).
  connect(Image1, &kelvaro::ImageView::decodeFailed, this, &TFormMain::reportError);
}

void TFormMain::centreOnScreen() {
  const QScreen* s = screen();
  if (!s) return;
  // Never with the title bar above the top of the available area.
  const QRect area = s->availableGeometry();
  const QPoint centred = area.center() - rect().center();
  move(std::max(centred.x(), area.left()), std::max(centred.y(), area.top()));
}

QSize TFormMain::sizeLimit() const {
  const QScreen* s = screen();
  return s ? QSize(800, 600).boundedTo(s->availableGeometry().size()) : QSize(800, 600);
}

void TFormMain::reportError(std::exception_ptr error) {
  kelvaro::ReportException(messages(), error);
}

void TFormMain::FormCreate() {
  const QSize start = sizeLimit();
  setMinimumSize(start);
  resize(width(), start.height());
  resize(start.width(), height());
  try {
    readTreeFolder();
  } catch (...) {
    reportError(std::current_exception());
    return;
  }
  enableSizeFields(rb1);
  ProgressBar1->hide();
}

void TFormMain::FormResize() {
  const QSize least = sizeLimit();
  if (width() < least.width()) resize(least.width(), height());
  if (height() < least.height()) resize(width(), least.height());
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
  // Memo1 is null until setupUi has made the controls.
  if (event->type() == QEvent::PaletteChange && Memo1) setThemeColours();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // During a run the close stops it, and is carried out after its end.
  if (run_->holdClose()) {
    event->ignore();
    return;
  }
  // The main window's closing ends the program.
  event->accept();
}

void TFormMain::BTNHomePageClick() {
  try {
    const QUrl home(QString::fromUtf8(kelvaro::program::kHomePage));
    if (!urlOpener_->open(home)) qCWarning(kelvaro::lcWindow) << "The desktop did not open" << home.toString();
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

void TFormMain::BTNSettingsClick() {
  try {
    TFormSettings settings(style_, this);
    if (settings.exec() != QDialog::Accepted) return;
    const bool turnChanged = settings.style().autoOrient != style_.autoOrient;
    style_ = settings.style();
    TFormSettings::keep(style_);
    // The preview shows the selected picture turned, or no longer turned.
    if (turnChanged) FileListBox1Change();
  } catch (...) {
    reportError(std::current_exception());
  }
}
