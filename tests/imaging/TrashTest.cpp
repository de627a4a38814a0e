// Moving a file to the desktop's trash: the home trash of a HOME set by the
// test, the trash folders of another file system (a tmpfs mounted in a mount
// namespace of the test's own, where the machine allows it), names that
// collide, odd names, and every way it can fail leaving the file in place.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "JpegFixtures.h"
#include "platform/imaging/Trash.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string Text(const std::string& path) {
  const Bytes bytes = testing::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Every entry below root, links not followed, with a file's bytes; folders
// too unless filesOnly.
std::map<std::string, std::string> Tree(const fs::path& root, bool filesOnly = false) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(root)) return entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).string();
    if (e.is_symlink())
      entries[name] = "link";
    else if (e.is_regular_file())
      entries[name] = Text(e.path().string());
    else if (!filesOnly)
      entries[name] = "folder";
  }
  return entries;
}

class Trash : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelvaro-trash-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "pics");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const std::string& text) {
    const std::string at = (dir_ / "pics" / name).string();
    testing::WriteFile(at, Bytes(text.begin(), text.end()));
    return at;
  }
  std::string homeTrash() const { return (dir_ / "home/.local/share/Trash").string(); }

  fs::path dir_;
};

// The .trashinfo of a file that came from location.
void ExpectInfo(const std::string& info, const std::string& location) {
  const std::regex form("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  std::smatch m;
  const std::string text = Text(info);
  ASSERT_TRUE(std::regex_match(text, m, form)) << text;
  EXPECT_EQ(m[1].str(), location);
}

TEST_F(Trash, AFileOnTheHomeFileSystemGoesToTheHomeTrash) {
  const std::string at = put("t1.jpg", "a photo");
  TrashedFile moved;
  ASSERT_EQ(MoveToTrash(at, moved), 0);
  EXPECT_FALSE(fs::exists(at));
  EXPECT_EQ(moved.original, at);
  EXPECT_EQ(moved.file, homeTrash() + "/files/t1.jpg");
  EXPECT_EQ(moved.info, homeTrash() + "/info/t1.jpg.trashinfo");
  EXPECT_EQ(Tree(homeTrash()), (std::map<std::string, std::string>{
                                   {"files", "folder"},
                                   {"files/t1.jpg", "a photo"},
                                   {"info", "folder"},
                                   {"info/t1.jpg.trashinfo", Text(moved.info)}}));
  ExpectInfo(moved.info, fs::canonical(dir_).string() + "/pics/t1.jpg");
  // Made where missing, private to the user.
  for (const std::string& folder : {homeTrash(), homeTrash() + "/files", homeTrash() + "/info"})
    EXPECT_EQ(Mode(folder) & 0777, 0700u) << folder;
}

TEST_F(Trash, TheDataHomeIsWhereTheHomeTrashIsWhenItIsAbsolute) {
  const std::string data = (dir_ / "data").string();
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  TrashedFile moved;
  ASSERT_EQ(MoveToTrash(put("a.jpg", "one"), moved), 0);
  EXPECT_EQ(Text(data + "/Trash/files/a.jpg"), "one");
  // A relative one is ignored.
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  ASSERT_EQ(MoveToTrash(put("b.jpg", "two"), moved), 0);
  EXPECT_EQ(Text(homeTrash() + "/files/b.jpg"), "two");
}

TEST_F(Trash, AFolderSpelledOtherwiseGivesTheRealPath) {
  fs::create_directory_symlink("pics", dir_ / "via");
  put("a.jpg", "one");
  TrashedFile moved;
  ASSERT_EQ(MoveToTrash((dir_ / "via/../via//a.jpg").string(), moved), 0);
  ExpectInfo(moved.info, fs::canonical(dir_).string() + "/pics/a.jpg");
}

TEST_F(Trash, NamesThatCollideAreKeptApart) {
  fs::create_directories(dir_ / "pics/k");
  // Left over from elsewhere: a file without info and an info without a file.
  fs::create_directories(homeTrash() + "/files");
  fs::create_directories(homeTrash() + "/info");
  testing::WriteFile(homeTrash() + "/files/a.3.jpg", Bytes{'x'});
  testing::WriteFile(homeTrash() + "/info/a.4.jpg.trashinfo", Bytes{'y'});
  std::vector<TrashedFile> moved(4);
  ASSERT_EQ(MoveToTrash(put("a.jpg", "first"), moved[0]), 0);
  ASSERT_EQ(MoveToTrash(put("k/a.jpg", "second"), moved[1]), 0);
  ASSERT_EQ(MoveToTrash(put("a.jpg", "third"), moved[2]), 0);
  ASSERT_EQ(MoveToTrash(put("a", "fourth"), moved[3]), 0);
  const std::string real = fs::canonical(dir_).string() + "/pics/";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a.jpg", "first"}, {"a.2.jpg", "second"}, {"a.5.jpg", "third"}, {"a", "fourth"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(moved[i].file, homeTrash() + "/files/" + expected[i].first);
    EXPECT_EQ(Text(moved[i].file), expected[i].second);
    ExpectInfo(moved[i].info, real + (i == 1 ? "k/a.jpg" : i == 3 ? "a" : "a.jpg"));
  }
  EXPECT_EQ(Text(homeTrash() + "/files/a.3.jpg"), "x");
  EXPECT_EQ(Text(homeTrash() + "/info/a.4.jpg.trashinfo"), "y");
}

