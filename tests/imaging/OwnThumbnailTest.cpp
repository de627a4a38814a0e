// Telling this program's thumbnails from every other file by their first
// bytes: whatever path made a thumbnail, it is recognised; a photo, or the
// output of another program with any setting or segment of its own, is not.
// cjpeg at our settings is the independent reference: its header is ours.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "JpegFixtures.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/imaging/OwnThumbnail.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

bool Own(const Bytes& bytes) { return IsOwnThumbnailHeader(bytes.data(), bytes.size()); }

class OwnThumbnails : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelvaro-own-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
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
  // The output of a shell command that writes a JPEG to OUT.
  Bytes Tool(const std::string& command) {
    const std::string out = path("out.jpg");
    fs::remove(out);
    std::string line = command;
    for (std::size_t at; (at = line.find("OUT")) != std::string::npos;) line.replace(at, 3, out);
    for (std::size_t at; (at = line.find("IN")) != std::string::npos;) line.replace(at, 2, Ppm());
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return testing::ReadFile(out);
  }

  fs::path dir_;
};

bool HaveTools() {
  return std::system("command -v cjpeg >/dev/null && command -v wrjpgcom >/dev/null") == 0;
}

TEST_F(OwnThumbnails, EveryThumbnailThisProgramWritesIsRecognised) {
  JpegPictureIo io;
  for (const auto& [w, h] : {std::pair{1, 1}, {1, 9}, {17, 1}, {33, 17}, {800, 600}, {65500, 2}}) {
    Raster raster(w, h);
    EXPECT_TRUE(Own(io.encode(raster))) << w << "x" << h;
  }
  // The streamed draws, from a colour and a grey source (a grey source gives
  // three components too).
  for (const J_COLOR_SPACE space : {JCS_RGB, JCS_GRAYSCALE}) {
    testing::FixtureParams params;
    params.width = 300;
    params.height = 200;
    params.input = params.stored = space;
    if (space == JCS_RGB) params.stored = JCS_YCbCr;
    params.pixel = [space](int x, int y, std::uint8_t* s) {
      for (int c = 0; c < (space == JCS_RGB ? 3 : 1); ++c) s[c] = std::uint8_t(x * 3 + y * c);
    };
    EncodedThumbnail out = JpegPictureIo::FromBytes(testing::MakeJpeg(params))->drawEncoded(150, 99, io);
    EXPECT_TRUE(Own(out.bytes)) << space;
  }
}

TEST_F(OwnThumbnails, CjpegAtOurSettingsWritesOurHeader) {
  if (!HaveTools()) GTEST_SKIP() << "needs cjpeg and wrjpgcom";
  EXPECT_TRUE(Own(Tool("cjpeg -quality 90 -outfile OUT IN")));
  EXPECT_TRUE(Own(Tool("cjpeg -quality 90 -baseline -dct float -sample 2x2 -outfile OUT IN")));
}

TEST_F(OwnThumbnails, OtherProgramsFilesAreNotOurs) {
  if (!HaveTools()) GTEST_SKIP() << "needs cjpeg and wrjpgcom";
  const char* commands[] = {
      "cjpeg -quality 89 -outfile OUT IN",
      "cjpeg -quality 91 -outfile OUT IN",
      "cjpeg -quality 90 -sample 1x1 -outfile OUT IN",
      "cjpeg -quality 90 -sample 2x1 -outfile OUT IN",
      "cjpeg -quality 90 -optimize -outfile OUT IN",
      "cjpeg -quality 90 -progressive -outfile OUT IN",
      "cjpeg -quality 90 -restart 1 -outfile OUT IN",
      "cjpeg -quality 90 -grayscale -outfile OUT IN",
      "cjpeg -quality 90 -rgb -outfile OUT IN",
      "cjpeg -quality 90 -arithmetic -outfile OUT IN",
      "cjpeg -quality 90 -outfile OUT.0 IN && wrjpgcom -comment 'made elsewhere' OUT.0 > OUT",
  };
  for (const char* command : commands) {
    const Bytes bytes = Tool(command);
    ASSERT_FALSE(bytes.empty()) << command;
    EXPECT_FALSE(Own(bytes)) << command;
  }
}

TEST_F(OwnThumbnails, APhotoWithItsExifIsNotOurs) {
  JpegPictureIo io;
  const Bytes ours = io.encode(Raster(64, 48));
  ASSERT_TRUE(Own(ours));
  // An EXIF segment after the JFIF one, as a camera's copy of a photo has.
  const std::string exif = std::string("\xFF\xE1\x00\x10", 4) + "Exif" + std::string(10, '\0');
  Bytes photo = ours;
  photo.insert(photo.begin() + 20, exif.begin(), exif.end());
  EXPECT_FALSE(Own(photo));
  // A camera file starts with its EXIF segment and has no JFIF one.
  Bytes camera(ours.begin(), ours.begin() + 2);
  camera.insert(camera.end(), exif.begin(), exif.end());
  camera.insert(camera.end(), ours.begin() + 20, ours.end());
  EXPECT_FALSE(Own(camera));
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

TEST_F(OwnThumbnails, EveryFixedByteOfTheHeaderCounts) {
  JpegPictureIo io;
  const Bytes ours = io.encode(Raster(300, 200));
  const std::size_t n = OwnThumbnailHeaderSize();
  ASSERT_GT(n, 600u);  // SOI, APP0, two DQT, SOF0, four DHT, SOS
  ASSERT_LT(n, 1024u);
  // The frame's height and width follow the marker, length and precision.
  std::size_t sof = 0;
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (ours[i] == 0xFF && ours[i + 1] == 0xC0) sof = i;
  ASSERT_GT(sof, 0u);
  for (std::size_t i = 0; i < n; ++i) {
    Bytes changed = ours;
    changed[i] ^= 0x01;
    const bool size = i >= sof + 5 && i < sof + 9;
    EXPECT_EQ(Own(changed), size) << "byte " << i;
  }
  Bytes empty = ours;
  empty[sof + 5] = empty[sof + 6] = 0;  // no height
  EXPECT_FALSE(Own(empty));
  EXPECT_TRUE(Own(Bytes(ours.begin(), ours.begin() + n)));
  EXPECT_FALSE(Own(Bytes(ours.begin(), ours.begin() + n - 1)));
  EXPECT_FALSE(Own(Bytes{}));
}

TEST_F(OwnThumbnails, TheFileTestReadsOnlyRegularFiles) {
  JpegPictureIo io;
  const Bytes ours = io.encode(Raster(20, 10));
  testing::WriteFile(path("ours.jpg"), ours);
  testing::WriteFile(path("short.jpg"), Bytes(ours.begin(), ours.begin() + 100));
  testing::WriteFile(path("empty.jpg"), {});
  fs::create_symlink("ours.jpg", path("link.jpg"));
  ASSERT_EQ(::mkfifo(path("fifo.jpg").c_str(), 0644), 0);  // would block if opened for reading
  EXPECT_TRUE(IsOwnThumbnailFile(path("ours.jpg")));
  EXPECT_FALSE(IsOwnThumbnailFile(path("short.jpg")));
  EXPECT_FALSE(IsOwnThumbnailFile(path("empty.jpg")));
  EXPECT_FALSE(IsOwnThumbnailFile(path("link.jpg")));
  EXPECT_FALSE(IsOwnThumbnailFile(path("fifo.jpg")));
  EXPECT_FALSE(IsOwnThumbnailFile(path("missing.jpg")));
  EXPECT_FALSE(IsOwnThumbnailFile(dir_.string()));
}

}  // namespace
}  // namespace kelvaro
