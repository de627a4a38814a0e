#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "Error.h"
#include "OutputNaming.h"

namespace kelvaro {

// A folder of the tree that cannot be read.
class FolderError : public Error {
 public:
  FolderError(std::string folder, const std::string& text) : Error(text), folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// One folder met on a walk down a folder tree.
struct WalkedFolder {
  std::string path;      // the root as given, then names joined with "/"
  std::string relative;  // below the root: "" for the root, "2005/jan" further down
  dev_t device = 0;      // the folder's identity on disk
  ino_t inode = 0;
  std::vector<std::string> entries;  // its JPEG files, in the file list's order
};

using FolderOrder = std::function<bool(const std::string&, const std::string&)>;

// The folder and every folder below it, depth first: each folder before its
// subfolders, subfolders in the given order of their names. Hidden folders
// are left out and symbolic links to folders are not followed; a folder met
// twice (a bind mount of one of its parents) is walked once. Throws
// FolderError when a folder cannot be read.
std::vector<WalkedFolder> WalkFolderTree(const std::string& root, const FolderOrder& subfolderLess);

}  // namespace kelvaro