TEST_F(Trash, OddNamesAreEscapedInTheInfoAndLongOnesShortened) {
  const std::string odd = std::string("a b%\x01\n\xff\xc3\xa9.jpg");
  TrashedFile moved;
  ASSERT_EQ(MoveToTrash(put(odd, "odd"), moved), 0);
  EXPECT_EQ(Text(homeTrash() + "/files/" + odd), "odd");
  ExpectInfo(moved.info, fs::canonical(dir_).string() + "/pics/a%20b%25%01%0A%FF%C3%A9.jpg");

  // 250 bytes of two-byte characters: with ".trashinfo" the info would not fit.
  std::string longName;
  while (longName.size() < 246) longName += "\xc3\xa9";
  longName += ".jpg";
  ASSERT_EQ(MoveToTrash(put(longName, "long"), moved), 0);
  const std::string name = fs::path(moved.file).filename().string();
  EXPECT_LE(name.size() + 10, 255u);
  EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
  EXPECT_EQ(name.substr(0, name.size() - 4).size() % 2, 0u) << "cut inside a character";
  EXPECT_EQ(Text(moved.file), "long");
  std::string escaped;
  for (std::size_t i = 0; i < 123; ++i) escaped += "%C3%A9";
  ExpectInfo(moved.info, fs::canonical(dir_).string() + "/pics/" + escaped + ".jpg");
}

TEST_F(Trash, ATrashThatCannotBeMadeLeavesTheFileWhereItWas) {
  const struct {
    const char* name;
    std::string blocker;  // made a plain file
    int error;
  } cases[] = {
      {"the trash is a file", homeTrash(), ENOTDIR},
      {"its files folder is a file", homeTrash() + "/files", ENOTDIR},
      {"its info folder is a file", homeTrash() + "/info", ENOTDIR},
      {"the data home is a file", (dir_ / "home/.local/share").string(), ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "home");
    fs::create_directories(fs::path(c.blocker).parent_path());
    testing::WriteFile(c.blocker, Bytes{'b'});
    const std::string at = put("t1.jpg", "a photo");
    const auto before = Tree(dir_);
    TrashedFile moved;
    EXPECT_EQ(MoveToTrash(at, moved), c.error);
    EXPECT_EQ(Tree(dir_), before);  // nothing made or moved, not even a folder
  }
}

TEST_F(Trash, AFileThatIsNotThereIsAnError) {
  TrashedFile moved;
  EXPECT_EQ(MoveToTrash((dir_ / "pics/none.jpg").string(), moved), ENOENT);
  EXPECT_FALSE(fs::exists(homeTrash()));
}

TEST_F(Trash, PutBackUndoesTheMoveUnlessTheNameWasTaken) {
  const std::string at = put("t1.jpg", "a photo");
  TrashedFile moved;
  ASSERT_EQ(MoveToTrash(at, moved), 0);
  EXPECT_TRUE(PutBack(moved));
  EXPECT_EQ(Text(at), "a photo");
  EXPECT_FALSE(fs::exists(moved.file));
  EXPECT_FALSE(fs::exists(moved.info));

  ASSERT_EQ(MoveToTrash(at, moved), 0);
  put("t1.jpg", "taken");
  EXPECT_FALSE(PutBack(moved));
  EXPECT_EQ(Text(at), "taken");
  EXPECT_EQ(Text(moved.file), "a photo");
  EXPECT_TRUE(fs::exists(moved.info));
}

