// MakeThumbnail end to end with the real picture operations on temp folders.

#include <gtest/gtest.h>

#include <jerror.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "JpegFixtures.h"
#include "engine/ThumbnailWriter.h"
#include "platform/files/Files.h"
#include "platform/imaging/JpegError.h"
#include "platform/imaging/JpegPictureIo.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

// Runs real thumbnail jobs on small generated JPEG files and judges them by three things: the
// decoded or raw output, the log lines and the error thrown. Each fixture test puts a source in
// its own folder, passes it with a request to MakeThumbnail through make, then checks the
// destination and the lines this recorder gathered. The later tests go below that, drawing
// pictures directly to check the stop flag, and end with the system error text that the file error
// messages carry.
class RecordingLog : public Log {
 public:
  void clear() override { lines.clear(); }
  void append(const std::string& line) override { lines.push_back(line); }
  // Kept in call order, so comparing it with a one-element vector checks the wording and also that
  // nothing else was logged.
  std::vector<std::string> lines;
};

// GoogleTest builds a new fixture object for each test, so log_ starts empty and no folder is
// shared. Only a test that calls make several times has to clear the log itself.
class Thumbnail : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps parallel runs apart and the test name keeps tests of one run apart.
    dir_ = fs::temp_directory_path() /
           ("kelvaro-imaging-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left this folder behind. Old output in it would
    // make the "nothing was written" checks fail.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    testing::WriteFile(path, bytes);
    return path;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs MakeThumbnail; returns the decoded output (empty when none was written).
  Raster make(const std::string& src, const std::string& dest, ThumbnailRequest request) {
    // Errors pass straight through to the test, so the decoding below is reached only when
    // MakeThumbnail returns normally.
    MakeThumbnail(io_, log_, src, dest, request);
    // This looks only at whether the file exists: a destination put there beforehand is decoded
    // even if this call wrote nothing. Refusal tests therefore use a name that does not exist yet.
    if (!fs::exists(dest)) return Raster();
    return testing::ReferenceDecode(testing::ReadFile(dest));
  }

  fs::path dir_;
  JpegPictureIo io_;
  RecordingLog log_;
};

TEST_F(Thumbnail, WrittenWithItsLine) {
  const std::string src = put("a.jpg", testing::SolidJpeg(160, 120, {10, 200, 90}));
  const std::string dest = path("tba.jpg");
  const Raster out = make(src, dest, {SizeRule::ByRate, 50, 0, 0});
  EXPECT_EQ(out.width(), 80);
  EXPECT_EQ(out.height(), 60);
  EXPECT_EQ(log_.lines, std::vector<std::string>{WrittenLine(src, dest)});
  const testing::HeaderFacts facts = testing::ReadHeaderFacts(testing::ReadFile(dest));
  EXPECT_EQ(facts.components, 3);
}

TEST_F(Thumbnail, RefusedWhenItWouldNotShrink) {
  const std::string src = put("a.jpg", testing::SolidJpeg(160, 120, {10, 200, 90}));
  // The height asked for equals the source's 120 rows, the boundary case: the same size already
  // counts as not shrinking.
  make(src, path("out.jpg"), {SizeRule::ByHeight, 0, 120, 0});
  EXPECT_EQ(log_.lines, std::vector<std::string>{RefusedLine(src)});
  EXPECT_FALSE(fs::exists(path("out.jpg")));
}

TEST_F(Thumbnail, ZeroByteFileRefusedUnderEveryRule) {
  const std::string src = put("empty.jpg", {});
  for (const ThumbnailRequest& r :
       {ThumbnailRequest{SizeRule::ByRate, 50, 0, 0}, ThumbnailRequest{SizeRule::ByHeight, 0, 1, 0},
        ThumbnailRequest{SizeRule::ByWidth, 0, 0, 1}, ThumbnailRequest{SizeRule::Custom, 0, 1, 1},
        ThumbnailRequest{SizeRule::FitLongerSide, 0, 1, 1}}) {
    // Without this the second rule would find two refusal lines and fail the comparison with one.
    log_.clear();
    make(src, path("out.jpg"), r);
    EXPECT_EQ(log_.lines, std::vector<std::string>{RefusedLine(src)}) << static_cast<int>(r.rule);
    EXPECT_FALSE(fs::exists(path("out.jpg")));
  }
}

