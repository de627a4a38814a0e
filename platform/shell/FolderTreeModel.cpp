/*
 * Keeps a tree of heap nodes and serves it to Qt views through the item model interface, reading
 * each level only when asked. An index carries a raw pointer to its node, with the invalid index
 * standing for the invisible root. fetchMore() reads a node's children on the calling thread and
 * then starts a probe, whose answers come back through probed() and settle whether hasChildren()
 * still claims an expander. refresh() puts a node back into its unread state. The probing_ map
 * ties a probe's serial to a parent node, so its entries must go before the nodes they point to
 * are freed.
 */
#include "platform/shell/FolderTreeModel.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/shell/FolderReading.h"
#include "platform/shell/FolderRename.h"
#include "platform/shell/ShownName.h"

namespace kelvaro {

// Nodes are owned through unique_ptr, so a node's address stays the same when the vector holding
// it is moved or grows. Model indexes, parent links and probing_ rely on that.
struct FolderTreeModel::Node {
  NodeKind kind = NodeKind::Folder;
  QString name;     // display name
  QByteArray path;  // as on disk; empty for a node without a file-system path
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  // True with no children means a folder known to be empty; false means the children were not
  // asked for yet, and then the list is empty too.
  bool fetched = false;
  // Whether the folder has subfolders, found out before it is read; -1 unknown.
  int hasSubfolders = -1;

  // Found by a linear search through the siblings, so no stored row number has to be kept up to
  // date.
  int row() const {
    if (!parent) return 0;
    for (std::size_t i = 0; i < parent->children.size(); ++i)
      if (parent->children[i].get() == this) return static_cast<int>(i);
    return 0;
  }
};

FolderTreeModel::FolderTreeModel(QObject* parent) : FolderTreeModel(Options{}, parent) {}

FolderTreeModel::FolderTreeModel(Options options, QObject* parent)
    : QAbstractItemModel(parent),
      options_(options),
      tree_(desktopDirectory(), QDir::homePath()),
      root_(std::make_unique<Node>()),
      probe_(std::make_unique<SubfolderProbe>(
          this, options.showHidden,
          [this](std::uint64_t serial, const QByteArray& path, bool hasSubfolders) {
            probed(serial, path, hasSubfolders);
          })) {
  const FolderEntry entry = tree_.desktop();
  // Added without beginInsertRows(), since no view can be attached during construction. Its own
  // children stay unread until a view or indexForNativePath() asks.
  auto desktop = std::make_unique<Node>();
  desktop->kind = entry.kind;
  desktop->name = entry.name;
  desktop->path = entry.path;
  desktop->parent = root_.get();
  root_->children.push_back(std::move(desktop));
  // Keeps canFetchMore() false for the invalid index; otherwise readChildren() would treat the
  // root as an ordinary folder with an empty path.
  root_->fetched = true;
}

// Defined here because the unique_ptr members need the complete Node and SubfolderProbe, which the
// header only declares.
FolderTreeModel::~FolderTreeModel() = default;

QString FolderTreeModel::desktopDirectory() {
  const QString home = QDir::cleanPath(QDir::homePath());
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (desktop.isEmpty() || !QFileInfo(desktop).isDir()) return home;
  return QDir::cleanPath(desktop);
}

// The index must come from this model and its node must still exist: the pointer is used
// unchecked, and refresh() frees the nodes below the one refreshed.
FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex FolderTreeModel::indexOf(const Node* node) const {
  if (!node || node == root_.get()) return {};
  return createIndex(node->row(), 0, const_cast<Node*>(node));
}

QModelIndex FolderTreeModel::desktopIndex() const { return indexOf(root_->children.front().get()); }

FolderTreeModel::NodeKind FolderTreeModel::kind(const QModelIndex& index) const {
  return index.isValid() ? nodeOf(index)->kind : NodeKind::Desktop;
}

QString FolderTreeModel::fileSystemPath(const QModelIndex& index) const {
  return ShownName(nativePath(index));
}

QByteArray FolderTreeModel::nativePath(const QModelIndex& index) const {
  return index.isValid() ? nodeOf(index)->path : QByteArray();
}

QByteArray FolderTreeModel::nativeTreePath(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  const Node* node = nodeOf(index);
  return node->path.isEmpty() ? node->name.toUtf8() : node->path;
}

// Returns the new nodes detached: their parent is set, but node->children is left alone so that
// fetchMore() can announce the rows before they appear.
std::vector<std::unique_ptr<FolderTreeModel::Node>> FolderTreeModel::readChildren(Node* node) const {
  std::vector<FolderEntry> entries;
  switch (node->kind) {
    case NodeKind::Desktop:
      entries = tree_.desktopChildren(node->path.isEmpty()
                                          ? QByteArrayList()
                                          : Subfolders(node->path, options_.showHidden));
      break;
    case NodeKind::Computer:
      entries = tree_.computerChildren(ReadyVolumes());
      break;
    default:
      entries = FolderTree::folderChildren(node->path, Subfolders(node->path, options_.showHidden));
      break;
  }
  std::vector<std::unique_ptr<Node>> result;
  for (FolderEntry& entry : entries) {
    auto child = std::make_unique<Node>();
    child->kind = entry.kind;
    child->name = std::move(entry.name);
    child->path = std::move(entry.path);
    child->parent = node;
    result.push_back(std::move(child));
  }
  return result;
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = nodeOf(parent);
  if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size())) return {};
  return createIndex(row, 0, node->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return indexOf(nodeOf(child)->parent);
}

