/*
 * Turns folder names and mounted volumes handed in by the caller into ordered FolderEntry lists,
 * one function for each level of the tree. desktopChildren puts two fixed nodes first and leaves
 * the desktop's own folders to folderChildren, which sorts by shown name but builds paths from the
 * bytes on disk. To walk down to a path, holds tells whether a folder leads there and nextStep
 * gives the next folder on the way. The two members are set once, in the constructor, and only
 * read afterwards.
 */
#include "platform/shell/FolderTree.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

#include "engine/OutputNaming.h"
#include "platform/collation/NaturalOrder.h"
#include "platform/shell/ShownName.h"

namespace kelvaro {

namespace {

bool IsAtOrBelow(const QString& path, const QString& folder) {
  if (path == folder) return true;
  if (folder == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  // The slash check keeps "/media2" from counting as below "/media".
  return path.startsWith(folder) && path.size() > folder.size() &&
         path.at(folder.size()) == QLatin1Char('/');
}

}  // namespace

FolderTree::FolderTree(const QString& desktopPath, const QString& homePath)
    : desktop_(QFile::encodeName(desktopPath)), home_(QDir::cleanPath(homePath)) {}

FolderEntry FolderTree::desktop() const {
  return {FolderKind::Desktop, QCoreApplication::translate("FolderTree", "桌面"), desktop_};
}

std::vector<FolderEntry> FolderTree::desktopChildren(const QByteArrayList& desktopFolders) const {
  std::vector<FolderEntry> result;
  result.push_back({FolderKind::Computer, QCoreApplication::translate("FolderTree", "计算机"), QByteArray()});
  // "/home/user" is shown as "user"; for "/" the last section is empty, so the whole path is
  // shown.
  const QString homeName = home_.section(QLatin1Char('/'), -1);
  result.push_back(
      {FolderKind::Home, homeName.isEmpty() ? home_ : homeName, QFile::encodeName(home_)});
  // Without a desktop directory there is no parent to build paths on, so the names passed in are
  // ignored.
  if (!desktop_.isEmpty())
    for (FolderEntry& entry : folderChildren(desktop_, desktopFolders))
      result.push_back(std::move(entry));
  return result;
}

std::vector<FolderEntry> FolderTree::computerChildren(
    const std::vector<MountedVolume>& volumes) const {
  std::vector<FolderEntry> found;
  // Starts with "/" because that entry is added by hand below; a root reported twice keeps its
  // first entry.
  QSet<QString> seen = {QStringLiteral("/")};
  for (const MountedVolume& volume : volumes) {
    const QString root = QDir::cleanPath(volume.rootPath);
    if (seen.contains(root) || !isBrowsableVolume(root, volume.fileSystemType, home_)) continue;
    seen.insert(root);
    found.push_back({FolderKind::Volume, volume.name, QFile::encodeName(root)});
  }
  const NaturalOrder less;
  std::stable_sort(found.begin(), found.end(),
                   [&](const FolderEntry& a, const FolderEntry& b) { return less(a.name, b.name); });
  // Put in after the sort, so it leads whatever the other volumes are called.
  found.insert(found.begin(), {FolderKind::Volume, QStringLiteral("/"), QByteArrayLiteral("/")});
  return found;
}

std::vector<FolderEntry> FolderTree::folderChildren(const QByteArray& folder,
                                                    const QByteArrayList& names) {
  std::vector<std::pair<QString, QByteArray>> folders;  // shown name, name on disk
  for (const QByteArray& name : names) folders.emplace_back(ShownName(name), name);
  const NaturalOrder less;
  std::sort(folders.begin(), folders.end(), [&](const auto& a, const auto& b) {
    // The second part applies when neither shown name sorts before the other; the bytes then
    // decide, which keeps the order the same from one reading to the next.
    return less(a.first, b.first) || (!less(b.first, a.first) && a.second < b.second);
  });
  std::vector<FolderEntry> result;
  for (const auto& [shown, name] : folders)
    result.push_back({FolderKind::Folder, shown, join(folder, name)});
  return result;
}

bool FolderTree::isBrowsableVolume(const QString& rootPath, const QByteArray& fileSystemType,
                                   const QString& homePath) {
  static const QSet<QByteArray> kPseudo = {
      "proc",       "sysfs",       "devtmpfs",   "devpts",         "tmpfs",     "ramfs",
      "cgroup",     "cgroup2",     "securityfs", "pstore",         "bpf",       "debugfs",
      "tracefs",    "configfs",    "fusectl",    "hugetlbfs",      "mqueue",    "autofs",
      "binfmt_misc", "rpc_pipefs", "nsfs",       "efivarfs",       "selinuxfs", "squashfs",
      "overlay",    "nfsd",        "none",       "fuse.gvfsd-fuse", "fuse.portal",
      "fuse.snapfuse", "fuse.lxcfs"};
  // Tested before the place, so a tmpfs mounted under /media is still refused.
  if (kPseudo.contains(fileSystemType)) return false;
  const QString root = QDir::cleanPath(rootPath);
  const QString home = QDir::cleanPath(homePath);
  for (const char* place : {"/media", "/run/media", "/mnt"})
    if (IsAtOrBelow(root, QLatin1String(place))) return true;
  // A home of "/" would let every mount through, so it is ruled out. The home folder itself is
  // refused even when it is a mount of its own, since it has its own node.
  return !home.isEmpty() && home != QLatin1String("/") && IsAtOrBelow(root, home) && root != home;
}

bool FolderTree::holds(const QByteArray& folder, const QByteArray& path) {
  // A node without a file-system path holds nothing.
  if (folder.isEmpty()) return false;
  if (path == folder) return true;
  if (folder == "/") return path.startsWith('/');
  return path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == '/';
}

QByteArray FolderTree::nextStep(const QByteArray& folder, const QByteArray& path) {
  // From "/home/user" towards "/home/user/photos/2005", rest is "photos/2005" and the result
  // "/home/user/photos". The root is its own separator, so just one byte is skipped there.
  const QByteArray rest = path.mid(folder == "/" ? 1 : folder.size() + 1);
  const qsizetype slash = rest.indexOf('/');
  return join(folder, slash < 0 ? rest : rest.left(slash));
}

QByteArray FolderTree::join(const QByteArray& folder, const QByteArray& name) {
  const std::string joined = JoinPath(folder.toStdString(), name.toStdString());
  return QByteArray(joined.data(), static_cast<qsizetype>(joined.size()));
}

}  // namespace kelvaro
