#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QTreeView>
#include <QUrl>

#include "platform/shell/FolderTreeModel.h"

class QMenu;

namespace kelvaro {

// The folder tree: the desktop's namespace from the Desktop node down.
class ShellTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit ShellTreeView(QWidget* parent = nullptr);
  ShellTreeView(FolderTreeModel::Options options, QWidget* parent = nullptr);
  ~ShellTreeView() override;

  // The tree path of the selected node, as bytes exactly as on disk (what
  // paths are built from): a folder's path without trailing separator, "/"
  // for the root, the desktop directory for the Desktop node, the display
  // name (UTF-8) of a node without a file-system path, empty for none.
  QByteArray nativePath() const;
  // The selected node's file-system path, shown as text; empty for a node
  // without one and for no selection. As bytes: nativeFileSystemPath().
  QString fileSystemPath() const;
  QByteArray nativeFileSystemPath() const;

  // Expands and selects the Desktop node (emits changed()).
  void selectDesktop();
  // Opens the tree down to the folder and selects it (or the deepest node on
  // the way that the tree shows). False, and nothing changed, when no node
  // holds the path.
  bool selectNativePath(const QByteArray& path);
  QModelIndex selectedNode() const;
  FolderTreeModel* folderModel() const { return model_; }

  // The seam for the context menu: how a folder is opened in the file
  // manager (QDesktopServices when not set).
  void setOpenUrlHandler(std::function<bool(const QUrl&)> handler);

  // The context menu for a node: "打开", "重命名", "刷新".
  std::unique_ptr<QMenu> createContextMenu(const QModelIndex& index);
  void openFolder(const QModelIndex& index);
  void renameFolder(const QModelIndex& index);
  void refreshFolder(const QModelIndex& index);

 signals:
  // The selected node changed.
  void changed();
  // A rename in place was refused (FolderTreeModel::renameFailed), told once
  // the editor has closed; whoever shows the tree words it for the user.
  void renameFailed(const QString& name, const QString& newName, int error);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  FolderTreeModel* model_;
  std::function<bool(const QUrl&)> openUrl_;
};

}  // namespace kelvaro