// Counts only children already read. An unread folder has 0 rows while hasChildren() says true,
// and that difference leads a view to fetch.
int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = nodeOf(index);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
      return node->name;
    case Qt::ToolTipRole:
      return ShownName(node->path);
    case Qt::DecorationRole: {
      static const QFileIconProvider provider;
      switch (node->kind) {
        case NodeKind::Desktop: return provider.icon(QFileIconProvider::Desktop);
        case NodeKind::Computer: return provider.icon(QFileIconProvider::Computer);
        case NodeKind::Volume: return provider.icon(QFileIconProvider::Drive);
        default: return provider.icon(QFileIconProvider::Folder);
      }
    }
    default:
      return {};
  }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (canRename(index)) f |= Qt::ItemIsEditable;
  return f;
}

bool FolderTreeModel::canRename(const QModelIndex& index) const {
  return index.isValid() && nodeOf(index)->kind == NodeKind::Folder;
}

// The disk is renamed first and the nodes follow only on success. An empty or unchanged name ends
// the edit without touching the disk or emitting renameFailed(). The row keeps its place among its
// siblings.
bool FolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !canRename(index)) return false;
  Node* node = nodeOf(index);
  const QString name = value.toString();
  if (name.isEmpty() || name == node->name) return false;
  // The new name as typed; the folder it lies in as on disk.
  const QByteArray newName = QFile::encodeName(name);
  if (const int error = RenameFolder(node->path, newName)) {
    emit renameFailed(node->name, name, error);
    return false;
  }
  const QByteArray target = RenamedPath(node->path, newName);
  node->name = name;
  // A copy, because the first round of the loop overwrites node->path while the later rounds still
  // need the old length.
  const QByteArray oldPath = node->path;
  // The node and everything read below it move with the folder.
  std::vector<Node*> pending = {node};
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    // Swaps the leading part only. With /home/a/old (11 bytes) becoming /home/a/new, the child
    // /home/a/old/x keeps mid(11), "/x", and becomes /home/a/new/x; for the node itself nothing is
    // left to append.
    n->path = target + n->path.mid(oldPath.size());
    for (auto& c : n->children) pending.push_back(c.get());
  }
  emit dataChanged(index, index);
  // Emitted after all paths are updated, so a listener that reads them gets the new ones.
  emit renamed(index);
  return true;
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
  const Node* node = nodeOf(parent);
  // Once read, the real children decide and any probe result is disregarded.
  if (node->fetched) return !node->children.empty();
  return node->hasSubfolders != 0;
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const { return !nodeOf(parent)->fetched; }

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
  Node* node = nodeOf(parent);
  if (node->fetched) return;
  // Set before reading and before any signal, so a slot that asks again during the fetch finds
  // nothing more to do.
  node->fetched = true;
  // Read into a local list first: beginInsertRows() needs the count in advance and must run before
  // the model changes.
  std::vector<std::unique_ptr<Node>> children = readChildren(node);
  if (children.empty()) {
    // The expander goes away.
    emit dataChanged(parent, parent);
    return;
  }
  // Rows start at 0 because an unread node has no children; refresh() clears the list and the flag
  // together.
  beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
  node->children = std::move(children);
  endInsertRows();
  QByteArrayList paths;
  for (const auto& child : node->children)
    if (child->kind != NodeKind::Computer) paths << child->path;
  probe(node, paths);
}

void FolderTreeModel::ensureFetched(const QModelIndex& index) {
  if (canFetchMore(index)) fetchMore(index);
}

void FolderTreeModel::probe(Node* parent, const QByteArrayList& paths) {
  if (paths.isEmpty()) return;
  // Serials are not reused, so a late report from a forgotten probe finds no entry instead of
  // another probe's parent.
  const std::uint64_t serial = nextSerial_++;
  // Registered before the probe starts, so that even an early report finds its parent.
  probing_[serial] = parent;
  // No thread to spare: the folders keep their expanders until opened.
  if (!probe_->probe(serial, paths)) probing_.erase(serial);
}

