// The output file: a thumbnail reaches its name only whole, never through a
// link, and an output thrown away leaves the folder as it was.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "JpegFixtures.h"
#include "engine/Error.h"
#include "engine/FileIdentity.h"
#include "platform/imaging/Files.h"
#include "platform/imaging/JpegPictureIo.h"
#include "tests/support/WithoutRights.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every case with the unnamed temporary file (true) and with the named one of
// file systems that have no unnamed files (false).
class OutputFiles : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = fs::temp_directory_path() / ("kelvaro-output-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A file of another program at a name goes to this trash, not the user's.
    dataHome_ = dir_.string() + "-data";
    ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    UseUnnamedTemporaries(GetParam());
  }
  void TearDown() override {
    UseUnnamedTemporaries(true);
    fs::remove_all(dir_);
    fs::remove_all(dataHome_);
    ::unsetenv("XDG_DATA_HOME");
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string put(const std::string& name, const std::string& text) {
    testing::WriteFile(path(name), Bytes(text.begin(), text.end()));
    return path(name);
  }
  std::string text(const std::string& name) const {
    const Bytes bytes = testing::ReadFile(path(name));
    return std::string(bytes.begin(), bytes.end());
  }
  // Every entry of the folder with its kind and, for files, its content.
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (e.is_symlink())
        entries[name] = "link to " + fs::read_symlink(e.path()).string();
      else if (e.is_regular_file())
        entries[name] = text(name);
      else
        entries[name] = "other";
    }
    return entries;
  }

  fs::path dir_;
  std::string dataHome_;
};

std::string CreateError(const std::string& path) {
  try {
    CreateOutputFile(path);
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

TEST_P(OutputFiles, NameGetsTheBytesOnlyOnCommit) {
  for (bool existed : {false, true}) {
    if (existed) put("out.jpg", "older thumbnail");
    std::unique_ptr<OutputFile> file = CreateOutputFile(path("out.jpg"));
    file->write(Bytes(70000, 'a'));
    file->write(Bytes(3, 'b'));
    // Meanwhile the name is as it was, and no picture list would show the
    // temporary file: hidden, and no picture extension.
    EXPECT_EQ(fs::exists(path("out.jpg")), existed);
    if (existed) {
      EXPECT_EQ(text("out.jpg"), "older thumbnail");
    }
    for (const auto& [name, content] : folder()) {
      if (name == "out.jpg") continue;
      EXPECT_EQ(name.front(), '.') << name;
      EXPECT_EQ(name.find(".jpg"), std::string::npos) << name;
      EXPECT_EQ(name.find(".jpeg"), std::string::npos) << name;
    }
    file->commit();
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{
                            {"out.jpg", std::string(70000, 'a') + "bbb"}}));
    fs::remove(path("out.jpg"));
  }
}

TEST_P(OutputFiles, ThrownAwayLeavesTheFolderAsItWas) {
  put("out.jpg", "older thumbnail");
  const auto before = folder();
  {
    std::unique_ptr<OutputFile> file = CreateOutputFile(path("out.jpg"));
    file->write(Bytes(5000, 'x'));
  }  // destroyed uncommitted, as when a run is interrupted
  EXPECT_EQ(folder(), before);
  std::unique_ptr<OutputFile> file = CreateOutputFile(path("out.jpg"));
  file->write(Bytes(5000, 'x'));
  file->abandon();
  file->abandon();
  EXPECT_EQ(folder(), before);
  file.reset();
  EXPECT_EQ(folder(), before);
}

