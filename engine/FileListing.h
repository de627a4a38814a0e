#pragma once

#include <string>
#include <vector>

namespace kelvaro {

// The file list's pattern.
inline constexpr const char* kJpegMask = "*.jpg;*.jpeg";

// Wildcard match ("*" any run, "?" one character), ASCII letters without regard to case.
bool MatchesWildcard(const std::string& name, const std::string& pattern);

// How often the list shows a file of this name: never for a hidden (dot)
// name, otherwise once for each part of the mask (split at ";", parts taken
// untrimmed) that it matches.
int TimesListed(const std::string& name, const std::string& mask = kJpegMask);

// Names of the folder's files that match the mask (split at ";", parts taken
// untrimmed): regular files and links to them, hidden (dot) files left out,
// sorted without regard to letter case, spelled as stored. Throws Error when
// the folder cannot be read.
std::vector<std::string> ListMatchingFiles(const std::string& folder,
                                           const std::string& mask = kJpegMask);

// Names of the folder's subfolders: not hidden (dot) ones and not symbolic
// links to folders; in the order the folder gives them. Throws Error when the
// folder cannot be read.
std::vector<std::string> ListSubfolders(const std::string& folder);

// Less-than without regard to ASCII letter case, ties broken by the bytes.
bool NameLess(const std::string& a, const std::string& b);

}  // namespace kelvaro
