/*
 * Reads folders with readdir and picks out names by entry type and wildcard. ListMatchingFiles
 * splits the mask once, counts the parts each name matches, and only then spends a stat on matches
 * not reported as regular files; the result is sorted with NameLess. ListSubfolders leaves the
 * sorting to its caller. Both hold the DIR in a unique_ptr, so it is closed on every way out,
 * exceptions included.
 */
#include "FileListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Error.h"
#include "LetterCase.h"
#include "OutputNaming.h"

namespace kelvaro {

namespace {

// Empty parts are kept: "a;;b" gives three, and an empty mask gives one empty part, which matches
// no listed name.
std::vector<std::string> SplitMask(const std::string& mask) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = mask.find(';', start);
    parts.push_back(mask.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

int TimesListed(const std::string& name, const std::vector<std::string>& parts) {
  if (name.empty() || name[0] == '.') return 0;
  int matches = 0;
  for (const std::string& part : parts) matches += MatchesWildcard(name, part) ? 1 : 0;
  return matches;
}

}  // namespace

int TimesListed(const std::string& name, const std::string& mask) {
  return TimesListed(name, SplitMask(mask));
}

bool MatchesWildcard(const std::string& name, const std::string& pattern) {
  // Iterative match with one backtrack point for the last "*".
  std::size_t n = 0, p = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      // Mismatch after a "*": the star takes one more character and the pattern behind it is tried
      // again. For "aab" against "*ab", the "b" fails on the second "a", then the star holds the
      // first "a" and the rest matches.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Anything left but stars needs characters the name no longer has, so "a" fails against "a?".
  return p == pattern.size();
}

bool NameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldCase(a[i]);
    const unsigned char y = FoldCase(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Equal but for case: the bytes decide, so "A.jpg" sorts before "a.jpg" and only identical names
  // tie.
  return a < b;
}

std::vector<std::string> ListSubfolders(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) throw Error("Cannot read folder \"" + folder + "\". " + std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    // Some file systems report no type, so lstat settles it; a symbolic link is not S_ISDIR there
    // and stays out.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;  // does not follow a link
      if (lstat(JoinPath(folder, name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    } else if (e->d_type != DT_DIR) {
      continue;
    }
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> ListMatchingFiles(const std::string& folder, const std::string& mask) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) throw Error("Cannot read folder \"" + folder + "\". " + std::strerror(errno));
  const std::vector<std::string> parts = SplitMask(mask);
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    // Each part adds its own matches: a name matching two parts is listed twice.
    const int matches = TimesListed(name, parts);
    if (matches == 0) continue;
    if (e->d_type != DT_REG) {
      struct stat st;  // follows a link: a link to a regular file is listed
      // A dangling link, or a file gone since readdir, fails the stat and is left out without an
      // error.
      if (stat(JoinPath(folder, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    names.insert(names.end(), matches, name);
  }
  std::sort(names.begin(), names.end(), NameLess);
  return names;
}

}  // namespace kelvaro