TEST_F(Thumbnail, NotAJpegIsCode53WithoutALine) {
  const std::string src = put("text.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
  try {
    make(src, path("out.jpg"), {SizeRule::ByRate, 50, 0, 0});
    FAIL() << "no error";
  } catch (const JpegError& e) {
    EXPECT_EQ(e.code(), JERR_NO_SOI);
    // The constant follows whatever libjpeg header is compiled in, while the text pins the number
    // itself, so a library that numbers its messages differently fails here.
    EXPECT_STREQ(e.what(), "JPEG error #53");
  }
  EXPECT_TRUE(log_.lines.empty());
  EXPECT_FALSE(fs::exists(path("out.jpg")));
}

TEST_F(Thumbnail, CutShortGivesAGreyLowerPart) {
  const auto whole = testing::SolidJpeg(128, 256, {30, 60, 220}, 90);
  // With 40% of the scan kept, the picture should end near row 51 of the 128 drawn. Row 5 is well
  // inside the decoded part and rows 100 to 127 are well past it.
  const std::string src = put("cut.jpg", testing::CutInScan(whole, 0.4));
  const Raster out = make(src, path("out.jpg"), {SizeRule::ByRate, 50, 0, 0});
  ASSERT_EQ(out.height(), 128);
  const std::uint8_t* top = out.row(5) + 3 * 30;
  // The colour was given as 30, 60, 220 but is read back with 220 first: a Raster pixel holds its
  // three bytes in the opposite order.
  EXPECT_NEAR(top[0], 220, 6);
  EXPECT_NEAR(top[2], 30, 6);
  for (int y = 100; y < 128; ++y) {
    const std::uint8_t* p = out.row(y) + 3 * 40;
    // Blocks without data decode from zero coefficients, which is mid-grey, 128 in every channel.
    EXPECT_NEAR(p[0], 128, 3);
    EXPECT_NEAR(p[1], 128, 3);
    EXPECT_NEAR(p[2], 128, 3);
  }
  // A damaged source that can still be drawn counts as written and gets its line.
  EXPECT_EQ(log_.lines.size(), 1u);
}

TEST_F(Thumbnail, OnePixelHighSourceAndThumbnail) {
  const std::string src = put("row.jpg", testing::SolidJpeg(161, 1, {250, 250, 0}));
  // In proportion the height would be 100/161 of a row, yet one row must remain.
  Raster out = make(src, path("a.jpg"), {SizeRule::ByWidth, 0, 0, 100});
  EXPECT_EQ(out.width(), 100);
  EXPECT_EQ(out.height(), 1);
  const std::string src2 = put("two.jpg", testing::SolidJpeg(100, 2, {250, 250, 0}));
  out = make(src2, path("b.jpg"), {SizeRule::ByRate, 50, 0, 0});
  EXPECT_EQ(out.width(), 50);
  EXPECT_EQ(out.height(), 1);
  EXPECT_NEAR(out.row(0)[2], 250, 6);
}

TEST_F(Thumbnail, GreyscaleGivesAGreyColourFile) {
  testing::FixtureParams params;
  params.width = 90;
  params.height = 60;
  params.input = JCS_GRAYSCALE;
  params.stored = JCS_GRAYSCALE;
  // The largest value is 89 * 2 + 40 = 218, so the ramp never wraps round.
  params.pixel = [](int x, int, std::uint8_t* s) { s[0] = static_cast<std::uint8_t>(x * 2 + 40); };
  const std::string src = put("grey.jpg", testing::MakeJpeg(params));
  const Raster out = make(src, path("out.jpg"), {SizeRule::ByRate, 50, 0, 0});
  EXPECT_EQ(testing::ReadHeaderFacts(testing::ReadFile(path("out.jpg"))).components, 3);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const std::uint8_t* p = out.row(y) + 3 * x;
      // Equal channels mean grey; the tolerance of 2 leaves room for rounding in the colour
      // conversion and the lossy encoding.
      EXPECT_NEAR(p[0], p[1], 2);
      EXPECT_NEAR(p[1], p[2], 2);
    }
}

TEST_F(Thumbnail, DestinationInAMissingFolder) {
  const std::string src = put("a.jpg", testing::SolidJpeg(64, 64, {1, 2, 3}));
  const std::string dest = path("missing/out.jpg");
  try {
    make(src, dest, {SizeRule::ByRate, 50, 0, 0});
    // FAIL returns from the test rather than throwing, so the handlers below do not catch it.
    FAIL() << "no error";
  } catch (const JpegError&) {
    FAIL() << "not a JPEG error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + dest + "\". No such file or directory");
  }
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(Thumbnail, ZeroSideBecomesOnePixel) {
  const std::string src = put("a.jpg", testing::SolidJpeg(40, 30, {100, 100, 100}));
  // One percent of 40 by 30 is 0.4 by 0.3, which leaves no whole pixel on either side.
  const Raster out = make(src, path("out.jpg"), {SizeRule::ByRate, 1, 0, 0});
  EXPECT_EQ(out.width(), 1);
  EXPECT_EQ(out.height(), 1);
  EXPECT_EQ(log_.lines.size(), 1u);
}

