// A picture read from its file: in pieces through a fixed buffer, so that a
// file's size costs nothing, and one coherent result or an error when the
// file changes while it is in use; only a regular file, never waited for;
// a stop seen while the file is read, however long it is.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "JpegFixtures.h"
#include "engine/Batch.h"
#include "engine/Error.h"
#include "platform/imaging/JpegDecoder.h"
#include "platform/imaging/JpegPictureIo.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class SourceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelvaro-source-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

std::string DrawError(SourcePicture& picture) {
  Raster r(16, 12);
  try {
    picture.draw(r);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST_F(SourceFile, AFileChangedAfterItsLoadIsAnErrorAndAReplacedOneIsReadWhole) {
  const Bytes original = testing::CellsJpeg(64, 48);
  const Bytes other = testing::SolidJpeg(64, 48, {10, 200, 30});
  JpegPictureIo io;
  const std::string changed = "Cannot open file \"" + path("a.jpg") + "\". The file changed while it was read";
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
    bool coherentOriginal;  // the draw is that of the original file
  } cases[] = {
      {"rewritten in place", [&](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, other.data(), std::min(other.size(), original.size()), 0),
                   static_cast<ssize_t>(std::min(other.size(), original.size())));
         ::close(fd);
       }, false},
      {"cut short", [](const std::string& p) { fs::resize_file(p, 300); }, false},
      {"grown", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) + 10); }, false},
      // Another file put under the name: the open file is still the one loaded.
      {"replaced by a rename", [&](const std::string& p) {
         testing::WriteFile(path("new.jpg"), other);
         fs::rename(path("new.jpg"), p);
       }, true},
      {"removed", [](const std::string& p) { fs::remove(p); }, true},
  };
  Raster expected(16, 12);
  JpegPictureIo::FromBytes(original)->draw(expected);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFile(path("a.jpg"), original);
    std::unique_ptr<SourcePicture> picture = io.load(path("a.jpg"));
    c.change(path("a.jpg"));
    if (c.coherentOriginal) {
      Raster r(16, 12);
      picture->draw(r);
      EXPECT_EQ(r.bytes(), expected.bytes());
      const EncodedThumbnail encoded = picture->drawEncoded(20, 15, io);
      EXPECT_FALSE(encoded.error);
      EXPECT_EQ(encoded.bytes, JpegPictureIo::FromBytes(original)->drawEncoded(20, 15, io).bytes);
    } else {
      EXPECT_EQ(DrawError(*picture), changed);
    }
  }
}

TEST_F(SourceFile, ASparseFileOfGigabytesCostsNothingBeforeItIsRefused) {
  const Bytes head = testing::CellsJpeg(64, 48);
  const struct {
    const char* name;
    Bytes start;  // then a hole up to 6 GB
    std::string loadError;
  } cases[] = {
      {"zeros", {}, "JPEG error #53"},
      // A picture whose file goes on: the bytes after its end are never held.
      {"picture then a hole", head, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("sparse.jpg");
    testing::WriteFile(p, c.start);
    fs::resize_file(p, 6ull << 30);
    JpegPictureIo io;
    try {
      std::unique_ptr<SourcePicture> picture = io.load(p);
      EXPECT_EQ(c.loadError, "");
      // The need counts a buffer, not the file.
      EXPECT_LT(picture->memoryNeed(32, 24), 4u << 20);
      EXPECT_EQ(DrawError(*picture), "");
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.loadError);
    }
  }
}

TEST_F(SourceFile, AFileThatCannotBeReadIsTheOpenError) {
  fs::create_directory(path("folder.jpg"));
  JpegPictureIo io;
  try {
    io.load(path("folder.jpg"));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path("folder.jpg") + "\". Is a directory");
  }
}

// After a while, opens the FIFO for writing and closes it again, over and
// over, so that a reader that waits for a writer or for data goes on: a
// planted wait fails the test rather than hanging it.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::string path)
      : thread_([this, path = std::move(path)] {
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (std::chrono::steady_clock::now() < end) continue;
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
          }
        }) {}
  ~FifoWatchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A FIFO (with or without a writer that holds it open) or a device under a
// picture's name is refused at once, as a file that cannot be opened.
TEST_F(SourceFile, AnythingButARegularFileIsRefusedWithoutWaiting) {
  const struct {
    const char* name;
    bool writer;  // a writer holds the FIFO open, sending nothing
    const char* device;  // else a link to this device
  } cases[] = {
      {"a FIFO", false, nullptr},
      {"a FIFO held open by a writer", true, nullptr},
      {"a link to a device", false, "/dev/zero"},
  };
  JpegPictureIo io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("x.jpg");
    fs::remove(p);
    if (c.device)
      fs::create_symlink(c.device, p);
    else
      ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
    const int writer = c.writer ? ::open(p.c_str(), O_RDWR) : -1;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    {
      const FifoWatchdog watchdog(p);
      for (bool headerOnly : {false, true}) {
        try {
          io.loadWatching(p, nullptr, headerOnly);
          error = "no error";
        } catch (const Error& e) {
          error = e.what();
        }
        EXPECT_EQ(error, "Cannot open file \"" + p + "\". Not a regular file");
      }
    }
    EXPECT_LT(SecondsSince(start), 2.0);
    if (writer >= 0) ::close(writer);
  }
}

