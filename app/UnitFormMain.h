#pragma once

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QMainWindow>

#include "engine/FieldLimits.h"
#include "engine/Generation.h"
#include "engine/SizeRules.h"
#include "engine/ThumbnailStyle.h"
#include "platform/widgets/LogAndProgress.h"
#include "platform/widgets/WindowRun.h"
#include "ui_UnitFormMain.h"

class QMimeData;

namespace kelvaro {
class FolderPicker;
class MemoryBudget;
class PictureIo;
class PreviewDraw;
class UrlOpener;
class UserMessages;
}  // namespace kelvaro

// What the main window talks to outside itself: start-up hands in the real
// ones, tests their fakes. Every one is needed; none is owned, and each must
// outlive the window.
struct FormMainServices {
  kelvaro::UserMessages* messages = nullptr;
  kelvaro::FolderPicker* folderPicker = nullptr;
  kelvaro::UrlOpener* urlOpener = nullptr;
  kelvaro::PictureIo* pictureIo = nullptr;
  // Shared by the preview and every worker of a batch.
  kelvaro::MemoryBudget* memoryBudget = nullptr;
  // The processors a batch may keep busy; with 2 or more, the preview and the
  // single-file command may take a second thread where it pays.
  unsigned processors = 1;
};

// The main window (a top-level main window, which assistive technology meets
// as a frame). Its controls, their captions, start texts and places come from
// the form (UnitFormMain.ui); each is a public field named as its objectName,
// so tests can drive them. The behaviour lives in one file per concern:
//   UnitFormMain.cpp          construction, wiring, the window's size, closing
//                             and colours, the top bar, the general error report
//   UnitFormMainSettings.cpp  the size rules, the number fields' checks, the
//                             naming rules and the custom folder
//   UnitFormMainBrowse.cpp    the folder tree, the file list and the preview
//   UnitFormMainCommands.cpp  the generation commands, run through run()
//   UnitFormMainOpen.cpp      opening a path (command line, drops)
class TFormMain : public QMainWindow, public Ui::FormMain {
  Q_OBJECT
 public:
  explicit TFormMain(FormMainServices services, QWidget* parent = nullptr);
  ~TFormMain() override;

  // Every box the window shows goes through this; one asked for while a
  // command runs (a refused folder rename, the report of a preview that
  // failed to decode) waits for the run's end.
  kelvaro::UserMessages& messages() const { return run_->messages(); }
  // The generation commands' run: whether one is on, what waits for it, its
  // stop (Escape) and a close asked for meanwhile.
  kelvaro::WindowRun& run() const { return *run_; }
  // The preview of the selected picture is still being drawn.
  bool previewPending() const;
  kelvaro::Log& log() { return log_; }
  kelvaro::Progress& progress() { return progress_; }
  // The general error report: every handler that may fail hands its
  // uncaught error here.
  void reportError(std::exception_ptr error);

  // Opens the window on a folder (selected in the tree, its files listed) or
  // on a JPEG file (its folder, then the file selected and previewed). A path
  // that cannot be opened changes nothing and goes to the general error report.
  void openPath(const QByteArray& path);
  // openPath() once the window is shown; at once when it already is.
  void openPathWhenShown(const QByteArray& path);

  // The settings of a generation command, read from the controls at the click.
  kelvaro::GenerationSettings takeSettings() const;
  // How thumbnails are made beyond their size: the settings window's choices,
  // kept across starts.
  const kelvaro::ThumbnailStyle& thumbnailStyle() const { return style_; }

  // Worker threads of a batch run; 0: one per processor.
  unsigned batchJobs = 0;

 public slots:
  void FormCreate();
  void FormResize();

  // The settings area (UnitFormMainSettings.cpp).
  void rb1Click();
  void rb2Click();
  void rb3Click();
  void rb4Click();
  void rb5Click();
  void rbname1Click();
  void rbname2Click();
  void BtnSFClick();
  void editRateChange();
  void editHHChange();
  void editWWChange();
  void editHChange();
  void editWChange();
  void editQHChange();
  void editQWChange();

  // The top bar.
  void BTNHomePageClick();
  void BTNAboutClick();
  void BTNSettingsClick();

  // The generation commands (UnitFormMainCommands.cpp).
  void SpeedButton1Click();
  void SpeedButton2Click();

  // The browser (UnitFormMainBrowse.cpp).
  void ShellTreeView1Change();
  void FileListBox1Change();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // A folder or a JPEG file dropped anywhere on the window is opened.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // What the form cannot say: sizes that follow the font, the glyphs, the
  // splitters' panes and handles.
  void finishForm();
  void connectHandlers();
  // The folder or picture a drag carries, when the window takes it now
  // (UnitFormMainOpen.cpp).
  std::optional<QByteArray> droppedPath(const QMimeData* data) const;
  void centreOnScreen();
  // 800 x 600, or less where the screen's available area is smaller (a small
  // screen, a large scale factor): the start size and the least size.
  QSize sizeLimit() const;
  void setThemeColours();

  // Reads the list for the tree's selected folder once more, without
  // emptying it first (UnitFormMainBrowse.cpp).
  void readTreeFolder();
  // Tells a folder rename refused in the window's tree or the folder
  // picker's, in a message box (UnitFormMainBrowse.cpp).
  void reportRenameFailure(const QString& name, const QString& newName, int error);
  // One size rule of the window: its radio button and handler, the rule, and
  // the number fields it reads (null where it reads none).
  struct SizeRuleControls {
    QRadioButton* button;
    void (TFormMain::*click)();
    kelvaro::SizeRule rule;
    QLineEdit* rate;
    QLineEdit* height;
    QLineEdit* width;
  };
  // One number field: what it holds and its handler.
  struct NumberField {
    QLineEdit* field;
    kelvaro::FieldKind kind;
    void (TFormMain::*changed)();
  };
  // The five rules and the seven number fields, in the window's order
  // (UnitFormMainSettings.cpp): every handler, check and reading of the rules
  // goes through these.
  std::array<SizeRuleControls, 5> sizeRules() const;
  std::array<NumberField, 7> numberFields() const;
  // Enables exactly the number fields of the rule of that button.
  void enableSizeFields(const QRadioButton* rule);
  // The check of one number field after its text changed.
  void checkSizeField(const QLineEdit* changed);

  // The custom folder as bytes: the picker's answer while ePath shows it.
  QByteArray customFolder() const;

  // The window's handlers wait while a command runs: called then, the call
  // is kept and carried out after the run, in order; otherwise it runs at once.
  void whenFree(std::function<void()> call) { run_->whenFree(std::move(call)); }
  bool busy() const { return run_->busy(); }

  kelvaro::FolderPicker* folderPicker_;
  kelvaro::UrlOpener* urlOpener_;
  kelvaro::PictureIo* pictureIo_;
  kelvaro::MemoryBudget* memoryBudget_;
  unsigned processors_;
  kelvaro::PlainTextLog log_{nullptr};
  kelvaro::ProgressBarProgress progress_{nullptr};
  QByteArray customFolder_;  // behind ePath, exactly as on disk
  kelvaro::ThumbnailStyle style_;
  std::optional<QByteArray> pendingPath_;
  // The boxes the window was given, told every text in the window's language.
  std::unique_ptr<kelvaro::UserMessages> boxes_;
  // After the log and the bar it reports to, so that it goes first: it waits
  // for a run still on.
  std::unique_ptr<kelvaro::WindowRun> run_;
  std::unique_ptr<kelvaro::PreviewDraw> previewDraw_;
};
