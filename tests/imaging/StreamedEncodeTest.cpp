// A thumbnail's file encoded as its rows are drawn must be byte for byte the
// file of the whole raster drawn first and encoded afterwards, under every
// rule and on every layout; errors keep their order.

#include <gtest/gtest.h>

#include <jerror.h>

#include "JpegFixtures.h"
#include "engine/SizeRules.h"
#include "platform/imaging/JpegError.h"
#include "platform/imaging/JpegPictureIo.h"

namespace kelvaro {
namespace {

using testing::FixtureParams;

// The file through drawEncoded against a whole raster, drawn by the full
// reference decode (library quantiser included) and encoded in one go.
// Also with the decoding on a thread of its own.
void ExpectSameFile(const std::vector<std::uint8_t>& bytes, int w, int h, const Raster& full) {
  SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
  JpegPictureIo io;
  const std::vector<std::uint8_t> file = io.encode(testing::SampleRaster(full, w, h));
  for (bool second : {false, true}) {
    auto picture = JpegPictureIo::FromBytes(bytes);
    picture->setSecondThread(second ? SourcePicture::SecondThread::Always : SourcePicture::SecondThread::Never);
    const EncodedThumbnail streamed = picture->drawEncoded(w, h, io);
    ASSERT_FALSE(streamed.error);
    EXPECT_EQ(streamed.bytes, file) << (second ? "two threads" : "one thread");
  }
}

using Layout = testing::FixtureLayout;

class StreamedEncode : public ::testing::TestWithParam<Layout> {};

TEST_P(StreamedEncode, SameFileAsTheRasterUnderEveryRule) {
  const Layout& c = GetParam();
  FixtureParams params = testing::LayoutParams(c, 203, 157);
  const int comps = testing::InputComponents(c.input);
  params.pixel = [comps](int x, int y, std::uint8_t* s) {
    for (int i = 0; i < comps; ++i)
      s[i] = static_cast<std::uint8_t>((x * (5 + i) + y * (3 + 2 * i) + (x ^ y) % 29) & 0xFF);
  };
  const auto bytes = testing::MakeJpeg(params);
  const Raster full = testing::ReferenceDecode(bytes);
  const ThumbnailRequest requests[] = {
      {SizeRule::ByRate, 50, 0, 0},          {SizeRule::ByRate, 100, 0, 0},
      {SizeRule::ByRate, 1, 0, 0},           {SizeRule::ByRate, 13, 0, 0},
      {SizeRule::ByHeight, 0, 1, 0},         {SizeRule::ByWidth, 0, 0, 17},
      {SizeRule::Custom, 0, 150, 1},         {SizeRule::Custom, 0, 1, 200},
      {SizeRule::FitLongerSide, 0, 64, 64},
  };
  for (const ThumbnailRequest& r : requests) {
    ASSERT_TRUE(IsAdmitted(r, full.width(), full.height()));
    const PixelSize size = TargetSize(r, full.width(), full.height());
    ExpectSameFile(bytes, std::max(size.w, 1), std::max(size.h, 1), full);
  }
  // Enlargements (drawEncoded takes any size): rows repeated across the
  // encoder's row groups, and a 1-pixel side blown up.
  for (auto [w, h] : {std::pair{406, 314}, std::pair{211, 500}, std::pair{1, 333}, std::pair{640, 1}})
    ExpectSameFile(bytes, w, h, full);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, StreamedEncode,
    ::testing::Values(Layout{"s420", JCS_RGB, JCS_YCbCr, 2, 2, false},
                      Layout{"s444_progressive", JCS_RGB, JCS_YCbCr, 1, 1, true},
                      Layout{"s411", JCS_RGB, JCS_YCbCr, 4, 1, false},
                      Layout{"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false},
                      Layout{"cmyk", JCS_CMYK, JCS_CMYK, 1, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamedEncodeOnePixel, OnePixelSourceToAnySize) {
  const auto bytes = testing::SolidJpeg(1, 1, {10, 200, 30});
  const Raster full = testing::ReferenceDecode(bytes);
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 40}, std::pair{37, 1}, std::pair{33, 17}})
    ExpectSameFile(bytes, w, h, full);
}

// A second scan in a sequential file is found only after the last row. The
// encoding's own error (a width beyond the format's limit) comes earlier, at
// its start, yet the draw's error is the one raised, as when the whole raster
// is drawn before anything is encoded.
TEST(StreamedEncodeErrors, DrawErrorWinsOverAnEarlierEncodingError) {
  JpegPictureIo io;
  const auto good = testing::SolidJpeg(40, 30, {1, 2, 3});
  const EncodedThumbnail tooWide = JpegPictureIo::FromBytes(good)->drawEncoded(70000, 2, io);
  ASSERT_TRUE(tooWide.error);
  try {
    std::rethrow_exception(tooWide.error);
  } catch (const JpegError& e) {
    EXPECT_EQ(e.code(), JERR_IMAGE_TOO_BIG);
  }
  EXPECT_TRUE(tooWide.bytes.empty());

  const auto bad = testing::WithExtraScan(good);
  for (bool second : {false, true}) {
    for (int w : {20, 70000}) {
      try {
        auto picture = JpegPictureIo::FromBytes(bad);
        picture->setSecondThread(second ? SourcePicture::SecondThread::Always : SourcePicture::SecondThread::Never);
        picture->drawEncoded(w, 2, io);
        ADD_FAILURE() << "no error for width " << w;
      } catch (const JpegError& e) {
        EXPECT_EQ(e.code(), JERR_EOI_EXPECTED) << w << (second ? " on two threads" : "");
      }
    }
  }
}

}  // namespace
}  // namespace kelvaro
