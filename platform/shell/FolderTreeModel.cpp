#include "platform/shell/FolderTreeModel.h"

#include "platform/shell/NaturalOrder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>

#include "engine/ReadableText.h"

namespace kelvaro {

namespace {

QString Shown(const QByteArray& bytes) {
  return QString::fromStdString(ReadableText(std::string_view(bytes.constData(), bytes.size())));
}

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Whether `path` is `folder` or lies below it.
bool IsAtOrBelow(const QByteArray& path, const QByteArray& folder) {
  if (path == folder) return true;
  if (folder == "/") return path.startsWith('/');
  return path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == '/';
}

// The names of a folder's subfolders (and links to folders) as stored on disk:
// a name that is not UTF-8 keeps its bytes, so the path built from it opens.
// Dot folders only when asked for; stops after the first when firstOnly.
QByteArrayList Subfolders(const QByteArray& folder, bool showHidden, bool firstOnly = false) {
  QByteArrayList names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.constData()), closedir);
  if (!dir) return names;
  while (const dirent* e = readdir(dir.get())) {
    const QByteArray name(e->d_name);
    if (name == "." || name == "..") continue;
    if (!showHidden && name.startsWith('.')) continue;
    if (e->d_type != DT_DIR) {
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      struct stat st;
      if (stat(JoinPath(folder, name).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    }
    names << name;
    if (firstOnly) break;
  }
  return names;
}

// Whether `path` is `folder` or lies below it.
bool IsAtOrBelow(const QString& path, const QString& folder) {
  if (path == folder) return true;
  if (folder == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  return path.startsWith(folder) && path.size() > folder.size() &&
         path.at(folder.size()) == QLatin1Char('/');
}


// rename(2) that never replaces: Linux's rename would silently replace an
// empty folder of the new name.
int RenameNoReplace(const QByteArray& from, const QByteArray& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  struct stat st;
  if (lstat(to.constData(), &st) == 0) return EEXIST;
  return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

}  // namespace

struct FolderTreeModel::Node {
  NodeKind kind = NodeKind::Folder;
  QString name;     // display name
  QByteArray path;  // as on disk; empty for a node without a file-system path
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  bool fetched = false;
  // Whether the folder has subfolders, found out before it is read; -1 unknown.
  int hasSubfolders = -1;

  int row() const {
    if (!parent) return 0;
    for (std::size_t i = 0; i < parent->children.size(); ++i)
      if (parent->children[i].get() == this) return static_cast<int>(i);
    return 0;
  }
};

FolderTreeModel::FolderTreeModel(QObject* parent) : FolderTreeModel(Options{}, parent) {}

FolderTreeModel::FolderTreeModel(Options options, QObject* parent)
    : QAbstractItemModel(parent), options_(options), root_(std::make_unique<Node>()) {
  auto desktop = std::make_unique<Node>();
  desktop->kind = NodeKind::Desktop;
  desktop->name = QStringLiteral("桌面");
  desktop->path = QFile::encodeName(desktopDirectory());
  desktop->parent = root_.get();
  root_->children.push_back(std::move(desktop));
  root_->fetched = true;
}

FolderTreeModel::~FolderTreeModel() = default;

QString FolderTreeModel::desktopDirectory() {
  const QString home = QDir::cleanPath(QDir::homePath());
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (desktop.isEmpty() || !QFileInfo(desktop).isDir()) return home;
  return QDir::cleanPath(desktop);
}

bool FolderTreeModel::isBrowsableVolume(const QString& rootPath, const QByteArray& fileSystemType,
                                        const QString& homePath) {
  static const QSet<QByteArray> kPseudo = {
      "proc",       "sysfs",       "devtmpfs",   "devpts",         "tmpfs",     "ramfs",
      "cgroup",     "cgroup2",     "securityfs", "pstore",         "bpf",       "debugfs",
      "tracefs",    "configfs",    "fusectl",    "hugetlbfs",      "mqueue",    "autofs",
      "binfmt_misc", "rpc_pipefs", "nsfs",       "efivarfs",       "selinuxfs", "squashfs",
      "overlay",    "nfsd",        "none",       "fuse.gvfsd-fuse", "fuse.portal",
      "fuse.snapfuse", "fuse.lxcfs"};
  if (kPseudo.contains(fileSystemType)) return false;
  const QString root = QDir::cleanPath(rootPath);
  const QString home = QDir::cleanPath(homePath);
  for (const char* place : {"/media", "/run/media", "/mnt"})
    if (IsAtOrBelow(root, QLatin1String(place))) return true;
  return !home.isEmpty() && home != QLatin1String("/") && IsAtOrBelow(root, home) && root != home;
}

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
  return Shown(nativePath(index));
}

QByteArray FolderTreeModel::nativePath(const QModelIndex& index) const {
  return index.isValid() ? nodeOf(index)->path : QByteArray();
}

QString FolderTreeModel::treePath(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  const Node* node = nodeOf(index);
  return node->path.isEmpty() ? node->name : Shown(node->path);
}

QByteArray FolderTreeModel::nativeTreePath(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  const Node* node = nodeOf(index);
  return node->path.isEmpty() ? node->name.toUtf8() : node->path;
}

std::vector<std::unique_ptr<FolderTreeModel::Node>> FolderTreeModel::readChildren(Node* node) const {
  std::vector<std::unique_ptr<Node>> result;
  auto add = [&](NodeKind kind, const QString& name, const QByteArray& path) {
    auto child = std::make_unique<Node>();
    child->kind = kind;
    child->name = name;
    child->path = path;
    child->parent = node;
    result.push_back(std::move(child));
  };
  auto addFolders = [&](const QByteArray& folder) {
    std::vector<std::pair<QString, QByteArray>> folders;  // shown name, name on disk
    for (const QByteArray& name : Subfolders(folder, options_.showHidden))
      folders.emplace_back(Shown(name), name);
    const NaturalOrder less;
    std::sort(folders.begin(), folders.end(), [&](const auto& a, const auto& b) {
      return less(a.first, b.first) || (!less(b.first, a.first) && a.second < b.second);
    });
    for (const auto& [shown, name] : folders) add(NodeKind::Folder, shown, JoinPath(folder, name));
  };

  switch (node->kind) {
    case NodeKind::Desktop: {
      add(NodeKind::Computer, QStringLiteral("计算机"), QByteArray());
      const QString home = QDir::cleanPath(QDir::homePath());
      add(NodeKind::Home, QFileInfo(home).fileName().isEmpty() ? home : QFileInfo(home).fileName(),
          QFile::encodeName(home));
      if (!node->path.isEmpty()) addFolders(node->path);
      break;
    }
    case NodeKind::Computer: {
      add(NodeKind::Volume, QStringLiteral("/"), QByteArrayLiteral("/"));
      const QString home = QDir::homePath();
      std::vector<std::pair<QString, QString>> volumes;  // name, root
      QSet<QString> seen = {QStringLiteral("/")};
      for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady()) continue;
        const QString root = QDir::cleanPath(volume.rootPath());
        if (seen.contains(root) || !QFileInfo(root).isDir()) continue;
        if (!isBrowsableVolume(root, volume.fileSystemType(), home)) continue;
        seen.insert(root);
        volumes.emplace_back(volume.displayName(), root);
      }
      const NaturalOrder less;
      std::sort(volumes.begin(), volumes.end(),
                [&](const auto& a, const auto& b) { return less(a.first, b.first); });
      for (const auto& [name, root] : volumes) add(NodeKind::Volume, name, QFile::encodeName(root));
      break;
    }
    default:
      addFolders(node->path);
      break;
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
      return Shown(node->path);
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

bool FolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !canRename(index)) return false;
  Node* node = nodeOf(index);
  const QString name = value.toString();
  if (name.isEmpty() || name == node->name) return false;
  const QString why = QStringLiteral("无法重命名文件夹“%1”: ").arg(node->name);
  if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
      name == QLatin1String("..")) {
    emit renameRefused(why + QStringLiteral("名称“%1”无效。").arg(name));
    return false;
  }
  // The folder the node lies in, as on disk; the new name as typed.
  const QByteArray folder = node->path.left(std::max<qsizetype>(node->path.lastIndexOf('/'), 1));
  const QByteArray target = JoinPath(folder, QFile::encodeName(name));
  if (const int err = RenameNoReplace(node->path, target)) {
    if (err == EEXIST || err == ENOTEMPTY)
      emit renameRefused(why + QStringLiteral("已有名为“%1”的文件或文件夹。").arg(name));
    else if (err == EACCES || err == EPERM || err == EROFS)
      emit renameRefused(why + QStringLiteral("没有权限。(%1)").arg(QString::fromLocal8Bit(std::strerror(err))));
    else
      emit renameRefused(why + QString::fromLocal8Bit(std::strerror(err)));
    return false;
  }
  node->name = name;
  const QByteArray oldPath = node->path;
  // The node and everything read below it move with the folder.
  std::vector<Node*> pending = {node};
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    n->path = target + n->path.mid(oldPath.size());
    for (auto& c : n->children) pending.push_back(c.get());
  }
  emit dataChanged(index, index);
  emit renamed(index);
  return true;
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
  Node* node = nodeOf(parent);
  if (node->fetched) return !node->children.empty();
  if (node->kind == NodeKind::Desktop || node->kind == NodeKind::Computer) return true;
  if (node->hasSubfolders < 0)
    node->hasSubfolders = Subfolders(node->path, options_.showHidden, true).isEmpty() ? 0 : 1;
  return node->hasSubfolders == 1;
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const { return !nodeOf(parent)->fetched; }

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
  Node* node = nodeOf(parent);
  if (node->fetched) return;
  node->fetched = true;
  std::vector<std::unique_ptr<Node>> children = readChildren(node);
  if (children.empty()) {
    // The expander goes away.
    emit dataChanged(parent, parent);
    return;
  }
  beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
  node->children = std::move(children);
  endInsertRows();
}