// The trash folders of a file system other than the home's: a tmpfs mounted
// in a mount namespace of this test process's own, gone with the process.
class OtherFileSystem : public Trash {
 protected:
  void SetUp() override {
    Trash::SetUp();
    top_ = (dir_ / "card").string();
    fs::create_directories(top_);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("kelvaro-test", top_.c_str(), "tmpfs", 0, "size=1m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounted_ = true;
    fs::create_directories(top_ + "/DCIM/100");
  }
  void TearDown() override {
    if (mounted_) ::umount2(top_.c_str(), MNT_DETACH);
    Trash::TearDown();
  }
  std::string card(const std::string& name, const std::string& text) {
    const std::string at = top_ + "/DCIM/100/" + name;
    testing::WriteFile(at, Bytes(text.begin(), text.end()));
    return at;
  }

  std::string top_;
  bool mounted_ = false;
  const std::string uid_ = std::to_string(::getuid());
};

TEST_F(OtherFileSystem, AUserTrashIsMadeAtItsTop) {
  TrashedFile moved;
  ASSERT_EQ(MoveToTrash(card("t1.jpg", "a photo"), moved), 0);
  const std::string trash = top_ + "/.Trash-" + uid_;
  EXPECT_EQ(moved.file, trash + "/files/t1.jpg");
  EXPECT_EQ(Text(moved.file), "a photo");
  EXPECT_EQ(Mode(trash) & 0777, 0700u);
  // Relative to the top, so that it holds wherever the card is mounted.
  ExpectInfo(moved.info, "DCIM/100/t1.jpg");
  EXPECT_FALSE(fs::exists(homeTrash()));
}

TEST_F(OtherFileSystem, TheAdministratorsTrashIsUsedOnlyWhenSafe) {
  const struct {
    const char* name;
    std::function<void(const std::string& shared)> make;
    bool used;
  } cases[] = {
      {"sticky folder", [](const std::string& s) { fs::create_directory(s); ::chmod(s.c_str(), 01777); }, true},
      {"without the sticky bit", [](const std::string& s) { fs::create_directory(s); ::chmod(s.c_str(), 0777); }, false},
      {"a link to a sticky folder",
       [this](const std::string& s) {
         fs::create_directory(top_ + "/elsewhere");
         ::chmod((top_ + "/elsewhere").c_str(), 01777);
         fs::create_directory_symlink("elsewhere", s);
       },
       false},
      {"a file", [](const std::string& s) { testing::WriteFile(s, Bytes{'f'}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shared = top_ + "/.Trash";
    c.make(shared);
    TrashedFile moved;
    ASSERT_EQ(MoveToTrash(card("t1.jpg", "a photo"), moved), 0);
    const std::string trash = c.used ? shared + "/" + uid_ : top_ + "/.Trash-" + uid_;
    EXPECT_EQ(moved.file, trash + "/files/t1.jpg");
    EXPECT_EQ(Text(moved.file), "a photo");
    ExpectInfo(moved.info, "DCIM/100/t1.jpg");
    fs::remove_all(shared);
    fs::remove_all(top_ + "/elsewhere");
    fs::remove_all(top_ + "/.Trash-" + uid_);
  }
}

TEST_F(OtherFileSystem, AUserTrashThatIsNotTheUsersOwnIsNotUsed) {
  const std::string trash = top_ + "/.Trash-" + uid_;
  const struct {
    const char* name;
    std::function<void()> make;
    int error;
  } cases[] = {
      {"a file", [&] { testing::WriteFile(trash, Bytes{'f'}); }, ENOTDIR},
      {"a link to a folder",
       [&] {
         fs::create_directory(top_ + "/elsewhere");
         fs::create_directory_symlink("elsewhere", trash);
       },
       ENOTDIR},
      {"another user's folder",
       [&] {
         fs::create_directory(trash);
         ASSERT_EQ(::chown(trash.c_str(), ::getuid() + 1, ::getgid()), 0);
       },
       EPERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error == EPERM && ::geteuid() != 0) continue;  // only root gives a folder away
    c.make();
    const std::string at = card("t1.jpg", "a photo");
    const auto before = Tree(top_);
    TrashedFile moved;
    EXPECT_EQ(MoveToTrash(at, moved), c.error);
    EXPECT_EQ(Tree(top_), before);
    fs::remove_all(trash);
    fs::remove_all(top_ + "/elsewhere");
  }
}

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

// A home trash that cannot be written, as root too: the trash folder bound
// read-only over itself in the test's own mount namespace.
TEST_F(Trash, AReadOnlyTrashLeavesTheFileWhereItWas) {
  const std::string trash = homeTrash();
  fs::create_directories(trash + "/files");
  fs::create_directories(trash + "/info");
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(trash.c_str(), trash.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind a folder here: " << std::strerror(errno);
  const bool readOnly =
      ::mount(nullptr, trash.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  const int error = errno;
  if (!readOnly) {
    ::umount2(trash.c_str(), MNT_DETACH);
    GTEST_SKIP() << "cannot make it read-only: " << std::strerror(error);
  }
  const std::string at = put("t1.jpg", "a photo");
  TrashedFile moved;
  EXPECT_EQ(MoveToTrash(at, moved), EROFS);
  EXPECT_EQ(Text(at), "a photo");
  EXPECT_TRUE(fs::is_empty(trash + "/files"));
  EXPECT_TRUE(fs::is_empty(trash + "/info"));
  ::umount2(trash.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace kelvaro
