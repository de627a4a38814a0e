// The output file: a thumbnail reaches its name only whole, never through a
// link, and an output thrown away leaves the folder as it was.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "JpegFixtures.h"
#include "engine/Error.h"
#include "engine/FileIdentity.h"
#include "platform/files/Files.h"
#include "platform/files/OwnThumbnail.h"
#include "platform/imaging/JpegPictureIo.h"
#include "tests/support/UserAttributes.h"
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
      {"our thumbnail",
       [&](const std::string& at) {
         std::unique_ptr<OutputFile> earlier = CreateOutputFile(at);
         earlier->write(ours);
         earlier->commit();
       },
       false},
      // Byte for byte a thumbnail of ours, but written by another program.
      {"our bytes without our mark", [&](const std::string& at) { testing::WriteFile(at, ours); }, true},
      {"a photo", [&](const std::string& at) { testing::WriteFile(at, photo); }, true},
      {"a text", [&](const std::string& at) { testing::WriteFile(at, Bytes{'t'}); }, true},
      {"an empty file", [&](const std::string& at) { testing::WriteFile(at, {}); }, true},
      {"a hard link to a photo",
       [&](const std::string& at) { fs::create_hard_link(path("keep.jpg"), at); }, true},
      {"a link to a photo", [&](const std::string& at) { fs::create_symlink("keep.jpg", at); }, false},
      {"a fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, false},
  };
  if (!testing::KeepsUserAttributes(dir_.string())) GTEST_SKIP() << "no user extended attributes here";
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


// The racer's files, put at the name at the very moment the commit renames
// onto it (the rename below stands in for the C library's in this test
// program): the race of a writer that always comes in time, which a thread
// cannot be on a machine with one or two busy processors.
struct RenameInjection {
  std::string at;
  std::vector<std::string> staged;
  bool replaceFirst = false;
  std::size_t count = 0;
};
std::atomic<RenameInjection*> injection{nullptr};

using RenameFunction = int (*)(int, const char*, int, const char*, unsigned int);

RenameFunction RealRename() {
  static const auto real = reinterpret_cast<RenameFunction>(::dlsym(RTLD_NEXT, "renameat2"));
  return real;
}

}  // namespace
}  // namespace kelvaro

