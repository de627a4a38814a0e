/*
 * Checks how a source path and a thumbnail path are built from a folder, an entry name and a
 * naming rule. Two tables cover the route for one picture and the route for a batch, which first
 * passes its folder through BatchFolder; a further test compares the two routes on the same input.
 * The remaining tests take the destination folder, the destination name and the trimming of blanks
 * on their own. The paths are only compared as text, so the folders need not exist.
 */
#include "engine/OutputNaming.h"

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

constexpr NamingRule kPrefix = NamingRule::PrefixInSourceFolder;
constexpr NamingRule kFolder = NamingRule::KeepNameInFolder;

struct SingleCase {
  const char* name;
  // Each row gives treePath and listFolder the same folder.
  const char* treePath;
  const char* listFolder;
  const char* entry;
  NamingRule rule;
  // The kFolder rows still pass "tb" here, to show that the prefix stays out of the name under
  // that rule.
  const char* prefix;
  const char* custom;
  // Source first, destination second.
  PathPair expected;
};

// gtest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// SingleCase. Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const SingleCase& c, std::ostream* os) { *os << c.name; }

class SingleFileNaming : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleFileNaming, BuildsPaths) {
  const SingleCase& c = GetParam();
  EXPECT_EQ(SingleFilePaths(c.treePath, c.listFolder, c.entry, c.rule, c.prefix, c.custom),
            c.expected);
}

// The root must not double its separator: "/" and "a.jpg" give "/a.jpg", for the source as well as
// for a custom folder of "/". Trimming takes control characters as well as spaces, so the prefix
// "\tx\n" gives "xa.jpg".
INSTANTIATE_TEST_SUITE_P(
    Table, SingleFileNaming,
    ::testing::Values(
        SingleCase{"prefix in a folder", "/photos", "/photos", "a.jpg", kPrefix, "tb", "",
                   {"/photos/a.jpg", "/photos/tba.jpg"}},
        SingleCase{"prefix at the root", "/", "/", "a.jpg", kPrefix, "tb", "",
                   {"/a.jpg", "/tba.jpg"}},
        SingleCase{"prefix trimmed", "/photos", "/photos", "a.jpg", kPrefix, " t", "",
                   {"/photos/a.jpg", "/photos/ta.jpg"}},
        SingleCase{"prefix trimmed of control characters", "/p", "/p", "a.jpg", kPrefix,
                   "\tx\n", "", {"/p/a.jpg", "/p/xa.jpg"}},
        SingleCase{"custom folder, source at the root", "/", "/", "a.jpg", kFolder, "tb",
                   "/thumbs", {"/a.jpg", "/thumbs/a.jpg"}},
        SingleCase{"custom folder is the root", "/photos", "/photos", "a.jpg", kFolder, "tb",
                   "/", {"/photos/a.jpg", "/a.jpg"}},
        SingleCase{"entry keeps name and case", "/photos", "/photos", "IMG.JPEG", kFolder, "tb",
                   "/thumbs", {"/photos/IMG.JPEG", "/thumbs/IMG.JPEG"}},
        SingleCase{"chinese names", "/照片", "/照片", "猫.jpg", kPrefix, "小", "",
                   {"/照片/猫.jpg", "/照片/小猫.jpg"}}));

struct BatchCase {
  const char* name;
  const char* treePath;
  const char* entry;
  NamingRule rule;
  const char* prefix;
  const char* custom;
  PathPair expected;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class BatchNaming : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchNaming, BuildsPaths) {
  const BatchCase& c = GetParam();
  EXPECT_EQ(BatchPaths(BatchFolder(c.treePath), c.entry, c.rule, c.prefix, c.custom),
            c.expected);
}

