#pragma once

#include <vector>

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace kelvaro {

enum class FolderKind { Desktop, Computer, Volume, Home, Folder };

// One node as the tree shows it. The path is as on disk (a name that is not
// UTF-8 keeps its bytes); empty for a node without a file-system path.
struct FolderEntry {
  FolderKind kind = FolderKind::Folder;
  QString name;
  QByteArray path;
};

// A mounted volume as the system reports it.
struct MountedVolume {
  QString name;
  QString rootPath;
  QByteArray fileSystemType;
};

// What the folder tree shows, from the facts about the machine it is handed;
// it reads nothing itself:
//
//   桌面 (the desktop directory)
//     计算机 (no file-system path)
//       /  and the other mounted volumes a person browses
//     the home folder
//     the desktop directory's own folders
//
// Folders stand in natural order of their shown names (NaturalOrder); names
// shown alike stand in byte order.
class FolderTree {
 public:
  FolderTree(const QString& desktopPath, const QString& homePath);

  FolderEntry desktop() const;
  // 计算机, the home folder, then the desktop directory's subfolders.
  std::vector<FolderEntry> desktopChildren(const QByteArrayList& desktopFolders) const;
  // "/", then each browsable volume once, in natural order of their names.
  std::vector<FolderEntry> computerChildren(const std::vector<MountedVolume>& volumes) const;
  // A folder's subfolders, from their names as on disk.
  static std::vector<FolderEntry> folderChildren(const QByteArray& folder,
                                                 const QByteArrayList& names);

  // Whether a mounted volume other than "/" is one a person would browse: a
  // real file system mounted under /media, /run/media, /mnt or the home
  // folder; not a pseudo or system file system, not a snap's squashfs image,
  // not a system partition (/boot, /var, ...) that "/" already leads to.
  static bool isBrowsableVolume(const QString& rootPath, const QByteArray& fileSystemType,
                                const QString& homePath);
  // Whether `path` is `folder` or lies below it (both cleaned, as bytes).
  static bool holds(const QByteArray& folder, const QByteArray& path);
  // The folder's path with one more part of `path`, which it holds and is not.
  static QByteArray nextStep(const QByteArray& folder, const QByteArray& path);
  // A folder's path inside its parent: "/" joined without doubling.
  static QByteArray join(const QByteArray& folder, const QByteArray& name);

 private:
  QByteArray desktop_;
  QString home_;
};

}  // namespace kelvaro
