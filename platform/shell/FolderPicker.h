#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QLabel>
#include <QString>

class QDialogButtonBox;
class QPushButton;

namespace kelvaro {

class ShellFolderDialog;
class ShellTreeView;

// Chooses a folder; nothing when the user cancels. The window is given one so
// that tests can script the answer.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // initial: the folder to select at first (the Desktop when empty or not a
  // folder). Returns the chosen folder's path: "/" for the root, the desktop
  // directory for the Desktop node, empty for a node without a file-system path.
  virtual std::optional<QString> choose(QWidget* parent, const QString& initial) = 0;
  // The same with paths as bytes, exactly as on disk, so that a folder whose
  // name is not UTF-8 can be chosen. By default through choose().
  virtual std::optional<QByteArray> chooseNative(QWidget* parent, const QByteArray& initial);

  // How a rename refused in the picker's own folder tree is told: the
  // folder's name, the name asked for and the system's error number
  // (ShellTreeView::renameFailed). A picker without a tree ignores it.
  using RenameFailureHandler =
      std::function<void(const QString& name, const QString& newName, int error)>;
  virtual void setRenameFailureHandler(RenameFailureHandler handler);
};

// The modal "Browse for Folder" dialog.
class ShellFolderPicker : public FolderPicker {
 public:
  std::optional<QString> choose(QWidget* parent, const QString& initial) override;
  std::optional<QByteArray> chooseNative(QWidget* parent, const QByteArray& initial) override;
  void setRenameFailureHandler(RenameFailureHandler handler) override;

 private:
  // Runs the dialog; true when the user chose.
  bool exec(ShellFolderDialog& dialog) const;

  RenameFailureHandler renameFailed_;
};

// A path shortened to fit: whole parts from the middle give way to "...", as
// in "/home/user/.../photos/2005"; the last part is always kept.
QString ElidePath(const QString& path, const std::function<int(const QString&)>& widthOf,
                  int maxWidth);

// A label showing a path, shortened to its width.
class PathLabel : public QLabel {
  Q_OBJECT
 public:
  explicit PathLabel(QWidget* parent = nullptr);
  void setPath(const QString& path);
  QString path() const { return path_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  QString path_;
};

// The dialog behind ShellFolderPicker: a folder tree from the Desktop down
// that shows hidden folders, "OK" (default), "Cancel" and a status line.
class ShellFolderDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ShellFolderDialog(QWidget* parent = nullptr);
  ~ShellFolderDialog() override;

  // Selects the folder the text names, the tree opened down to it, or the
  // Desktop when the text is empty or names no folder.
  void setInitialFolder(const QString& text);
  void setInitialNativeFolder(const QByteArray& path);
  // The chosen folder's file-system path: "/" for the root, the desktop
  // directory for the Desktop node, empty for a node without one (计算机).
  QString selectedPath() const;
  QByteArray selectedNativePath() const;

  ShellTreeView* tree() const { return tree_; }
  PathLabel* statusLine() const { return status_; }
  QPushButton* okButton() const;
  QPushButton* cancelButton() const;

  // Centres the dialog on the screen (of the parent, or the primary one).
  void centreOnScreen();

 private:
  ShellTreeView* tree_;
  PathLabel* status_;
  QDialogButtonBox* buttons_;
};

}  // namespace kelvaro