TEST_P(OutputFiles, PermissionsOfANormallyCreatedFile) {
  for (mode_t mask : {022, 002, 077}) {
    const mode_t old = ::umask(mask);
    std::unique_ptr<OutputFile> file = CreateOutputFile(path("out.jpg"));
    file->write(Bytes(10, 1));
    file->commit();
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path("out.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    fs::remove(path("out.jpg"));
  }
}

TEST_P(OutputFiles, WhatPreventsTheNameIsTheCreateErrorBeforeAnyWrite) {
  fs::create_directory(path("folder.jpg"));
  put("plain", "a file, not a folder");
  const std::string longName = path(std::string(300, 'n') + ".jpg");
  const struct {
    std::string path, system;
  } cases[] = {
      {path("folder.jpg"), "Is a directory"},
      {longName, "File name too long"},
      {path("missing/out.jpg"), "No such file or directory"},
      {path("plain/out.jpg"), "Not a directory"},
  };
  const auto before = folder();
  for (const auto& c : cases) {
    EXPECT_EQ(CreateError(c.path), "Cannot create file \"" + c.path + "\". " + c.system);
    EXPECT_EQ(folder(), before);
  }
}

TEST_P(OutputFiles, FolderNotWritableIsTheCreateError) {
  // Root writes into any folder.
  const testing::WithoutRights user(testing::WithoutRights::Scope::ThisThread);
  fs::create_directory(path("locked"));
  fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(CreateError(path("locked/out.jpg")),
            "Cannot create file \"" + path("locked/out.jpg") + "\". Permission denied");
  fs::permissions(path("locked"), fs::perms::owner_all);
}

// A file size limit makes every write past k bytes fail, as a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
};

TEST_P(OutputFiles, WriteThatDoesNotCompleteLeavesNothing) {
  for (bool existed : {false, true}) {
    if (existed) put("out.jpg", "older thumbnail");
    const auto before = folder();
    std::unique_ptr<OutputFile> file = CreateOutputFile(path("out.jpg"));
    try {
      FileSizeLimit limit(4096);
      file->write(Bytes(10000, 1));
      file->commit();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Stream write error");
    }
    EXPECT_EQ(folder(), before);
    file.reset();
    EXPECT_EQ(folder(), before);
  }
}

TEST_P(OutputFiles, LinkOrSpecialFileAtTheNameIsReplacedNotWrittenThrough) {
  const std::string target = put("original.jpg", "the original photo");
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"symbolic link", [&](const std::string& at) { fs::create_symlink(target, at); }},
      {"hard link", [&](const std::string& at) { fs::create_hard_link(target, at); }},
      // Opened for writing, a FIFO without a reader would block for ever.
      {"fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    const std::string at = path("out.jpg");
    c.make(at);
    // Should the output open the FIFO, a late reader lets it go on, so that
    // the test fails instead of hanging.
    std::promise<void> done;
    std::thread watchdog([&at, finished = done.get_future()] {
      if (finished.wait_for(std::chrono::seconds(3)) == std::future_status::ready) return;
      const int fd = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
      finished.wait();
      if (fd >= 0) ::close(fd);
    });
    try {
      std::unique_ptr<OutputFile> file = CreateOutputFile(at);
      file->write(Bytes{'n', 'e', 'w'});
      file->commit();
    } catch (const Error& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
    done.set_value();
    watchdog.join();
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"original.jpg", "the original photo"},
                                                            {"out.jpg", "new"}}))
        << c.name;
    fs::remove(at);
  }
}

TEST_P(OutputFiles, IdentityIsTheFileNotItsSpelling) {
  put("a.jpg", "a");
  put("b.jpg", "b");
  fs::create_hard_link(path("a.jpg"), path("hard.jpg"));
  fs::create_symlink(path("a.jpg"), path("soft.jpg"));
  fs::create_directory(path("sub"));
  fs::create_directory_symlink(dir_, path("sub/up"));
  const std::string a = FileIdentity(path("a.jpg"));
  EXPECT_EQ(FileIdentity(path("hard.jpg")), a);
  EXPECT_EQ(FileIdentity(path("soft.jpg")), a);
  EXPECT_EQ(FileIdentity(path("sub/../a.jpg")), a);
  EXPECT_EQ(FileIdentity(path("sub/up/a.jpg")), a);
  EXPECT_EQ(FileIdentity(dir_.string() + "//./a.jpg"), a);
  EXPECT_NE(FileIdentity(path("b.jpg")), a);
  // Not there yet: its folder and name.
  EXPECT_EQ(FileIdentity(path("sub/up/new.jpg")), FileIdentity(path("new.jpg")));
  EXPECT_NE(FileIdentity(path("new.jpg")), FileIdentity(path("other.jpg")));
  EXPECT_NE(FileIdentity(path("sub/new.jpg")), FileIdentity(path("new.jpg")));
}

