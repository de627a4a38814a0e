// Telling this program's thumbnails from every other file by the mark only
// this program writes: whatever path made a thumbnail, it is recognised, and
// where it is moved or linked; another tool's file is not, even where its
// header is byte for byte ours (cjpeg at our settings, djpeg | cjpeg,
// jpegtran -copy none, Pillow), and neither are our own bytes written by
// another program, a copy of a thumbnail with its attributes, or a thumbnail
// written to or touched since.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "JpegFixtures.h"
#include "platform/files/Files.h"
#include "platform/files/OwnThumbnail.h"
#include "platform/imaging/JpegPictureIo.h"
#include "tests/support/UserAttributes.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class OwnThumbnails : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelvaro-own-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (!testing::KeepsUserAttributes(dir_.string()))
      GTEST_SKIP() << dir_ << " keeps no user extended attributes, where the mark is kept";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A 40 x 30 picture as PPM, for cjpeg.
  std::string Ppm() {
    const std::string at = path("in.ppm");
    std::string text = "P6\n40 30\n255\n";
    for (int i = 0; i < 40 * 30; ++i) text += {char(i * 7), char(i * 3), char(200 - i % 50)};
    testing::WriteFile(at, Bytes(text.begin(), text.end()));
    return at;
  }
  // The file a shell command writes to OUT from the picture IN.
  std::string Tool(const std::string& command, const std::string& name) {
    const std::string out = path(name);
    std::string line = command;
    for (std::size_t at; (at = line.find("OUT")) != std::string::npos;) line.replace(at, 3, out);
    for (std::size_t at; (at = line.find("IN")) != std::string::npos;) line.replace(at, 2, Ppm());
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return out;
  }
  // A thumbnail as this program writes it.
  std::string Ours(const std::string& name, const Bytes& bytes) {
    std::unique_ptr<OutputFile> file = CreateOutputFile(path(name));
    file->write(bytes);
    file->commit();
    return path(name);
  }

  fs::path dir_;
};

// The bytes of a JPEG file up to the end of its scan header.
Bytes HeaderOf(const Bytes& file) {
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const std::uint8_t marker = file[at + 1];
    at += 2 + (static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3]);
    if (marker == 0xDA) return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return {};
}

TEST_F(OwnThumbnails, EveryThumbnailThisProgramWritesIsOurs) {
  JpegPictureIo io;
  for (const bool unnamed : {true, false}) {
    UseUnnamedTemporaries(unnamed);
    const std::string at = Ours("ours.jpg", io.encode(Raster(33, 17)));
    EXPECT_TRUE(IsOwnThumbnailFile(at)) << unnamed;
    const int fd = ::open(at.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(IsOwnThumbnail(fd));
    ::close(fd);
    // Moved in its file system, or reached by a hard link, it is the same file.
    fs::rename(at, path("moved.jpg"));
    fs::create_hard_link(path("moved.jpg"), path("linked.jpg"));
    EXPECT_TRUE(IsOwnThumbnailFile(path("moved.jpg")));
    EXPECT_TRUE(IsOwnThumbnailFile(path("linked.jpg")));
    // Replacing one of ours marks the new one.
    Ours("moved.jpg", io.encode(Raster(20, 10)));
    EXPECT_TRUE(IsOwnThumbnailFile(path("moved.jpg")));
    fs::remove(path("moved.jpg"));
    fs::remove(path("linked.jpg"));
  }
  UseUnnamedTemporaries(true);
}

// The premise: by its header alone another tool's file is ours.
TEST_F(OwnThumbnails, OtherToolsFilesWithOurHeaderAreNotOurs) {
  if (std::system("command -v cjpeg >/dev/null && command -v djpeg >/dev/null && "
                  "command -v jpegtran >/dev/null") != 0)
    GTEST_SKIP() << "needs cjpeg, djpeg and jpegtran";
  const Bytes header = HeaderOf(JpegPictureIo().encode(Raster(40, 30)));
  ASSERT_GT(header.size(), 600u);
  std::vector<std::string> commands = {
      "cjpeg -quality 90 -outfile OUT IN",
      "cjpeg -quality 90 -dct float -outfile OUT IN",
      "cjpeg -quality 90 -dct fast -outfile OUT IN",
      "cjpeg -quality 90 IN | djpeg | cjpeg -quality 90 > OUT",
      "cjpeg -quality 90 -optimize IN | jpegtran -copy none > OUT",
  };
  if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0)
    commands.push_back("/usr/bin/python3 -c \"from PIL import Image; Image.open('IN').save('OUT', quality=90)\"");
  else
    ADD_FAILURE() << "no Pillow for /usr/bin/python3 (python3-pil)";
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string at = Tool(commands[i], "tool" + std::to_string(i) + ".jpg");
    EXPECT_EQ(HeaderOf(testing::ReadFile(at)), header) << commands[i];
    EXPECT_FALSE(IsOwnThumbnailFile(at)) << commands[i];
  }
  // Our own bytes, written by another program.
  testing::WriteFile(path("copy.jpg"), JpegPictureIo().encode(Raster(40, 30)));
  EXPECT_FALSE(IsOwnThumbnailFile(path("copy.jpg")));
}

