// Splitting paths as text, whatever bytes their names hold.
#include <gtest/gtest.h>

#include <string>

#include "engine/PathText.h"

namespace kelvaro {
namespace {

TEST(PathParts, SplitAtTheLastSeparator) {
  struct Case {
    std::string path, prefix, parent, name;
  };
  // The parent is the prefix less one trailing separator, so "a//" gives "a/", but a lone "/"
  // stays "/" and an empty prefix becomes ".". A backslash is an ordinary byte of the name.
  const Case cases[] = {
      {"name.jpg", "", ".", "name.jpg"},
      {"", "", ".", ""},
      {"/", "/", "/", ""},
      {"/name", "/", "/", "name"},
      {"a/b.jpg", "a/", "a", "b.jpg"},
      {"a/b/", "a/b/", "a/b", ""},
      {"//x", "//", "/", "x"},
      {"a//b", "a//", "a/", "b"},
      {"./x", "./", ".", "x"},
      {"../up/x", "../up/", "../up", "x"},
      {"dir.jpg/photo", "dir.jpg/", "dir.jpg", "photo"},
      {"line\nbreak/\xff\x01 name", "line\nbreak/", "line\nbreak", "\xff\x01 name"},
      {"\\back\\slash", "", ".", "\\back\\slash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderPrefix(c.path), c.prefix) << c.path;
    EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
    EXPECT_EQ(NameOf(c.path), c.name) << c.path;
    // The prefix keeps its separators, so prefix and name join back into the path byte for byte:
    // "a//" and "b" give "a//b".
    if (!c.prefix.empty() || c.path.empty()) EXPECT_EQ(FolderPrefix(c.path) + NameOf(c.path), c.path);
  }
}

}  // namespace
}  // namespace kelvaro
