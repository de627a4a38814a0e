#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QAbstractItemModel>
#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include "platform/shell/FolderTree.h"

namespace kelvaro {

class SubfolderProbe;

// The desktop's namespace as a tree of folders (what it shows: FolderTree),
// read lazily: a node's children are read when the view first asks for them
// (on expansion). There is no automatic refresh; refresh() re-reads a node on
// request.
//
// Whether a folder not yet read has subfolders is found out off the window
// thread (SubfolderProbe), so that a slow or network folder never holds up
// the window; until then hasChildren() says it may have some.
//
// Every node is a file-system folder or, like 计算机, a node above them, so the
// tree serves both the main window and the folder picker; the picker only asks
// for hidden folders too.
class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  struct Options {
    bool showHidden = false;  // list dot folders
  };
  using NodeKind = FolderKind;

  explicit FolderTreeModel(QObject* parent = nullptr);
  FolderTreeModel(Options options, QObject* parent = nullptr);
  ~FolderTreeModel() override;

  // The user's desktop directory (XDG user directories), or the home folder
  // when none is set or it does not exist.
  static QString desktopDirectory();

  QModelIndex desktopIndex() const;
  NodeKind kind(const QModelIndex& index) const;
  // The folder's path ("/" for the root, no trailing separator otherwise);
  // empty for a node without a file-system path. Shown as text: bytes of a
  // name that are not UTF-8 appear as \xHH (see ReadableText).
  QString fileSystemPath(const QModelIndex& index) const;
  // The same path as bytes, exactly as on disk: the one to open files with.
  QByteArray nativePath(const QModelIndex& index) const;
  // nativePath(), or the display name (UTF-8) for a node without one.
  QByteArray nativeTreePath(const QModelIndex& index) const;
  // The node of the folder, reading the nodes on the way down from the
  // nearest top-level node that holds it; the deepest node found when a part
  // of the path is not in the tree (a hidden folder); invalid when no node
  // holds the path at all.
  QModelIndex indexForNativePath(const QByteArray& path);
  // Throws the children away and reads them again when next asked for.
  void refresh(const QModelIndex& index);
  bool canRename(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Renaming in place: renames the folder on disk (RenameFolder); a refusal
  // emits renameFailed() and changes nothing.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // Never reads the disk: true for a folder not yet read or found out.
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 signals:
  // The folder `name` could not be renamed to `newName`: the system's error
  // number (EINVAL for a name that is no folder name).
  void renameFailed(const QString& name, const QString& newName, int error);
  // A folder was renamed on disk; paths of the node and below changed.
  void renamed(const QModelIndex& index);

 private:
  struct Node;
  Node* nodeOf(const QModelIndex& index) const;
  QModelIndex indexOf(const Node* node) const;
  std::vector<std::unique_ptr<Node>> readChildren(Node* node) const;
  void ensureFetched(const QModelIndex& index);
  // Finds out off the window thread which of these children of the parent
  // have subfolders.
  void probe(Node* parent, const QByteArrayList& paths);
  void probed(std::uint64_t serial, const QByteArray& path, bool hasSubfolders);
  void forgetProbes(Node* node);

  Options options_;
  FolderTree tree_;
  std::unique_ptr<Node> root_;  // invisible; its only child is the Desktop
  std::unique_ptr<SubfolderProbe> probe_;
  std::uint64_t nextSerial_ = 1;
  std::unordered_map<std::uint64_t, Node*> probing_;  // parents whose children are probed
};

}  // namespace kelvaro