TEST_F(OwnThumbnails, ACopyOrAChangedThumbnailIsNotOurs) {
  const Bytes bytes = JpegPictureIo().encode(Raster(64, 48));
  const struct {
    const char* name;
    std::string command;  // AT: one of our thumbnails
  } cases[] = {
      {"copied with its attributes", "cp -a AT AT.copy && mv AT.copy AT"},
      {"copied with cp --preserve=all", "cp --preserve=all AT AT.copy && mv AT.copy AT"},
      {"a byte appended", "printf x >> AT"},
      {"written over in place", "printf '\\377\\330' | dd of=AT conv=notrunc status=none"},
      {"touched", "touch -d '2020-01-01 00:00' AT"},
      {"truncated", "truncate -s 100 AT"},
  };
  for (const auto& c : cases) {
    const std::string at = Ours("ours.jpg", bytes);
    ASSERT_TRUE(IsOwnThumbnailFile(at)) << c.name;
    std::string line = c.command;
    for (std::size_t pos; (pos = line.find("AT")) != std::string::npos;) line.replace(pos, 2, at);
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    EXPECT_FALSE(IsOwnThumbnailFile(at)) << c.name;
    fs::remove(at);
  }
  // A mark set by hand that names another file.
  const std::string at = Ours("ours.jpg", bytes);
  char mark[96];
  const ssize_t size = ::getxattr(at.c_str(), kOwnThumbnailMark, mark, sizeof mark);
  ASSERT_GT(size, 0);
  testing::WriteFile(path("forged.jpg"), bytes);
  ASSERT_EQ(::setxattr(path("forged.jpg").c_str(), kOwnThumbnailMark, mark, static_cast<std::size_t>(size), 0), 0);
  EXPECT_FALSE(IsOwnThumbnailFile(path("forged.jpg")));
}

TEST_F(OwnThumbnails, NoPhotoOfTheCorpusIsOurs) {
  const fs::path photos = fs::path(KELVARO_CORPUS_DIR) / "photos";
  if (!fs::is_directory(photos)) GTEST_SKIP() << "no corpus at " << photos;
  int seen = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(photos)) {
    if (!e.is_regular_file()) continue;
    ++seen;
    EXPECT_FALSE(IsOwnThumbnailFile(e.path().string())) << e.path();
  }
  EXPECT_GT(seen, 0);
}

TEST_F(OwnThumbnails, OnlyARegularFileIsOurs) {
  const std::string ours = Ours("ours.jpg", JpegPictureIo().encode(Raster(20, 10)));
  fs::create_symlink("ours.jpg", path("link.jpg"));
  ASSERT_EQ(::mkfifo(path("fifo.jpg").c_str(), 0644), 0);  // would block if opened for reading
  struct stat seen {};
  EXPECT_TRUE(IsOwnThumbnailFile(ours, &seen));
  EXPECT_TRUE(S_ISREG(seen.st_mode));
  EXPECT_FALSE(IsOwnThumbnailFile(path("link.jpg"), &seen));
  EXPECT_TRUE(S_ISLNK(seen.st_mode));
  EXPECT_FALSE(IsOwnThumbnailFile(path("fifo.jpg")));
  EXPECT_FALSE(IsOwnThumbnailFile(path("missing.jpg")));
  EXPECT_FALSE(IsOwnThumbnailFile(dir_.string()));
  EXPECT_FALSE(IsOwnThumbnail(-1));
}

}  // namespace
}  // namespace kelvaro
