/*
 * Turns paths into comparable identities through stat, so links and different spellings of one
 * existing file give equal results.
 */
#include "FileIdentity.h"

#include "PathText.h"

namespace kelvaro {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string FileKey(const struct stat& st) {
  // The colon keeps device 1, inode 23 ("1:23") apart from device 12, inode 3 ("12:3").
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

bool ReachSameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  const auto fileOrFolder = [](const struct stat& st) {
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
  };
  return fileOrFolder(sa) && fileOrFolder(sb) && SameFile(sa, sb);
}

std::string FileIdentity(const std::string& path) {
  struct stat st {};
  // Creating the file changes its key from "name ..." to "file ...", so keys taken before and
  // after differ.
  if (::stat(path.c_str(), &st) == 0) return "file " + FileKey(st);
  // Not there yet: the same name in the same folder, however the folder is spelled.
  if (::stat(ParentFolder(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return "name " + FileKey(st) + "/" + NameOf(path);
  // With no folder to stat either, only identical spellings match.
  return "path " + path;
}

}  // namespace kelvaro
