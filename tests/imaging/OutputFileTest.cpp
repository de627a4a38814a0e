// The output file: a thumbnail reaches its name only whole, never through a
// link, and an output thrown away leaves the folder as it was.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "JpegFixtures.h"
#include "engine/Error.h"
#include "platform/imaging/Files.h"
#include "tests/support/WithoutRights.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelvaro-output-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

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
};

std::string CreateError(const std::string& path) {
  try {
    CreateOutputFile(path);
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(OutputFiles, NameGetsTheBytesOnlyOnCommit) {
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

TEST_F(OutputFiles, ThrownAwayLeavesTheFolderAsItWas) {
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

TEST_F(OutputFiles, PermissionsOfANormallyCreatedFile) {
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

TEST_F(OutputFiles, WhatPreventsTheNameIsTheCreateErrorBeforeAnyWrite) {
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

TEST_F(OutputFiles, FolderNotWritableIsTheCreateError) {
  // Root writes into any folder.
  const testing::WithoutRights user({dir_.string()}, testing::WithoutRights::Scope::ThisProcess);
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

TEST_F(OutputFiles, WriteThatDoesNotCompleteLeavesNothing) {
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

TEST_F(OutputFiles, LinkOrSpecialFileAtTheNameIsReplacedNotWrittenThrough) {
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

TEST_F(OutputFiles, IdentityIsTheFileNotItsSpelling) {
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

}  // namespace
}  // namespace kelvaro
