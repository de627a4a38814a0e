// Moving a file to the desktop's trash: the home trash of a HOME set by the
// test, the trash folders of another file system (a tmpfs mounted in a mount
// namespace of the test's own, where the machine allows it), names that
// collide, odd names, and every way it can fail leaving the file in place and
// nothing made for it. Another local user's folders and links to them, set
// where the trash's folders should be or swapped in while files are moved,
// never receive a file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "JpegFixtures.h"
#include "platform/files/Trash.h"
#include "tests/support/WithoutRights.h"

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

// Another local user, who owns the folders of the attacks; only root can
// give a folder away.
const uid_t kOtherUser = ::geteuid() + 4321;

// A folder at path owned by the other user where that can be, open to all.
void OthersFolder(const std::string& path) {
  fs::create_directories(path);
  ::chmod(path.c_str(), 0777);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
  }
}

// A mount namespace of this process's own, where a tmpfs can be mounted: as
// root directly, as anyone else inside a user namespace that maps only the
// user's own IDs, so that the test still runs as that user. Empty, or why not.
std::string PrivateMounts() {
  const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::geteuid() == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::strerror(errno);
    for (const auto& [file, text] : {std::pair<const char*, std::string>{"/proc/self/setgroups", "deny"},
                                     {"/proc/self/uid_map", uid + " " + uid + " 1"},
                                     {"/proc/self/gid_map", gid + " " + gid + " 1"}}) {
      const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
      const bool written =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      if (!written) return std::string("cannot write ") + file;
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::strerror(errno);
  return "";
}

// The bytes a Path line of a .trashinfo stands for: each %XX one byte, as a
// file manager decodes it to put the file back.
std::string Decoded(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// The Path line of a .trashinfo.
std::string InfoPath(const std::string& info) {
  const std::string text = Text(info);
  const std::size_t at = text.find("\nPath=");
  if (at == std::string::npos) return "";
  return text.substr(at + 6, text.find('\n', at + 6) - at - 6);
}

// Swaps each folder for a link to another user's folder and back, over and
// over until destroyed: what someone who may rename in the folder above does
// between a check of the folder and its use.
class Swapper {
 public:
  // (folder, the other user's folder its link points to)
  explicit Swapper(const std::vector<std::pair<std::string, std::string>>& swaps) {
    for (const auto& [folder, target] : swaps) {
      fs::create_directory_symlink(target, folder + ".link");
      links_.push_back(folder);
    }
    thread_ = std::thread([this] {
      // One folder at a time: a swapped one leads into the other user's.
      for (std::size_t round = 0; !stop_; ++round) {
        const std::string& folder = links_[round % links_.size()];
        Exchange(folder);
        std::this_thread::yield();
        Exchange(folder);
        ++rounds_;
      }
    });
  }
  ~Swapper() {
    stop_ = true;
    thread_.join();
    for (const std::string& folder : links_) fs::remove(folder + ".link");
  }
  long rounds() const { return rounds_; }

 private:
  static void Exchange(const std::string& folder) {
    const std::string link = folder + ".link";
    ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  }
  std::vector<std::string> links_;
  std::atomic<bool> stop_{false};
  std::atomic<long> rounds_{0};
  std::thread thread_;
};

// Trashes files made in folder while the trash's folders are swapped. Every
// file is then found below root once with its bytes (at its name where the
// trash refused it, in a trash of the user's), and the other user's folder is
// as it was.
void ExpectNothingElsewhere(const std::string& root, const std::string& folder, const std::string& others,
                            const std::vector<std::pair<std::string, std::string>>& swaps) {
  const auto othersBefore = Tree(others);
  const int count = 200;
  int refused = 0;
  {
    const Swapper swapper(swaps);
    for (int i = 0; i < count; ++i) {
      const std::string text = "photo " + std::to_string(i);
      const std::string at = folder + "/f" + std::to_string(i) + ".jpg";
      testing::WriteFile(at, Bytes(text.begin(), text.end()));
      TrashedFile moved;
      if (MoveToTrash(at, moved) != 0) ++refused;
    }
    EXPECT_GT(swapper.rounds(), 0);
  }
  EXPECT_EQ(Tree(others), othersBefore) << "something reached the other user's folder";
  std::map<std::string, int> found;
  for (const auto& [name, text] : Tree(root, true)) ++found[text];
  for (int i = 0; i < count; ++i) EXPECT_EQ(found["photo " + std::to_string(i)], 1) << i;
  ::testing::Test::RecordProperty("refused", refused);
  std::printf("%d of %d refused while the folders were swapped\n", refused, count);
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

// The user's own trash folders must be folders of the user's, not links: one
// that another user made or swapped in is refused, and nothing is made.
TEST_F(Trash, TheHomeTrashIsUsedOnlyWhenItIsTheUsersOwn) {
  const std::string trash = homeTrash();
  const struct {
    const char* name;
    std::string at;  // made the other user's folder, or a link to one
    bool link;
    int error;
  } cases[] = {
      {"the trash is another user's", trash, false, EPERM},
      {"the trash is a link to another user's folder", trash, true, ENOTDIR},
      {"its files are another user's", trash + "/files", false, EPERM},
      {"its files are a link to another user's folder", trash + "/files", true, ENOTDIR},
      {"its info is another user's", trash + "/info", false, EPERM},
      {"its info is a link to another user's folder", trash + "/info", true, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.link && ::geteuid() != 0) continue;  // only root gives a folder away
    fs::remove_all(dir_ / "home");
    fs::remove_all(dir_ / "others");
    fs::create_directories(fs::path(c.at).parent_path());
    if (c.link) {
      OthersFolder((dir_ / "others").string());
      fs::create_directory_symlink(dir_ / "others", c.at);
    } else {
      OthersFolder(c.at);
    }
    const std::string at = put("t1.jpg", "a photo");
    const auto before = Tree(dir_);
    TrashedFile moved;
    EXPECT_EQ(MoveToTrash(at, moved), c.error);
    EXPECT_EQ(Tree(dir_), before);  // nothing moved or made, nothing in the other user's folder
  }
}

TEST_F(Trash, ASwapOfTheHomeTrashForALinkSendsNothingElsewhere) {
  const std::string trash = homeTrash(), others = (dir_ / "others").string();
  for (const char* sub : {"", "/files", "/info"}) OthersFolder(others + sub);
  TrashedFile moved;
  ASSERT_EQ(MoveToTrash(put("first.jpg", "first"), moved), 0);  // the trash's folders made
  ExpectNothingElsewhere(
      dir_.string(), (dir_ / "pics").string(), others,
      {{trash, others}, {trash + "/files", others + "/files"}, {trash + "/info", others + "/info"}});
}

// A name of bytes that are not UTF-8 (Latin-1 here) keeps them: the name in
// the trash is the same bytes, the Path line decodes to the very path, as
// GLib's own trash writes it, and putting back gives the name again.
TEST_F(Trash, ANameThatIsNotUtf8KeepsItsBytes) {
  const std::string folder = "caf\xe9", name = "\xc9t\xe9 \x80\xff.jpg";
  fs::create_directories(dir_ / "pics" / folder);
  const std::string at = put(folder + "/" + name, "latin-1");
  const std::string real = fs::canonical(dir_).string() + "/pics/" + folder + "/" + name;
  TrashedFile moved;
  ASSERT_EQ(MoveToTrash(at, moved), 0);
  EXPECT_EQ(Tree(homeTrash() + "/files"), (std::map<std::string, std::string>{{name, "latin-1"}}));
  EXPECT_EQ(Decoded(InfoPath(moved.info)), real);
  EXPECT_EQ(InfoPath(moved.info)
                .find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~/%"),
            std::string::npos);

  if (std::system("command -v gio >/dev/null 2>&1") == 0) {
    put(folder + "/" + name, "latin-1");
    fs::create_directories(dir_ / "glib");
    const std::string command =
        "HOME='" + (dir_ / "glib").string() + "' XDG_DATA_HOME= gio trash '" + at + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string glib = (dir_ / "glib/.local/share/Trash").string();
    EXPECT_EQ(Tree(glib + "/files"), Tree(homeTrash() + "/files"));
    EXPECT_EQ(Decoded(InfoPath(glib + "/info/" + name + ".trashinfo")), Decoded(InfoPath(moved.info)));
  }
  ASSERT_TRUE(PutBack(moved));
  EXPECT_EQ(Tree(dir_ / "pics" / folder), (std::map<std::string, std::string>{{name, "latin-1"}}));

  // Too long: cut to fit, not emptied by bytes that only look like the inside of a character.
  const std::string longName = std::string(246, '\x80') + ".jpg";
  ASSERT_EQ(MoveToTrash(put(longName, "long"), moved), 0);
  EXPECT_EQ(fs::path(moved.file).filename().string(), std::string(241, '\x80') + ".jpg");
  EXPECT_EQ(Text(moved.file), "long");
}

// The trash folders of a file system other than the home's: a tmpfs mounted
// in a mount namespace of this test process's own, gone with the process.
class OtherFileSystem : public Trash {
 protected:
  void SetUp() override {
    Trash::SetUp();
    top_ = (dir_ / "card").string();
    fs::create_directories(top_);
    if (const std::string why = PrivateMounts(); !why.empty())
      GTEST_SKIP() << "no mount namespace of the test's own: " << why;
    if (::mount("kelvaro-test", top_.c_str(), "tmpfs", 0, "size=8m") != 0)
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
      // Made by the test's user: root's, and so used, only when that is root.
      {"sticky folder",
       [](const std::string& s) {
         fs::create_directory(s);
         ::chmod(s.c_str(), 01777);
       },
       ::geteuid() == 0},
      {"without the sticky bit",
       [](const std::string& s) {
         fs::create_directory(s);
         ::chmod(s.c_str(), 0777);
       },
       false},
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

// Another user's folders where the trash of the card would be: never used,
// the next trash taken where there is one, and nothing made for a trash that
// is refused. Rows that give a folder away need root.
TEST_F(OtherFileSystem, AnotherUsersFoldersAreNeverUsed) {
  const std::string shared = top_ + "/.Trash", own = top_ + "/.Trash-" + uid_, others = top_ + "/others";
  const auto sticky = [](const std::string& path) {
    fs::create_directories(path);
    ::chmod(path.c_str(), 01777);
  };
  const auto link = [&](const std::string& at) {
    OthersFolder(others);
    fs::create_directories(fs::path(at).parent_path());
    fs::create_directory_symlink(others, at);
  };
  const struct {
    const char* name;
    bool needsRoot;
    std::function<void()> make;
    std::string trash;  // where the file goes, "" when refused
    int error;
  } cases[] = {
      // Its owner could swap the user's folder in it for a link at any time.
      {"a sticky .Trash of another user's holding the user's .Trash/UID", true,
       [&] {
         OthersFolder(shared);
         ::chmod(shared.c_str(), 01777);
         fs::create_directories(shared + "/" + uid_ + "/files");
         fs::create_directories(shared + "/" + uid_ + "/info");
       },
       own, 0},
      {"root's .Trash/UID made by another user", true,
       [&] {
         sticky(shared);
         OthersFolder(shared + "/" + uid_);
       },
       own, 0},
      {"root's .Trash/UID with another user's files", true,
       [&] {
         sticky(shared);
         OthersFolder(shared + "/" + uid_ + "/files");
       },
       own, 0},
      {"root's .Trash/UID with a link for info", true,
       [&] {
         sticky(shared);
         link(shared + "/" + uid_ + "/info");
       },
       own, 0},
      {".Trash-UID with another user's files", true, [&] { OthersFolder(own + "/files"); }, "", EPERM},
      {".Trash-UID with another user's info", true, [&] { OthersFolder(own + "/info"); }, "", EPERM},
      {".Trash-UID with a link for files", false, [&] { link(own + "/files"); }, "", ENOTDIR},
      {".Trash-UID with a link for info", false, [&] { link(own + "/info"); }, "", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    c.make();
    const std::string at = card("t1.jpg", "a photo");
    auto expected = Tree(top_);
    TrashedFile moved;
    EXPECT_EQ(MoveToTrash(at, moved), c.error);
    if (!c.trash.empty()) {
      EXPECT_EQ(moved.file, c.trash + "/files/t1.jpg");
      expected.erase("DCIM/100/t1.jpg");
      const std::string trash = fs::path(c.trash).lexically_relative(top_).string();
      for (const std::string& folder : {trash, trash + "/files", trash + "/info"})
        expected[folder] = "folder";
      expected[trash + "/files/t1.jpg"] = "a photo";
      expected[trash + "/info/t1.jpg.trashinfo"] = Text(moved.info);
    }
    // Nothing else made or moved, nothing in the other user's folders.
    EXPECT_EQ(Tree(top_), expected);
    for (const std::string& path : {shared, own, others}) fs::remove_all(path);
  }
}

TEST_F(OtherFileSystem, ASwapOfTheCardsTrashForALinkSendsNothingElsewhere) {
  const std::string others = top_ + "/others";
  for (const char* sub : {"", "/files", "/info"}) OthersFolder(others + sub);
  // The user's own trash, and root's shared one where the test can make it:
  // a shared one refused while swapped leaves the file to the user's own.
  std::vector<std::pair<std::string, std::string>> swaps;
  for (const bool shared : {false, true}) {
    if (shared && ::geteuid() != 0) continue;
    if (shared) {
      fs::create_directory(top_ + "/.Trash");
      ::chmod((top_ + "/.Trash").c_str(), 01777);
    }
    TrashedFile moved;
    ASSERT_EQ(MoveToTrash(card(shared ? "second.jpg" : "first.jpg", "first"), moved), 0);
    const std::string trash = fs::path(moved.file).parent_path().parent_path().string();
    swaps.insert(
        swaps.end(),
        {{trash, others}, {trash + "/files", others + "/files"}, {trash + "/info", others + "/info"}});
  }
  ExpectNothingElsewhere(top_, top_ + "/DCIM/100", others, swaps);
}

// An ordinary user beside another (the user without rights, when the test
// runs as root): in the sticky .Trash root made on the card the user's
// .Trash/UID is used, and swapping it or its files or info for a link into
// the other user's folder sends nothing there; a sticky .Trash of the other
// user's is passed over for the user's own .Trash-UID.
TEST_F(OtherFileSystem, AnOrdinaryUsersSharedTrashIsSafeFromAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be one user beside another";
  const std::string shared = top_ + "/.Trash", others = top_ + "/others";
  for (const char* sub : {"", "/files", "/info"}) OthersFolder(others + sub);
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  {
    const testing::AsAnotherUser user({top_ + "/DCIM"});
    const std::string trash = shared + "/" + std::to_string(::geteuid());
    TrashedFile moved;
    ASSERT_EQ(MoveToTrash(card("first.jpg", "first"), moved), 0);
    EXPECT_EQ(moved.file, trash + "/files/first.jpg");
    ExpectNothingElsewhere(
        top_, top_ + "/DCIM/100", others,
        {{trash, others}, {trash + "/files", others + "/files"}, {trash + "/info", others + "/info"}});
  }
  fs::remove_all(shared);
  OthersFolder(shared);
  ::chmod(shared.c_str(), 01777);
  const auto othersBefore = Tree(shared);
  const testing::AsAnotherUser user({top_ + "/DCIM"});
  TrashedFile moved;
  ASSERT_EQ(MoveToTrash(card("last.jpg", "last"), moved), 0);
  EXPECT_EQ(moved.file, top_ + "/.Trash-" + std::to_string(::geteuid()) + "/files/last.jpg");
  EXPECT_EQ(Text(moved.file), "last");
  EXPECT_EQ(Tree(shared), othersBefore);
}

// Full, the card's file system refuses the info folder after the trash and
// its files folder were made: both go again, the shared trash's as well.
TEST_F(OtherFileSystem, ATrashRefusedHalfWayLeavesNoFolderItMade) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "with root's shared trash" : "the user's own trash");
    if (shared && ::geteuid() != 0) continue;
    if (shared) {
      fs::create_directory(top_ + "/.Trash");
      ::chmod((top_ + "/.Trash").c_str(), 01777);
    }
    const std::string at = card("t1.jpg", "a photo");
    struct statvfs fsInfo {};
    ASSERT_EQ(::statvfs(top_.c_str(), &fsInfo), 0);
    const std::string options = "nr_inodes=" + std::to_string(fsInfo.f_files - fsInfo.f_ffree + 2);
    ASSERT_EQ(::mount(nullptr, top_.c_str(), nullptr, MS_REMOUNT, options.c_str()), 0)
        << std::strerror(errno);
    const auto before = Tree(top_);
    TrashedFile moved;
    EXPECT_EQ(MoveToTrash(at, moved), ENOSPC);
    EXPECT_EQ(Tree(top_), before);
    ASSERT_EQ(::mount(nullptr, top_.c_str(), nullptr, MS_REMOUNT, "nr_inodes=1000"), 0);
  }
}

// Root with another user's HOME (sudo without -H): the trash is root's own,
// never a folder made in that user's home, and refused where root's own
// would have to be made in a folder of that user's.
TEST_F(OtherFileSystem, RootWithAnotherUsersHomeMakesNothingThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string alice = top_ + "/home/alice";
  fs::create_directories(alice + "/pics");
  OthersFolder(alice + "/.local/share");
  for (const std::string& folder : {alice, alice + "/pics", alice + "/.local"})
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
  const auto photo = [&] {
    testing::WriteFile(alice + "/pics/t1.jpg", Bytes{'p'});
    EXPECT_EQ(::chown((alice + "/pics/t1.jpg").c_str(), kOtherUser, kOtherUser), 0);
    return alice + "/pics/t1.jpg";
  };
  // Every entry of her home hers, but for a folder of root's the case put there.
  const auto nothingOfRoots = [&](const std::string& roots) {
    for (const auto& e : fs::recursive_directory_iterator(alice)) {
      struct stat st {};
      ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, e.path() == roots ? 0 : kOtherUser) << e.path();
    }
  };
  const struct {
    const char* name;
    bool dataHome;
    bool rootsShare;  // her .local/share root's, as an earlier run as root left it
  } cases[] = {
      {"HOME only", false, false},
      {"and XDG_DATA_HOME", true, false},
      {"HOME only, her .local/share root's", false, true},
      {"XDG_DATA_HOME, her .local/share root's", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("HOME", alice.c_str(), 1);
    if (c.dataHome)
      ::setenv("XDG_DATA_HOME", (alice + "/.local/share").c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    const std::string share = alice + "/.local/share";
    const uid_t owner = c.rootsShare ? 0 : kOtherUser;
    ASSERT_EQ(::chown(share.c_str(), owner, owner), 0);
    TrashedFile moved;
    ASSERT_EQ(MoveToTrash(photo(), moved), 0);
    // Root's own home is elsewhere: the trash of the card's top, root's.
    EXPECT_EQ(moved.file, top_ + "/.Trash-0/files/t1.jpg");
    nothingOfRoots(c.rootsShare ? share : "");
    fs::remove_all(top_ + "/.Trash-0");
    ASSERT_EQ(::chown(share.c_str(), kOtherUser, kOtherUser), 0);
  }
  // Her home the top of its file system: root's trash would be made in it.
  ASSERT_EQ(::chown(top_.c_str(), kOtherUser, kOtherUser), 0);
  const std::string at = photo();
  const auto before = Tree(top_);
  TrashedFile moved;
  EXPECT_EQ(MoveToTrash(at, moved), EPERM);
  EXPECT_EQ(Tree(top_), before);
  nothingOfRoots("");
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
  if (const std::string why = PrivateMounts(); !why.empty())
    GTEST_SKIP() << "no mount namespace of the test's own: " << why;
  if (::mount(trash.c_str(), trash.c_str(), nullptr, MS_BIND, nullptr) != 0)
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
