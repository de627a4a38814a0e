/*
 * Builds source and destination paths as text from a naming rule. SingleFilePaths does it alone
 * for one entry, while BatchPaths takes the folder BatchFolder has cut and gets the destination
 * from DestinationFolder and DestinationName. Under a rule that is neither of the two handled,
 * dest stays empty.
 */
#include "OutputNaming.h"


namespace kelvaro {

namespace {

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && path.back() == kSeparator;
}

// An empty folder doesn't end with a separator, so it becomes "/".
std::string WithSeparator(const std::string& folder) {
  return EndsWithSeparator(folder) ? folder : folder + kSeparator;
}

}  // namespace

// The casts keep bytes above 127, as in UTF-8 names, from counting as negative and being trimmed
// where char is signed. Text of blanks alone gives an empty string.
std::string TrimBlanks(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return std::string(text.substr(first, last - first));
}

PathPair SingleFilePaths(const std::string& treePath, const std::string& listFolder,
                         const std::string& entry, NamingRule rule, const std::string& prefix,
                         const std::string& customFolder) {
  PathPair paths;
  paths.src = WithSeparator(listFolder) + entry;
  if (rule == NamingRule::PrefixInSourceFolder) {
    // The tree path and the list folder name the same folder; the separator
    // test looks at the list folder.
    paths.dest = treePath + (EndsWithSeparator(listFolder) ? "" : std::string(1, kSeparator)) +
                 TrimBlanks(prefix) + entry;
  } else if (rule == NamingRule::KeepNameInFolder) {
    // The custom folder is taken as given here; DestinationFolder trims it.
    paths.dest = WithSeparator(customFolder) + entry;
  }
  return paths;
}

std::string BatchFolder(const std::string& treePath) {
  // Only one separator goes: "a//" gives "a/". The root "/" gives "", from which BatchPaths still
  // makes "/name".
  return EndsWithSeparator(treePath) ? treePath.substr(0, treePath.size() - 1) : treePath;
}

PathPair BatchPaths(const std::string& folder, const std::string& entry, NamingRule rule,
                    const std::string& prefix, const std::string& customFolder) {
  PathPair paths;
  paths.src = folder + kSeparator + entry;
  // The separator is always put in, so that a custom root gives "//name".
  if (rule == NamingRule::PrefixInSourceFolder || rule == NamingRule::KeepNameInFolder)
    paths.dest = DestinationFolder(rule, folder, customFolder) + kSeparator +
                 DestinationName(rule, prefix, entry);
  return paths;
}

std::string DestinationFolder(NamingRule rule, const std::string& sourceFolder,
                              const std::string& customFolder, const std::string& relative) {
  // The source folder is already the entry's own, so relative plays no part here.
  if (rule == NamingRule::PrefixInSourceFolder) return sourceFolder;
  if (rule != NamingRule::KeepNameInFolder) return {};
  const std::string folder = TrimBlanks(customFolder);
  // "out" with "x/y" gives "out/x/y".
  return relative.empty() ? folder : JoinPath(folder, relative);
}

std::string DestinationName(NamingRule rule, const std::string& prefix, const std::string& entry) {
  // Only the prefix is trimmed: " t_ " and "a.jpg" give "t_a.jpg".
  return rule == NamingRule::PrefixInSourceFolder ? TrimBlanks(prefix) + entry : entry;
}

}  // namespace kelvaro