TEST_P(OutputFiles, AReplacedFileKeepsItsPermissionBitsAndOwner) {
  for (mode_t mode : {0600, 0640, 0444, 0664}) {
    const std::string out = put("out.jpg", "private thumbnail");
    ASSERT_EQ(::chmod(out.c_str(), mode), 0);
    // Owned by someone else, where the test may give files away.
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(out.c_str(), 4321, 4322), 0);
    }
    std::unique_ptr<OutputFile> file = CreateOutputFile(out);
    file->write(Bytes{'n', 'e', 'w'});
    file->commit();
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_EQ(text("out.jpg"), "new");
    fs::remove(out);
  }
}

// A writer killed mid-write, as by SIGKILL or the out-of-memory killer.
void KilledWhileWriting(const std::string& out) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<OutputFile> file = CreateOutputFile(out);
    file->write(Bytes(100000, 7));
    const char c = 'w';
    if (::write(ready[1], &c, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(1);
  }
  ::close(ready[1]);
  char c = 0;
  EXPECT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST_P(OutputFiles, AKilledWriterLeavesNothingOnceTheFolderIsWrittenAgain) {
  put("out.jpg", "older thumbnail");
  KilledWhileWriting(path("out.jpg"));
  // Not ours, though alike: kept.
  const std::vector<std::string> alike = {
      ".kelvaro-0123456789abcdef0123.tmp.jpg", ".kelvaro-0123456789ABCDEF0123.tmp",
      ".kelvaro-0123456789abcdef012.tmp", "kelvaro-0123456789abcdef0123.tmp",
      ".kelvaro-0123456789abcdef01234.tmp"};
  for (const std::string& name : alike) put(name, "someone else's");
  // Ours by its name, but a folder: kept.
  fs::create_directory(path(".kelvaro-00000000000000000000.tmp"));
  // A live writer's named temporary, in another process: kept, and its
  // commit still succeeds.
  int go[2], ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t live = ::fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    UseUnnamedTemporaries(false);
    try {
      std::unique_ptr<OutputFile> file = CreateOutputFile(path("live.jpg"));
      file->write(Bytes{'l'});
      char c = 'r';
      if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
      file->commit();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  std::map<std::string, std::string> expected;
  for (const std::string& name : alike) expected[name] = "someone else's";
  expected[".kelvaro-00000000000000000000.tmp"] = "other";
  expected["out.jpg"] = "new";
  // This process has not written into the folder yet: its first file cleans it.
  std::unique_ptr<OutputFile> file = CreateOutputFile(path("out.jpg"));
  file->write(Bytes{'n', 'e', 'w'});
  file->commit();
  std::map<std::string, std::string> seen = folder();
  // The live writer's temporary is the one entry left of ours.
  std::size_t ours = 0;
  for (auto it = seen.begin(); it != seen.end();) {
    if (IsLeftOverName(it->first.c_str()) && it->second == "l") {
      ++ours;
      it = seen.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(ours, 1u);
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ::waitpid(live, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text("live.jpg"), "l");
  for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

// Processes that write into one folder at once (shards of one run) each
// clean it first: none may take another's live temporary for a left-over.
TEST_P(OutputFiles, WritersInOneFolderAtOnceNeverRemoveEachOthersFiles) {
  constexpr int kWriters = 4, kFiles = 150;
  std::vector<pid_t> children;
  for (int k = 0; k < kWriters; ++k) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = 0;
      for (int i = 0; i < kFiles; ++i) {
        try {
          // A process of its own for each file, so that each cleans the folder.
          const pid_t writer = ::fork();
          if (writer == 0) {
            std::unique_ptr<OutputFile> file =
                CreateOutputFile(path(std::to_string(k) + "-" + std::to_string(i) + ".jpg"));
            file->write(Bytes(1000, 1));
            file->commit();
            ::_exit(0);
          }
          int status = 0;
          ::waitpid(writer, &status, 0);
          if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        } catch (...) {
          ++failed;
        }
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(folder().size(), static_cast<std::size_t>(kWriters * kFiles));
}

TEST(LeftOverNames, ExactlyOurPattern) {
  EXPECT_TRUE(IsLeftOverName(".kelvaro-0123456789abcdef0123.tmp"));
  EXPECT_TRUE(IsLeftOverName(".kelvaro-ffffffffffffffffffff.tmp"));
  for (const char* name : {".kelvaro-0123456789abcdef012g.tmp", ".kelvaro-.tmp", ".kelvaro-",
                           ".kelvaro-0123456789abcdef0123.tmpx", "", ".Kelvaro-0123456789abcdef0123.tmp"})
    EXPECT_FALSE(IsLeftOverName(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Temporaries, OutputFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Unnamed" : "Named";
                         });

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

// What a commit does with what was at the name: a thumbnail of ours, a link
// or a FIFO is replaced; any other regular file goes to the trash (here the
// fixture's), whole; where it cannot, nothing is made and it stays.
TEST_P(OutputFiles, AFileOfAnotherProgramAtTheNameGoesToTheTrash) {
  const Bytes ours = JpegPictureIo().encode(Raster(40, 30));
  const Bytes photo = testing::CellsJpeg(64, 48);  // quality 95: not ours
  const std::string trash = dataHome_ + "/Trash";
  const struct {
    const char* name;
    std::function<void(const std::string& at)> make;
    bool trashed;
  } cases[] = {
      {"nothing", [](const std::string&) {}, false},
      {"our thumbnail", [&](const std::string& at) { testing::WriteFile(at, ours); }, false},
      {"a photo", [&](const std::string& at) { testing::WriteFile(at, photo); }, true},
      {"a text", [&](const std::string& at) { testing::WriteFile(at, Bytes{'t'}); }, true},
      {"an empty file", [&](const std::string& at) { testing::WriteFile(at, {}); }, true},
      {"a hard link to a photo",
       [&](const std::string& at) { fs::create_hard_link(path("keep.jpg"), at); }, true},
      {"a link to a photo", [&](const std::string& at) { fs::create_symlink("keep.jpg", at); }, false},
      {"a fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::remove_all(dataHome_);
    fs::create_directories(dir_);
    testing::WriteFile(path("keep.jpg"), photo);
    const std::string at = path("out.jpg");
    c.make(at);
    const std::map<std::string, std::string> before = folder();
    std::unique_ptr<OutputFile> file = CreateOutputFile(at);
    file->write(Bytes{'n', 'e', 'w'});
    EXPECT_EQ(file->commit().trashedOriginal, c.trashed);
    std::map<std::string, std::string> expected = before;
    expected["out.jpg"] = "new";
    EXPECT_EQ(folder(), expected);
    if (c.trashed) {
      EXPECT_EQ(testing::ReadFile(trash + "/files/out.jpg"),
                Bytes(before.at("out.jpg").begin(), before.at("out.jpg").end()));
      EXPECT_TRUE(fs::exists(trash + "/info/out.jpg.trashinfo"));
    } else {
      EXPECT_FALSE(fs::exists(trash + "/files/out.jpg"));
    }
  }
}

TEST_P(OutputFiles, AFileThatCannotGoToTheTrashStaysAndNothingIsMade) {
  const Bytes photo = testing::CellsJpeg(64, 48);
  testing::WriteFile(path("out.jpg"), photo);
  fs::create_directories(dataHome_);
  testing::WriteFile(dataHome_ + "/Trash", Bytes{'x'});  // a file where the trash would be
  const auto before = folder();
  std::unique_ptr<OutputFile> file = CreateOutputFile(path("out.jpg"));
  file->write(Bytes(5000, 'n'));
  try {
    file->commit();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + path("out.jpg") +
                                         "\". The file there cannot be moved to the trash: "
                                         "Not a directory");
  }
  EXPECT_EQ(folder(), before);
  EXPECT_EQ(testing::ReadFile(dataHome_ + "/Trash"), Bytes{'x'});
}

TEST_P(OutputFiles, AWriteThatFailsMovesNothing) {
  const Bytes photo = testing::CellsJpeg(64, 48);
  testing::WriteFile(path("out.jpg"), photo);
  const auto before = folder();
  std::unique_ptr<OutputFile> file = CreateOutputFile(path("out.jpg"));
  try {
    FileSizeLimit limit(4096);
    file->write(Bytes(10000, 1));
    file->commit();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
  EXPECT_EQ(folder(), before);
  EXPECT_FALSE(fs::exists(dataHome_));
}

}  // namespace
}  // namespace kelvaro
