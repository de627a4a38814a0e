// Reading and writing through the one home of file access: short reads and
// writes carried on, reads and writes cut by a signal tried again, folders
// made.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/FileAccess.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

std::atomic<int> interruptions{0};
extern "C" void CountInterruption(int) { interruptions.fetch_add(1); }

// Sends SIGUSR1 to a thread every half millisecond while it lives, with a
// handler that does not restart calls: a blocked read or write comes back
// with EINTR, or short with what it moved before the signal.
class Interrupter {
 public:
  explicit Interrupter(pthread_t target) : target_(target) {
    struct sigaction action {};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &previous_);
    thread_ = std::thread([this] {
      while (!done_.load()) {
        pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  ~Interrupter() {
    done_.store(true);
    thread_.join();
    sigaction(SIGUSR1, &previous_, nullptr);
  }

 private:
  pthread_t target_;
  struct sigaction previous_ {};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::vector<char> Pattern(std::size_t size) {
  std::vector<char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

class FileAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvaro-access-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Megabytes through a pipe that holds 64 KB, read slowly on the other side,
// while signals keep cutting the writes short or off.
TEST_F(FileAccess, WriteAllCarriesOnAfterShortAndInterruptedWrites) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::vector<char> sent = Pattern(4 << 20);
  std::vector<char> received;
  std::thread reader([&] {
    char piece[5000];
    for (ssize_t n; (n = ::read(ends[0], piece, sizeof piece)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0);
      received.insert(received.end(), piece, piece + n);
    }
  });
  interruptions = 0;
  int result = 0;
  {
    Interrupter interrupter(pthread_self());
    result = WriteAll(ends[1], sent.data(), sent.size());
  }
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(result, 0);
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes arrived";
}

TEST_F(FileAccess, WriteAllGivesTheSystemsReason) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  const std::vector<char> bytes = Pattern(100);
  EXPECT_EQ(WriteAll(full, bytes.data(), bytes.size()), ENOSPC);
  ::close(full);
  const int readOnly = ::open((dir_ / "r").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_EQ(WriteAll(readOnly, bytes.data(), bytes.size()), EBADF);
  ::close(readOnly);
  EXPECT_EQ(WriteAll(readOnly, bytes.data(), 0), 0) << "nothing to write is no error";
}

TEST_F(FileAccess, ReadToEndTakesEveryPieceThroughInterruptions) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::vector<char> sent = Pattern(1 << 20);
  // A reader that gives up must not leave the writer waiting: its writes
  // then fail instead of killing the test.
  const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    // Slowly, so that the reads wait and are interrupted while they do.
    for (std::size_t done = 0; done < sent.size(); done += 4096) {
      if (::write(ends[1], sent.data() + done, 4096) != 4096) break;
      if (done % (64 * 4096) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ::close(ends[1]);
  });
  std::vector<char> received;
  interruptions = 0;
  int result = 0;
  {
    Interrupter interrupter(pthread_self());
    result = ReadToEnd(ends[0], [&](const char* bytes, std::size_t size) {
      received.insert(received.end(), bytes, bytes + size);
    });
  }
  ::close(ends[0]);
  writer.join();
  std::signal(SIGPIPE, previousPipe);
  EXPECT_EQ(result, 0);
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
  EXPECT_EQ(ReadToEnd(-1, [](const char*, std::size_t) {}), EBADF);
}

// A file of 10 bytes read at offsets around its end.
TEST_F(FileAccess, ReadAtReadsWhatIsThereAtTheOffset) {
  const std::string path = (dir_ / "ten").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  struct Case {
    std::uint64_t offset;
    std::size_t size;
    std::string expected;
  };
  for (const Case& c : {Case{0, 4, "0123"}, Case{7, 10, "789"}, Case{9, 1, "9"}, Case{10, 4, ""},
                        Case{std::uint64_t{1} << 40, 4, ""}}) {
    char buffer[16] = {};
    const ssize_t n = ReadAt(fd, buffer, c.size, c.offset);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), c.expected) << "at " << c.offset;
    EXPECT_EQ(n, static_cast<ssize_t>(c.expected.size())) << "at " << c.offset;
  }
  char byte;
  EXPECT_EQ(ReadAt(fd, &byte, 1, 0), 1);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 10) << "a read at an offset leaves the file's position";
  ::close(fd);
  errno = 0;
  EXPECT_EQ(ReadAt(fd, &byte, 1, 0), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FileAccess, MakeFoldersMakesTheMissingOnesOnly) {
  const fs::path deep = dir_ / "a" / "b\nc" / "\xff";
  EXPECT_EQ(MakeFolders(deep.string()), 0);
  EXPECT_TRUE(fs::is_directory(deep));
  fs::create_directories(dir_ / "kept");
  { std::FILE* f = std::fopen((dir_ / "kept" / "file").c_str(), "w"); std::fclose(f); }
  EXPECT_EQ(MakeFolders((dir_ / "kept").string()), 0) << "a folder there is no error";
  EXPECT_TRUE(fs::exists(dir_ / "kept" / "file"));
  EXPECT_NE(MakeFolders((dir_ / "kept" / "file" / "below").string()), 0) << "a file on the way";
  EXPECT_TRUE(fs::is_regular_file(dir_ / "kept" / "file"));
  EXPECT_NE(MakeFolders((dir_ / "kept" / "file").string()), 0) << "a file at the name";
}

}  // namespace
}  // namespace kelvaro