// The custom folder loses its outer blanks but keeps a trailing separator, and one more is put
// before the entry: "/thumbs/" gives "/thumbs//a.jpg" and "/" gives "//a.jpg". This differs from
// SingleFilePaths, which gives "/a.jpg" for a custom "/".
INSTANTIATE_TEST_SUITE_P(
    Table, BatchNaming,
    ::testing::Values(
        BatchCase{"prefix in a folder", "/photos", "a.jpg", kPrefix, "tb", "",
                  {"/photos/a.jpg", "/photos/tba.jpg"}},
        BatchCase{"prefix at the root", "/", "a.jpg", kPrefix, "tb", "", {"/a.jpg", "/tba.jpg"}},
        BatchCase{"prefix trimmed", "/photos", "a.jpg", kPrefix, " t ", "",
                  {"/photos/a.jpg", "/photos/ta.jpg"}},
        BatchCase{"custom folder", "/", "a.jpg", kFolder, "", "/thumbs",
                  {"/a.jpg", "/thumbs/a.jpg"}},
        BatchCase{"custom folder trimmed", "/photos", "a.jpg", kFolder, "", "  /thumbs ",
                  {"/photos/a.jpg", "/thumbs/a.jpg"}},
        BatchCase{"custom root doubles the separator", "/photos", "a.jpg", kFolder, "", "/",
                  {"/photos/a.jpg", "//a.jpg"}},
        BatchCase{"custom folder with trailing separator", "/photos", "a.jpg", kFolder, "",
                  "/thumbs/", {"/photos/a.jpg", "/thumbs//a.jpg"}},
        BatchCase{"entry keeps name and case", "/photos", "IMG.JPEG", kFolder, "", "/thumbs",
                  {"/photos/IMG.JPEG", "/thumbs/IMG.JPEG"}}));

// The root becomes empty so that adding "/" and the entry gives "/a.jpg", not "//a.jpg".
TEST(BatchNaming, FolderDropsOneTrailingSeparator) {
  EXPECT_EQ(BatchFolder("/"), "");
  EXPECT_EQ(BatchFolder("/photos"), "/photos");
  EXPECT_EQ(BatchFolder("/photos/"), "/photos");
}

// Only the prefix rule is compared, because the two routes differ for a custom folder of "/".
TEST(Naming, SingleAndBatchAgree) {
  for (const char* folder : {"/", "/photos", "/a/b"}) {
    const PathPair single = SingleFilePaths(folder, folder, "a.jpg", kPrefix, "tb", "");
    const PathPair batch = BatchPaths(BatchFolder(folder), "a.jpg", kPrefix, "tb", "");
    EXPECT_EQ(single, batch) << folder;
  }
}

TEST(Naming, DestinationFolderAndNameOfEachRule) {
  struct Case {
    NamingRule rule;
    const char* source;
    const char* custom;
    // The subfolder below the top of the source tree, repeated under the custom folder by kFolder;
    // empty means no subfolder.
    const char* relative;
    const char* folder;
  };
  // kPrefix ignores both custom and relative and returns the source untouched, even with its
  // trailing separator. kFolder keeps a trailing separator when relative is empty, but uses it as
  // the joint otherwise: "/thumbs/" and "2005" give "/thumbs/2005". An empty custom folder adds no
  // leading separator, which would turn a relative path into one from the root.
  const Case folders[] = {
      {kPrefix, "/photos/", " /thumbs ", "2005", "/photos/"},  // the source as given
      {kPrefix, "/", "", "", "/"},
      {kFolder, "/photos", " /thumbs\t", "", "/thumbs"},
      {kFolder, "/photos", "/thumbs/", "", "/thumbs/"},
      {kFolder, "/photos/2005/jan", "/thumbs", "2005/jan", "/thumbs/2005/jan"},
      {kFolder, "/photos/2005", "/thumbs/", "2005", "/thumbs/2005"},   // not doubled
      {kFolder, "/photos/2005", "/", "2005", "/2005"},                 // mirrored under the root
      {kFolder, "./2005", "", "2005", "2005"},
      {NamingRule::None, "/photos", "/thumbs", "", ""},
  };
  for (const Case& c : folders)
    EXPECT_EQ(DestinationFolder(c.rule, c.source, c.custom, c.relative), c.folder)
        << c.source << " " << c.custom << " " << c.relative;
  EXPECT_EQ(DestinationName(kPrefix, " t\n", "IMG.JPEG"), "tIMG.JPEG");
  EXPECT_EQ(DestinationName(kPrefix, "", "a.jpg"), "a.jpg");
  EXPECT_EQ(DestinationName(kFolder, "tb", "a.jpg"), "a.jpg");
}

// Bytes up to 32 go from both ends only. The multi-byte case matters where char is signed: its
// bytes are then negative and would count as blanks if compared without a cast to unsigned.
TEST(Naming, TrimBlanksKeepsInnerBlanks) {
  EXPECT_EQ(TrimBlanks(" \x01 a b \x1f"), "a b");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanks("字"), "字");  // bytes of multi-byte characters are above 32
}

}  // namespace
}  // namespace kelvaro
