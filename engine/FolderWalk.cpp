/*
 * Walks a folder tree with a last-in, first-out stack and returns the folders in visiting order.
 * Each folder popped is identified by stat, dropped if its device and inode were seen before, then
 * listed, and its subfolders are pushed. One unreadable folder ends the whole walk with a
 * FolderError, so no partial result comes back.
 */
#include "FolderWalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "Error.h"
#include "FileListing.h"

namespace kelvaro {

std::vector<WalkedFolder> WalkFolderTree(const std::string& root, const FolderOrder& subfolderLess) {
  std::vector<WalkedFolder> folders;
  std::set<std::pair<dev_t, ino_t>> seen;
  // An explicit stack rather than recursion: deep trees cannot overflow it.
  struct Pending {
    std::string path, relative;
  };
  std::vector<Pending> stack{{root, ""}};
  while (!stack.empty()) {
    Pending next = std::move(stack.back());
    stack.pop_back();
    struct stat st;
    if (stat(next.path.c_str(), &st) != 0)
      throw FolderError(next.path, "Cannot read folder \"" + next.path + "\". " + std::strerror(errno));
    // Checked before anything is listed or pushed, so a loop through a bind mount ends here.
    if (!seen.emplace(st.st_dev, st.st_ino).second) continue;
    WalkedFolder folder;
    std::vector<std::string> subfolders;
    try {
      folder.entries = ListMatchingFiles(next.path);
      subfolders = ListSubfolders(next.path);
    } catch (const Error& e) {
      throw FolderError(next.path, e.what());
    }
    std::sort(subfolders.begin(), subfolders.end(), subfolderLess);
    // Pushed last to first, so that the first subfolder is walked next.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
      stack.push_back({JoinPath(next.path, *it), JoinPath(next.relative, *it)});
    // Moved only now, because the loop above still builds the subfolders' paths from next.
    folder.path = std::move(next.path);
    folder.relative = std::move(next.relative);
    folder.device = st.st_dev;
    folder.inode = st.st_ino;
    folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace kelvaro