// Every rename of this test program passes through here; while an injection
// is set, each rename onto its name is preceded by one of its files.
extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned int flags) __THROW {
  const auto real = kelvaro::RealRename();
  kelvaro::RenameInjection* racer = kelvaro::injection.load();
  if (racer && newdirfd == AT_FDCWD && racer->at == newpath && racer->count < racer->staged.size()) {
    const unsigned int how = racer->count == 0 && racer->replaceFirst ? 0 : RENAME_NOREPLACE;
    if (real(AT_FDCWD, racer->staged[racer->count].c_str(), AT_FDCWD, newpath, how) == 0)
      ++racer->count;
  }
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

namespace kelvaro {
namespace {

// Another writer that puts files at the name from the moment our temporary
// appears in the folder (inotify) until the commit is done: as many as it
// may, each a file of its own bytes, put only where the name is free, but
// for the first, which takes the name whatever holds it when told to.
class Racer {
 public:
  // atTheRename: the racer comes at every rename onto the name instead
  // (RenameInjection), with no thread of its own.
  Racer(const std::string& dir, const std::string& at, int files, bool replaceFirst,
        bool atTheRename = false)
      : inotify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    for (int k = 0; k < files; ++k) {
      staged_.push_back(dir + "/.racer-" + std::to_string(k));
      const std::string text = "racer's file " + std::to_string(k) + " " + std::to_string(::rand());
      testing::WriteFile(staged_.back(), Bytes(text.begin(), text.end()));
      placed_.push_back(text);
    }
    if (atTheRename) {
      injected_ = {at, staged_, replaceFirst, 0};
      injection = &injected_;
      return;
    }
    ::inotify_add_watch(inotify_.get(), dir.c_str(), IN_CREATE | IN_MOVED_TO);
    thread_ = std::thread([this, at, replaceFirst] { run(at, replaceFirst); });
    while (!ready_) std::this_thread::yield();  // watching before the commit starts
  }
  ~Racer() { stop(); }
  // Ends the race; the bytes of every file the racer put at the name.
  std::vector<std::string> stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (injection == &injected_) {
      injection = nullptr;
      count_ = injected_.count;
    }
    placed_.resize(count_);
    return placed_;
  }

 private:
  void run(const std::string& at, bool replaceFirst) {
    alignas(inotify_event) char events[4096];
    bool seen = false;
    ready_ = true;
    // Read without waiting, over and over: a thread woken by poll comes a few
    // microseconds late, after the commit.
    while (!seen && !done_) {
      const ssize_t n = ::read(inotify_.get(), events, sizeof events);
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + i);
        if (e->len > 0 && IsLeftOverName(e->name)) seen = true;
        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    while (!done_ && count_ < staged_.size()) {
      const unsigned flags = count_ == 0 && replaceFirst ? 0 : RENAME_NOREPLACE;
      if (::renameat2(AT_FDCWD, staged_[count_].c_str(), AT_FDCWD, at.c_str(), flags) == 0) ++count_;
    }
  }

  FileDescriptor inotify_;
  std::vector<std::string> staged_, placed_;
  std::size_t count_ = 0;
  RenameInjection injected_;
  std::atomic<bool> ready_{false}, done_{false};
  std::thread thread_;
};

// A file put at the name between the look at it and the rename is never
// replaced: it is looked at in turn, and goes to the trash. Every file that
// was there before or that the racer put there is found, byte for byte, at
// the name or in the trash. The racer is a thread, which comes in time only
// where it has a processor of its own, and then the one that comes at every
// rename, which always does.
TEST_P(OutputFiles, AFilePutAtTheNameDuringTheCommitIsNeverLost) {
  if (!testing::KeepsUserAttributes(dir_.string())) GTEST_SKIP() << "no user extended attributes here";
  const Bytes ours = JpegPictureIo().encode(Raster(40, 30));
  const std::string trash = dataHome_ + "/Trash/files";
  const struct {
    const char* name;
    int racers;
    bool replaceFirst;  // the racer's first file takes the name over our thumbnail
  } cases[] = {{"a free name", 3, false}, {"a photo there", 3, false}, {"our thumbnail there", 3, true}};
  // One commit with a racer; whether the racer put any file at the name.
  const auto race = [&](const auto& c, int trial, bool atTheRename) {
    fs::remove_all(dir_);
    fs::remove_all(dataHome_);
    fs::create_directories(dir_);
    const std::string at = path("out.jpg");
    std::vector<std::string> kept;  // the bytes of every file that must stay
    if (std::string(c.name) == "a photo there") {
      kept.push_back("a photo " + std::to_string(trial));
      put("out.jpg", kept.back());
    }
    if (c.replaceFirst) {
      std::unique_ptr<OutputFile> earlier = CreateOutputFile(at);
      earlier->write(ours);
      earlier->commit();
    }
    Racer racer(dir_.string(), at, c.racers, c.replaceFirst, atTheRename);
    try {
      std::unique_ptr<OutputFile> file = CreateOutputFile(at);
      file->write(Bytes{'n', 'e', 'w'});
      file->commit();
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("File exists"), std::string::npos) << e.what();
    }
    const std::vector<std::string> placed = racer.stop();
    kept.insert(kept.end(), placed.begin(), placed.end());
    std::multiset<std::string> found;
    for (const fs::path& folder : {dir_, fs::path(trash)}) {
      if (!fs::exists(folder)) continue;
      for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const Bytes bytes = testing::ReadFile(e.path().string());
        found.insert(std::string(bytes.begin(), bytes.end()));
      }
    }
    for (const std::string& file : kept) {
      if (!found.count(file)) {
        ADD_FAILURE() << "trial " << trial << ": lost \"" << file << "\"";
        break;
      }
      found.erase(found.find(file));
    }
    return !placed.empty();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int raced = 0;
    for (int trial = 0; trial < 150 && !HasFailure(); ++trial) raced += race(c, trial, false) ? 1 : 0;
    std::printf("%s: the racer put files at the name in %d of 150 commits\n", c.name, raced);
    int racedAtTheRename = 0;
    for (int trial = 0; trial < 10 && !HasFailure(); ++trial)
      racedAtTheRename += race(c, trial, true) ? 1 : 0;
    EXPECT_EQ(racedAtTheRename, 10) << "the racer at the rename did not come in time";
  }
}

