/*
 * Renames a folder within its parent, asking the kernel to refuse a taken name and checking for
 * one itself where that cannot be done.
 */
#include "platform/shell/FolderRename.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "engine/PathText.h"
#include "platform/shell/FolderTree.h"

namespace kelvaro {

bool IsFolderName(const QByteArray& name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

QByteArray RenamedPath(const QByteArray& path, const QByteArray& name) {
  return FolderTree::join(QByteArray::fromStdString(ParentFolder(path.toStdString())), name);
}

int RenameFolder(const QByteArray& path, const QByteArray& name) {
  if (!IsFolderName(name)) return EINVAL;
  const QByteArray target = RenamedPath(path, name);
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  // These two mean the flag or the call is not supported, so the plain rename below is tried;
  // other errors are final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  struct stat st;
  // lstat also finds a link whose target is gone.
  if (lstat(target.constData(), &st) == 0) return EEXIST;
  return std::rename(path.constData(), target.constData()) == 0 ? 0 : errno;
}

}  // namespace kelvaro