void FolderTreeModel::probed(std::uint64_t serial, const QByteArray& path, bool hasSubfolders) {
  const auto it = probing_.find(serial);
  if (it == probing_.end()) return;  // its nodes are gone
  Node* parent = it->second;
  // An empty path marks the end of the probe, not a folder.
  if (path.isEmpty()) {
    probing_.erase(it);
    return;
  }
  // Goes through all siblings without stopping at a match, so children sharing a path all get the
  // answer. A child read meanwhile or already settled keeps what it has.
  for (const auto& child : parent->children) {
    if (child->path != path || child->fetched || child->hasSubfolders >= 0) continue;
    child->hasSubfolders = hasSubfolders ? 1 : 0;
    // The view asks again and drops the expander.
    if (!hasSubfolders) emit dataChanged(indexOf(child.get()), indexOf(child.get()));
  }
}

void FolderTreeModel::forgetProbes(Node* node) {
  // Probes whose parent is the node or lies below it report into nothing.
  for (auto it = probing_.begin(); it != probing_.end();) {
    bool below = false;
    // Climbs from the probe's parent to the root. A probe covering the node and its siblings is
    // registered under the node's parent, so it goes on.
    for (const Node* n = it->second; n && !below; n = n->parent) below = n == node;
    it = below ? probing_.erase(it) : std::next(it);
  }
}

void FolderTreeModel::refresh(const QModelIndex& index) {
  if (!index.isValid()) return;
  Node* node = nodeOf(index);
  // Must come before the children are cleared, or probing_ would keep pointers to freed nodes.
  forgetProbes(node);
  if (!node->children.empty()) {
    beginRemoveRows(index, 0, static_cast<int>(node->children.size()) - 1);
    node->children.clear();
    endRemoveRows();
  }
  node->fetched = false;
  // Unknown again, so hasChildren() brings the expander back until a probe or a fetch settles it.
  node->hasSubfolders = -1;
  emit dataChanged(index, index);
  // Probed under its parent, since probed() looks for the path among that parent's children.
  // Desktop and Computer are not probed and keep their expanders until read.
  if (node->kind != NodeKind::Computer && node->kind != NodeKind::Desktop)
    probe(node->parent, {node->path});
}

QModelIndex FolderTreeModel::indexForNativePath(const QByteArray& rawPath) {
  if (!rawPath.startsWith('/')) return {};
  // Latin-1 maps every byte to one character and back, so the path is cleaned
  // byte for byte.
  const QByteArray path = QDir::cleanPath(QString::fromLatin1(rawPath)).toLatin1();
  const QModelIndex desktop = desktopIndex();
  ensureFetched(desktop);

  // The nearest top-level node that holds the path: the longest one wins; on
  // a tie the earlier (home before the Desktop) does.
  std::vector<QModelIndex> candidates;
  QModelIndex computer;
  for (int r = 0; r < rowCount(desktop); ++r) {
    const QModelIndex child = index(r, 0, desktop);
    if (kind(child) == NodeKind::Home) candidates.push_back(child);
    if (kind(child) == NodeKind::Computer) computer = child;
  }
  if (computer.isValid()) {
    ensureFetched(computer);
    for (int r = 0; r < rowCount(computer); ++r) candidates.push_back(index(r, 0, computer));
  }
  candidates.push_back(desktop);
  QModelIndex current;
  for (const QModelIndex& c : candidates) {
    const QByteArray p = nativePath(c);
    if (!FolderTree::holds(p, path)) continue;
    // For /home/a/docs, a home of /home/a (7 bytes) beats a volume at / (1 byte). The strict
    // comparison keeps the earlier candidate on a tie.
    if (!current.isValid() || p.size() > nativePath(current).size()) current = c;
  }
  if (!current.isValid()) return {};

  // Goes down one level per round, reading each folder on the way. From /home/a to /home/a/docs/x
  // it passes through /home/a/docs.
  while (nativePath(current) != path) {
    ensureFetched(current);
    const QByteArray next = FolderTree::nextStep(nativePath(current), path);
    QModelIndex found;
    for (int r = 0; r < rowCount(current) && !found.isValid(); ++r) {
      const QModelIndex child = index(r, 0, current);
      // Only plain folders count as steps, so a Home node listed under the Desktop is not taken
      // for a subfolder of it.
      if (kind(child) == NodeKind::Folder && nativePath(child) == next) found = child;
    }
    if (!found.isValid()) break;
    current = found;
  }
  return current;
}

}  // namespace kelvaro