void FolderTreeModel::ensureFetched(const QModelIndex& index) {
  if (canFetchMore(index)) fetchMore(index);
}

void FolderTreeModel::refresh(const QModelIndex& index) {
  if (!index.isValid()) return;
  Node* node = nodeOf(index);
  if (!node->children.empty()) {
    beginRemoveRows(index, 0, static_cast<int>(node->children.size()) - 1);
    node->children.clear();
    endRemoveRows();
  }
  node->fetched = false;
  node->hasSubfolders = -1;
  emit dataChanged(index, index);
}

QModelIndex FolderTreeModel::indexForPath(const QString& path) {
  return indexForNativePath(QFile::encodeName(path));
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
    if (p.isEmpty() || !IsAtOrBelow(path, p)) continue;
    if (!current.isValid() || p.size() > nativePath(current).size()) current = c;
  }
  if (!current.isValid()) return {};

  while (nativePath(current) != path) {
    ensureFetched(current);
    const QByteArray base = nativePath(current);
    const QByteArray rest = path.mid(base == "/" ? 1 : base.size() + 1);
    const qsizetype slash = rest.indexOf('/');
    const QByteArray next = JoinPath(base, slash < 0 ? rest : rest.left(slash));
    QModelIndex found;
    for (int r = 0; r < rowCount(current) && !found.isValid(); ++r) {
      const QModelIndex child = index(r, 0, current);
      if (kind(child) == NodeKind::Folder && nativePath(child) == next) found = child;
    }
    if (!found.isValid()) break;
    current = found;
  }
  return current;
}

}  // namespace kelvaro