// The ACL and user extended attributes of a thumbnail replaced go to the new
// one, as its mode does; the new one has a mark of its own. getfacl and
// getfattr, not this program, read them before and after.
TEST_P(OutputFiles, AReplacedThumbnailKeepsItsAclAndExtendedAttributes) {
  if (!testing::KeepsUserAttributes(dir_.string())) GTEST_SKIP() << "no user extended attributes here";
  if (std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") != 0)
    GTEST_SKIP() << "needs setfacl and getfacl (the acl package)";
  const std::string at = path("out.jpg");
  const auto write = [&](const Bytes& bytes) {
    std::unique_ptr<OutputFile> file = CreateOutputFile(at);
    file->write(bytes);
    file->commit();
  };
  write(JpegPictureIo().encode(Raster(40, 30)));
  const std::string show = "cd " + dir_.string() +
                           " && getfacl -n out.jpg && getfattr -d -m '^user\\.' --absolute-names out.jpg"
                           " | grep -v '^user.kelvaro.thumbnail='";
  const auto shown = [&] {
    std::string text;
    FILE* pipe = ::popen(show.c_str(), "r");
    for (int ch; pipe && (ch = std::fgetc(pipe)) != EOF;) text += static_cast<char>(ch);
    if (pipe) ::pclose(pipe);
    return text;
  };
  const std::string setup = "setfacl -m u:65534:rw,g:65534:r,m::rw " + at + " && setfattr -n user.xdg.comment -v "
                            "'a holiday' " + at + " && setfattr -n user.binary -v 0x00ff10 " + at;
  if (std::system(setup.c_str()) != 0) GTEST_SKIP() << "this file system keeps no ACL";
  const std::string before = shown();
  ASSERT_NE(before.find("user:65534:rw-"), std::string::npos) << before;
  ASSERT_NE(before.find("user.xdg.comment=\"a holiday\""), std::string::npos) << before;
  write(JpegPictureIo().encode(Raster(20, 10)));
  EXPECT_EQ(shown(), before);
  EXPECT_TRUE(IsOwnThumbnailFile(at));
  EXPECT_EQ(testing::ReadFile(at), JpegPictureIo().encode(Raster(20, 10)));
}

// More attribute names than 4 KB hold, as tmpfs, XFS and btrfs allow and
// ext4 does not: every one goes to the new thumbnail, not none of them.
TEST_P(OutputFiles, AReplacedThumbnailKeepsEveryOneOfManyAttributes) {
  const fs::path shm = fs::path("/dev/shm") / ("kelvaro-attributes-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(GetParam()));
  std::error_code ignored;
  fs::remove_all(shm, ignored);
  if (!fs::create_directory(shm, ignored) || !testing::KeepsUserAttributes(shm.string()))
    GTEST_SKIP() << "no /dev/shm that keeps user extended attributes";
  if (std::system("command -v setfattr >/dev/null && command -v getfattr >/dev/null") != 0)
    GTEST_SKIP() << "needs setfattr and getfattr (the attr package)";
  const std::string at = (shm / "out.jpg").string();
  const auto write = [&](const Bytes& bytes) {
    std::unique_ptr<OutputFile> file = CreateOutputFile(at);
    file->write(bytes);
    file->commit();
  };
  write(JpegPictureIo().encode(Raster(40, 30)));
  std::string setup = "true";
  for (int i = 0; i < 60; ++i) {
    char name[100];
    std::snprintf(name, sizeof name, "user.note-%070d", i);
    setup += std::string(" && setfattr -n ") + name + " -v " + std::to_string(i * 7) + " " + at;
  }
  if (std::system(setup.c_str()) != 0) {
    fs::remove_all(shm, ignored);
    GTEST_SKIP() << "this tmpfs keeps fewer attributes";
  }
  const std::string show = "getfattr -d -m '^user\\.note' --absolute-names " + at;
  const auto shown = [&] {
    std::string text;
    FILE* pipe = ::popen(show.c_str(), "r");
    for (int ch; pipe && (ch = std::fgetc(pipe)) != EOF;) text += static_cast<char>(ch);
    if (pipe) ::pclose(pipe);
    return text;
  };
  const std::string before = shown();
  write(JpegPictureIo().encode(Raster(20, 10)));
  const std::string after = shown();
  fs::remove_all(shm, ignored);
  char last[100];
  std::snprintf(last, sizeof last, "user.note-%070d=\"%d\"", 59, 59 * 7);
  EXPECT_NE(before.find(last), std::string::npos) << before;
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace kelvaro
