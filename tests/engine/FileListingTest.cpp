/*
 * Checks wildcard matching and name order on plain strings, then the listing of a real folder. The
 * listing tests share a fixture that makes an empty temporary folder before a test and removes it
 * afterwards, so what a test creates there is the folder's whole content.
 */
#include "engine/FileListing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/Error.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

TEST(Wildcard, MatchesWithoutRegardToCase) {
  struct {
    const char* name;
    const char* pattern;
    bool match;
  } const cases[] = {
      {"a.jpg", "*.jpg", true},      {"A.JPG", "*.jpg", true},     {"a.jpeg", "*.jpg", false},
      {"a.jpg.png", "*.jpg", false}, {".jpg", "*.jpg", true},      {"a.jpgx", "*.jpg", false},
      {"x.jpg.jpg", "*.jpg", true},  {"ab", "a?", true},           {"a", "a?", false},
      {"猫.JPEG", "*.jpeg", true},   {"anything", "*", true},      {"a.jpg", " *.jpg", false},
      {"aXbXc", "a*b*c", true},      {"abc", "a*b*c*d", false},    {"", "*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(Wildcard, SortIgnoresLetterCase) {
  EXPECT_TRUE(NameLess("A.jpeg", "b.JPG"));
  EXPECT_FALSE(NameLess("b.JPG", "A.jpeg"));
  EXPECT_TRUE(NameLess("a", "ab"));
  EXPECT_TRUE(NameLess("A", "a"));  // a stable order for names that differ only in case
}

class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of one another's folder.
    root_ = fs::temp_directory_path() / ("kelvaro_list_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void touch(const std::string& name) { std::ofstream(root_ / name) << "x"; }
  fs::path root_;
};

TEST_F(Listing, ListsMatchingFilesOnly) {
  for (const char* name : {"b.JPG", "A.jpeg", "c.png", ".d.jpg", "照片.jpg", "e.jpg.bak"})
    touch(name);
  // This name and the three links below match *.jpg, but what they stand for decides: the link to
  // a file is listed, while the folder, the link to it and the link to nothing are left out.
  fs::create_directory(root_ / "x.jpg");
  fs::create_symlink(root_ / "b.JPG", root_ / "link.jpg");
  fs::create_symlink(root_ / "missing", root_ / "dangling.jpg");
  fs::create_directory_symlink(root_ / "x.jpg", root_ / "dirlink.jpg");
  EXPECT_EQ(ListMatchingFiles(root_.string()),
            (std::vector<std::string>{"A.jpeg", "b.JPG", "link.jpg", "照片.jpg"}));
  EXPECT_EQ(ListMatchingFiles(root_.string() + "/", "*.png"), std::vector<std::string>{"c.png"});
}

TEST_F(Listing, EachPartOfTheMaskAddsItsMatches) {
  touch("a.jpg");
  // a.jpg matches both parts and is listed twice, since duplicates are not removed.
  EXPECT_EQ(ListMatchingFiles(root_.string(), "*.jpg;a*"),
            (std::vector<std::string>{"a.jpg", "a.jpg"}));
  // The blank after the semicolon stays in the pattern, so the second part matches nothing and one
  // entry remains.
  EXPECT_TRUE(ListMatchingFiles(root_.string(), "*.jpg; *.jpg").size() == 1);
}

TEST_F(Listing, MissingFolderIsAnError) {
  EXPECT_THROW(ListMatchingFiles((root_ / "nope").string()), Error);
}

}  // namespace
}  // namespace kelvaro