// The engine's run over the real picture layer, a FIFO standing where a
// listed picture was: that entry fails with the open error, the others are
// made, nothing is written for it and the FIFO stays.
TEST_F(SourceFile, ARunOverAFifoFailsThatEntryAndGoesOn) {
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    std::vector<PathPair> items;
    for (const char* name : {"a", "b", "c"}) {
      fs::remove(path(std::string("tb") + name + ".jpg"));
      items.push_back({path(std::string(name) + ".jpg"), path(std::string("tb") + name + ".jpg")});
    }
    testing::WriteFile(items[0].src, testing::CellsJpeg(64, 48));
    testing::WriteFile(items[2].src, testing::CellsJpeg(64, 48));
    fs::remove(items[1].src);
    ASSERT_EQ(::mkfifo(items[1].src.c_str(), 0644), 0);
    struct : Log, Progress {
      void clear() override {}
      void append(const std::string& line) override { lines.push_back(line); }
      void start(int) override {}
      void advance() override {}
      void finish() override {}
      std::vector<std::string> lines;
    } log;
    std::vector<std::string> failures;
    BatchOptions options;
    options.jobs = jobs;
    options.failed = [&](const PictureFailure& f) {
      failures.push_back(f.file + ": " + ExceptionText(f.error));
      return true;
    };
    JpegPictureIo io;
    const auto start = std::chrono::steady_clock::now();
    BatchSummary summary;
    {
      const FifoWatchdog watchdog(items[1].src);
      summary = RunThumbnails(items, {SizeRule::ByRate, 50, 0, 0}, io, log, log, options);
    }
    EXPECT_LT(SecondsSince(start), 2.0);
    EXPECT_EQ(failures, std::vector<std::string>{items[1].src + ": Cannot open file \"" + items[1].src +
                                                 "\". Not a regular file"});
    EXPECT_EQ(summary.written, 2u);
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(items[1].dest)));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(items[1].src)));
    EXPECT_TRUE(fs::exists(items[0].dest) && fs::exists(items[2].dest));
    fs::remove(items[1].src);
  }
}

// The file up to the marker (SOF0 or SOF2), or up to the end of the first
// scan header; the frame size set to width x height when given.
Bytes HeadOf(Bytes file, bool untilFrame, int width = 0, int height = 0) {
  std::size_t i = 2;
  while (file[i + 1] != 0xDA) {
    const bool frame = file[i + 1] == 0xC0 || file[i + 1] == 0xC2;
    if (frame && untilFrame) return Bytes(file.begin(), file.begin() + static_cast<long>(i));
    if (frame && width > 0) {
      file[i + 5] = static_cast<std::uint8_t>(height >> 8);
      file[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
      file[i + 7] = static_cast<std::uint8_t>(width >> 8);
      file[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
    }
    i += 2 + ((file[i + 2] << 8) | file[i + 3]);
  }
  i += 2 + ((file[i + 2] << 8) | file[i + 3]);
  return Bytes(file.begin(), file.begin() + static_cast<long>(i));
}

// Headers followed by a hole of 50 GB, which the library reads or skips
// through at some seconds a gigabyte without reporting progress: junk before
// the frame (the load reads it), the hole as the scan's data and what follows
// the last row (the draw), and a large progressive frame whose scans are
// counted before it is decoded. A stop raised meanwhile ends the load or the
// draw at once.
TEST_F(SourceFile, AStopIsSeenWhileAHoleIsReadOrSkipped) {
  testing::FixtureParams progressive =
      testing::LayoutParams({"progressive", JCS_RGB, JCS_YCbCr, 2, 2, true}, 64, 48);
  progressive.pixel = [](int x, int y, std::uint8_t* sample) {
    sample[0] = sample[1] = sample[2] = static_cast<std::uint8_t>(x + y);
  };
  const struct {
    const char* name;
    Bytes head;
  } cases[] = {
      {"junk before the frame", HeadOf(testing::CellsJpeg(64, 48), true)},
      {"a hole after the scan header", HeadOf(testing::CellsJpeg(64, 48), false)},
      {"a hole in a large progressive file", HeadOf(testing::MakeJpeg(progressive), false, 6000, 4000)},
  };
  JpegPictureIo io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("hole.jpg");
    testing::WriteFile(p, c.head);
    fs::resize_file(p, 50ull << 30);
    std::atomic<bool> stop{false};
    std::chrono::steady_clock::time_point raised;
    std::thread raise([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      raised = std::chrono::steady_clock::now();
      stop = true;
    });
    EXPECT_THROW(io.loadWatching(p, &stop, false)->drawEncoded(32, 24, io), Stopped);
    raise.join();
    EXPECT_LT(SecondsSince(raised), 1.0);
    fs::remove(p);
  }
}

}  // namespace
}  // namespace kelvaro
