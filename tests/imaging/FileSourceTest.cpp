// A picture read from its file: in pieces through a fixed buffer, so that a
// file's size costs nothing, and one coherent result or an error when the
// file changes while it is in use.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "JpegFixtures.h"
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

}  // namespace
}  // namespace kelvaro
