#pragma once

#include <deque>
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
#include "platform/widgets/LogAndProgress.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kelvaro {
class FileListBox;
class FolderPicker;
class ImageView;
class MemoryBudget;
class PictureIo;
class ShellTreeView;
class Splitter;
class UrlOpener;
class UserMessages;
}  // namespace kelvaro

// What the main window talks to outside itself. Anything left empty is
// replaced by the real one (message boxes, folder dialog, desktop handler).
// Not owned; each must outlive the window.
struct FormMainServices {
  kelvaro::UserMessages* messages = nullptr;
  kelvaro::FolderPicker* folderPicker = nullptr;
  kelvaro::UrlOpener* urlOpener = nullptr;
  kelvaro::PictureIo* pictureIo = nullptr;
  // Shared by the preview and every worker of a batch; half the physical
  // memory when none is given.
  kelvaro::MemoryBudget* memoryBudget = nullptr;
};

// The main window (a top-level main window, which assistive technology meets
// as a frame). Every control is a public field named as its objectName, so
// tests can drive them.
class TFormMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFormMain(FormMainServices services = {}, QWidget* parent = nullptr);
  ~TFormMain() override;

  // Every box the window shows goes through this; one asked for while a batch
  // runs (a refused folder rename, the report of a preview that failed to
  // decode) waits for the run's end.
  kelvaro::UserMessages& messages() const { return *messages_; }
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

  // Worker threads of a batch run; 0: one per core.
  unsigned batchJobs = 0;

  // Top bar.
  QWidget* PanelTop = nullptr;
  QLabel* LabTitle = nullptr;
  QToolButton* BTNAbout = nullptr;
  QToolButton* BTNHomePage = nullptr;

  // Browsing area.
  kelvaro::Splitter* SplitterMain = nullptr;  // browsing area above settings
  kelvaro::Splitter* SplitterBrowse = nullptr;
  kelvaro::ShellTreeView* ShellTreeView1 = nullptr;
  kelvaro::FileListBox* FileListBox1 = nullptr;
  QWidget* PanelPreview = nullptr;
  QGroupBox* GroupPreview = nullptr;
  kelvaro::ImageView* Image1 = nullptr;
  QLabel* LabFile = nullptr;

  // Settings area.
  QWidget* PanelSettings = nullptr;
  QGroupBox* GroupRules = nullptr;
  QRadioButton* rb1 = nullptr;
  QLineEdit* editRate = nullptr;
  QRadioButton* rb2 = nullptr;
  QLineEdit* editHH = nullptr;
  QRadioButton* rb3 = nullptr;
  QLineEdit* editWW = nullptr;
  QRadioButton* rb4 = nullptr;
  QLineEdit* editH = nullptr;
  QLineEdit* editW = nullptr;
  QRadioButton* rb5 = nullptr;
  QLineEdit* editQH = nullptr;
  QLineEdit* editQW = nullptr;

  QGroupBox* GroupNaming = nullptr;
  QRadioButton* rbname1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QRadioButton* rbname2 = nullptr;
  QPushButton* BtnSF = nullptr;
  QLineEdit* ePath = nullptr;

  QGroupBox* GroupCommands = nullptr;
  QPushButton* SpeedButton1 = nullptr;
  QPushButton* SpeedButton2 = nullptr;

  QGroupBox* GroupLog = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

 public slots:
  void FormCreate();
  void FormResize();

  void rb1Click();
  void rb2Click();
  void rb3Click();
  void rb4Click();
  void rb5Click();
  void rbname1Click();
  void rbname2Click();
  void BtnSFClick();
  void BTNHomePageClick();
  void BTNAboutClick();

  // The generation commands (UnitFormMainCommands.cpp).
  void SpeedButton1Click();
  void SpeedButton2Click();

  void editRateChange();
  void editHHChange();
  void editWWChange();
  void editHChange();
  void editWChange();
  void editQHChange();
  void editQWChange();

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
  void buildTopBar();
  void buildBrowsingArea();
  void buildSettingsArea();
  void buildRulesGroup();
  void buildNamingGroup();
  void buildCommandsGroup();
  void buildLogGroup();
  void setAccessibility();
  void setTabChain();
  void connectHandlers();
  void centreOnScreen();
  void setThemeColours();

  // Reads the list for the tree's selected folder once more, without
  // emptying it first (UnitFormMainBrowse.cpp).
  void ReadTreeFolder();
  // Tells a folder rename refused in the window's tree or the folder
  // picker's, in a message box (UnitFormMainBrowse.cpp).
  void reportRenameFailure(const QString& name, const QString& newName, int error);
  // Enables exactly the given number fields.
  void enableSizeFields(std::initializer_list<QLineEdit*> enabled);
  // The check of one number field after its text changed.
  void checkSizeField(QLineEdit* field, kelvaro::FieldKind kind);

  // A path or name as bytes, shown as text (bytes that are not UTF-8 as \xHH).
  static QString ShownText(const QByteArray& bytes);
  // The custom folder as bytes: the picker's answer while ePath shows it.
  QByteArray customFolder() const;

  // The settings of a generation command, read from the controls at the click.
  kelvaro::GenerationSettings TakeSettings() const;
  // The window's handlers wait while a batch runs: called then, the call is
  // kept and carried out after the run, in order; otherwise it runs at once.
  void whenFree(std::function<void()> call);
  bool busy() const { return runningBatch_ || landingInput_; }
  // After a batch run: what was typed lands, the run's error is reported,
  // what waited is carried out in order, then a close asked for meanwhile.
  void batchEnded(std::exception_ptr failure);
  class HeldMessages;

  std::unique_ptr<kelvaro::PictureIo> ownPictureIo_;
  std::unique_ptr<kelvaro::MemoryBudget> ownMemoryBudget_;
  std::unique_ptr<kelvaro::UserMessages> ownMessages_;
  std::unique_ptr<kelvaro::UserMessages> heldMessages_;
  kelvaro::UserMessages* sink_;  // the boxes themselves (or a test's answers)
  std::unique_ptr<kelvaro::FolderPicker> ownFolderPicker_;
  std::unique_ptr<kelvaro::UrlOpener> ownUrlOpener_;
  kelvaro::UserMessages* messages_;
  kelvaro::FolderPicker* folderPicker_;
  kelvaro::UrlOpener* urlOpener_;
  kelvaro::PictureIo* pictureIo_;
  kelvaro::MemoryBudget* memoryBudget_;
  kelvaro::PlainTextLog log_{nullptr};
  kelvaro::ProgressBarProgress progress_{nullptr};
  QByteArray customFolder_;  // behind ePath, exactly as on disk
  bool runningBatch_ = false;
  bool landingInput_ = false;  // input typed during the run is being delivered
  bool closeAfterBatch_ = false;
  std::deque<std::function<void()>> afterRun_;
  std::optional<QByteArray> pendingPath_;
};
