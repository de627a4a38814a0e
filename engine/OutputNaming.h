#pragma once

#include <string>
#include <string_view>

#include "PathText.h"

namespace kelvaro {

enum class NamingRule : int {
  None = 0,
  PrefixInSourceFolder = 1,
  KeepNameInFolder = 2,
};

// Removes every leading and trailing character whose code is 32 or below.
std::string TrimBlanks(std::string_view text);

struct PathPair {
  std::string src;
  std::string dest;
  friend bool operator==(const PathPair&, const PathPair&) = default;
};

// The destination rules below keep their own separators: they are the naming
// rules, not a path join (JoinPath).

// Paths for the entry selected in the file list.
PathPair SingleFilePaths(const std::string& treePath, const std::string& listFolder,
                         const std::string& entry, NamingRule rule, const std::string& prefix,
                         const std::string& customFolder);

// The batch folder F: the tree path with one trailing separator removed.
std::string BatchFolder(const std::string& treePath);

// Paths for one listed entry of a batch run, from the batch folder F.
PathPair BatchPaths(const std::string& folder, const std::string& entry, NamingRule rule,
                    const std::string& prefix, const std::string& customFolder);

// The folder a batch thumbnail goes to: under rule 1 the source folder, under
// rule 2 the custom folder, trimmed, with a folder found below a named one
// mirrored under it (relative: its path below the named folder, joined
// without doubling a separator; "" for the named folder itself). "" under
// neither rule.
std::string DestinationFolder(NamingRule rule, const std::string& sourceFolder,
                              const std::string& customFolder, const std::string& relative = {});

// A thumbnail's name in that folder: the entry, after the trimmed prefix
// under rule 1.
std::string DestinationName(NamingRule rule, const std::string& prefix, const std::string& entry);

}  // namespace kelvaro
