/*
 * Joins paths and splits them at the last separator, so that FolderPrefix(path) + NameOf(path)
 * gives the path back.
 */
#include "PathText.h"

namespace kelvaro {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == kSeparator ? folder + name : folder + kSeparator + name;
}

std::string FolderPrefix(const std::string& path) {
  const std::size_t slash = path.rfind(kSeparator);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.rfind(kSeparator);
  if (slash == std::string::npos) return ".";
  // A separator at index 0 is the root; cutting there would leave an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind(kSeparator);
  // A path ending in a separator gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kelvaro