TEST_F(Thumbnail, ReplacesAnExistingDestinationWhole) {
  // The old file is a larger thumbnail: left partly in place behind the new
  // data, its remaining bytes would still decode, so only the bytes tell.
  const std::vector<std::uint8_t> source = testing::CellsJpeg(64, 48);
  const std::string src = put("a.jpg", source);
  Raster earlier(400, 300);
  JpegPictureIo::FromBytes(testing::CellsJpeg(400, 300))->draw(earlier);
  const std::vector<std::uint8_t> old = io_.encode(earlier);
  // Written as this program writes, with its mark: a thumbnail of ours.
  const std::string dest = path("out.jpg");
  {
    // The inner scope destroys the file object before make writes to the same path.
    std::unique_ptr<OutputFile> file = CreateOutputFile(dest);
    file->write(old);
    file->commit();
  }
  // Half of 64 by 48. The expected bytes come from drawing the whole raster and then encoding it,
  // independently of MakeThumbnail.
  Raster drawn(32, 24);
  JpegPictureIo::FromBytes(source)->draw(drawn);
  const std::vector<std::uint8_t> expected = io_.encode(drawn);
  // A precondition of the test: if the new file were not shorter, it would cover the old one
  // completely and a leftover tail could not show.
  ASSERT_LT(expected.size(), old.size());

  make(src, dest, {SizeRule::ByRate, 50, 0, 0});
  EXPECT_EQ(testing::ReadFile(dest), expected);
  EXPECT_EQ(log_.lines, std::vector<std::string>{WrittenLine(src, dest)});
}

TEST_F(Thumbnail, MissingSourceCannotBeOpened) {
  const std::string src = path("nothing.jpg");
  try {
    make(src, path("out.jpg"), {SizeRule::ByRate, 50, 0, 0});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + src + "\". No such file or directory");
  }
}

// A raised stop flag ends every kind of draw with Stopped, in every layout
// and with or without the second thread; without it the same draw is whole.
TEST(Stop, EveryDrawThrowsStopped) {
  const testing::FixtureLayout layouts[] = {{"baseline colour", JCS_RGB, JCS_YCbCr, 2, 2, false},
                                            {"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false},
                                            {"progressive", JCS_RGB, JCS_YCbCr, 2, 2, true}};
  JpegPictureIo io;
  for (const testing::FixtureLayout& layout : layouts)
    for (auto second : {SourcePicture::SecondThread::Never, SourcePicture::SecondThread::Always})
      for (int draw = 0; draw < 3; ++draw) {
        SCOPED_TRACE(std::string(layout.name) + " draw " + std::to_string(draw) +
                     (second == SourcePicture::SecondThread::Always ? " second thread" : ""));
        testing::FixtureParams params = testing::LayoutParams(layout, 1200, 900);
        params.pixel = [&](int x, int y, std::uint8_t* sample) {
          for (int c = 0; c < testing::InputComponents(layout.input); ++c)
            sample[c] = static_cast<std::uint8_t>(x * 7 + y * 3 + c * 50);
        };
        const std::vector<std::uint8_t> file = testing::MakeJpeg(params);
        for (bool raised : {true, false}) {
          // Declared before the picture, so it is destroyed after it; the picture is given only a
          // pointer to the flag.
          std::atomic<bool> stop{raised};
          std::unique_ptr<SourcePicture> picture = JpegPictureIo::FromBytes(file);
          picture->setSecondThread(second);
          picture->setStop(&stop);
          auto run = [&] {
            if (draw == 0) {
              Raster full(1200, 900);
              picture->drawOnce(full);
            } else if (draw == 1) {
              Raster reduced(150, 112);
              picture->drawOnce(reduced);
            } else {
              // An encoding error comes back inside the result, but a stop has to be thrown: with
              // the flag raised, merely returning an error here would fail EXPECT_THROW.
              const EncodedThumbnail encoded = picture->drawEncoded(600, 450, io);
              EXPECT_FALSE(encoded.error);
            }
          };
          if (raised)
            EXPECT_THROW(run(), Stopped);
          else
            EXPECT_NO_THROW(run());
        }
      }
}

// Raised from another thread while a large picture is drawn, the flag stops
// the draw part-way.
TEST(Stop, ALargeDrawStopsPartWay) {
  testing::FixtureParams params =
      testing::LayoutParams({"progressive", JCS_RGB, JCS_YCbCr, 2, 2, true}, 4000, 3000);
  params.pixel = [](int x, int y, std::uint8_t* sample) {
    sample[0] = static_cast<std::uint8_t>(x);
    sample[1] = static_cast<std::uint8_t>(y);
    sample[2] = static_cast<std::uint8_t>(x ^ y);
  };
  std::unique_ptr<SourcePicture> picture = JpegPictureIo::FromBytes(testing::MakeJpeg(params));
  std::atomic<bool> stop{false};
  picture->setStop(&stop);
  std::thread raise([&] {
    // The draw of twelve million progressive pixels must outlast this wait. With a much smaller
    // picture it could finish first, and Stopped would not be thrown.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
  });
  Raster target(4000, 3000);
  // EXPECT rather than ASSERT, because a failed ASSERT would return before the join, and
  // destroying a thread that is still joinable ends the whole process.
  EXPECT_THROW(picture->drawOnce(target), Stopped);
  raise.join();
}

TEST(Files, SystemTextHasNoTrailingPeriod) {
  // The file errors expected in the tests above end with exactly this text, so an added period
  // would break those messages too.
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(SystemErrorText(EACCES), "Permission denied");
}

}  // namespace
}  // namespace kelvaro
