#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace kelvaro {

// Chooses a folder; nothing when the user cancels. The window is given one so
// that tests can script the answer.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // initial: the folder to select at first (the Desktop when empty or not a
  // folder). Returns the chosen folder's path: "/" for the root, the desktop
  // directory for the Desktop node, empty for a node without a file-system path.
  virtual std::optional<QString> choose(QWidget* parent, const QString& initial) = 0;
};

// The modal "Browse for Folder" dialog.
class ShellFolderPicker : public FolderPicker {
 public:
  std::optional<QString> choose(QWidget* parent, const QString& initial) override;
};

}  // namespace kelvaro
