// Row skipping against the full decode on small pictures: every width from 1
// to 17 (where the library switches between its plain and its fancy
// upsamplers), heights below, at and above the rows skipping can reach, every
// sampling layout the library decodes, under the height rules and rates.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "JpegFixtures.h"
#include "engine/SizeRules.h"
#include "platform/imaging/JpegPictureIo.h"

namespace kelvaro {
namespace {

using Layout = testing::FixtureLayout;

class RowSkipSweep : public ::testing::TestWithParam<Layout> {};

TEST_P(RowSkipSweep, EveryRowIsTheFullDecodesRow) {
  const Layout& layout = GetParam();
  // A skip after which the library waits for input for ever ends the test
  // here ("Alarm clock") rather than at CTest's time limit.
  struct Deadline {
    Deadline() { ::alarm(300); }
    ~Deadline() { ::alarm(0); }
  } deadline;
  const int comps = testing::InputComponents(layout.input);
  const ThumbnailRequest requests[] = {
      {SizeRule::ByHeight, 0, 1, 0},  {SizeRule::ByHeight, 0, 2, 0},  {SizeRule::ByHeight, 0, 3, 0},
      {SizeRule::ByHeight, 0, 5, 0},  {SizeRule::ByHeight, 0, 13, 0}, {SizeRule::ByHeight, 0, 30, 0},
      {SizeRule::ByHeight, 0, 61, 0}, {SizeRule::ByRate, 1, 0, 0},    {SizeRule::ByRate, 13, 0, 0},
      {SizeRule::ByRate, 33, 0, 0},   {SizeRule::ByRate, 50, 0, 0},   {SizeRule::ByRate, 67, 0, 0},
      {SizeRule::ByRate, 99, 0, 0},
  };
  int compared = 0;
  for (int height : {1, 7, 33, 64, 100, 131}) {
    for (int width = 1; width <= 17; ++width) {
      testing::FixtureParams params = testing::LayoutParams(layout, width, height);
      params.quality = 85;
      // Every row unlike its neighbours, so that a row out of place shows.
      params.pixel = [comps](int x, int y, std::uint8_t* s) {
        for (int i = 0; i < comps; ++i)
          s[i] = static_cast<std::uint8_t>((x * (29 + 6 * i) + y * (53 + 10 * i) + (x * y) % 41) & 0xFF);
      };
      const auto bytes = testing::MakeJpeg(params);
      const Raster full = testing::ReferenceDecode(bytes);
      for (const ThumbnailRequest& r : requests) {
        if (!IsAdmitted(r, width, height)) continue;
        const PixelSize size = TargetSize(r, width, height);
        const int w = std::max(size.w, 1), h = std::max(size.h, 1);
        Raster drawn(w, h);
        JpegPictureIo::FromBytes(bytes)->draw(drawn);
        ASSERT_EQ(drawn.bytes(), testing::SampleRaster(full, w, h).bytes())
            << layout.name << " " << width << "x" << height << " drawn at " << w << "x" << h;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 17 * 6 * 4);
}

// The library's sampling layouts: standard and unusual ones, plain and
// progressive, and every colour space the program reads.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RowSkipSweep,
    ::testing::Values(Layout{"s444", JCS_RGB, JCS_YCbCr, 1, 1, false},
                      Layout{"s422", JCS_RGB, JCS_YCbCr, 2, 1, false},
                      Layout{"s440", JCS_RGB, JCS_YCbCr, 1, 2, false},
                      Layout{"s420", JCS_RGB, JCS_YCbCr, 2, 2, false},
                      Layout{"s411", JCS_RGB, JCS_YCbCr, 4, 1, false},
                      Layout{"s311", JCS_RGB, JCS_YCbCr, 3, 1, false},
                      Layout{"s410", JCS_RGB, JCS_YCbCr, 4, 2, false},
                      Layout{"s310", JCS_RGB, JCS_YCbCr, 3, 2, false},
                      Layout{"s1x3", JCS_RGB, JCS_YCbCr, 1, 3, false},
                      Layout{"s1x4", JCS_RGB, JCS_YCbCr, 1, 4, false},
                      Layout{"s2x3", JCS_RGB, JCS_YCbCr, 2, 3, false},
                      Layout{"s2x4", JCS_RGB, JCS_YCbCr, 2, 4, false},
                      Layout{"s2x2_chroma_1x2", JCS_RGB, JCS_YCbCr, 0, 0, false, "2x2,1x2,1x2"},
                      Layout{"s2x2_chroma_2x1", JCS_RGB, JCS_YCbCr, 0, 0, false, "2x2,2x1,2x1"},
                      Layout{"s2x2_chroma_mixed", JCS_RGB, JCS_YCbCr, 0, 0, false, "2x2,1x1,1x2"},
                      Layout{"s2x2_chroma_2x1_1x1", JCS_RGB, JCS_YCbCr, 0, 0, false, "2x2,2x1,1x1"},
                      Layout{"s1x2_chroma_1x1_1x2", JCS_RGB, JCS_YCbCr, 0, 0, false, "1x2,1x1,1x2"},
                      Layout{"s2x2_chroma_full", JCS_RGB, JCS_YCbCr, 0, 0, false, "2x2,2x2,1x1"},
                      Layout{"s1x4_chroma_1x2", JCS_RGB, JCS_YCbCr, 0, 0, false, "1x4,1x2,1x2"},
                      Layout{"s1x2_1x4_1x1", JCS_RGB, JCS_YCbCr, 0, 0, false, "1x2,1x4,1x1"},
                      Layout{"s444_progressive", JCS_RGB, JCS_YCbCr, 1, 1, true},
                      Layout{"s420_progressive", JCS_RGB, JCS_YCbCr, 2, 2, true},
                      Layout{"s440_progressive", JCS_RGB, JCS_YCbCr, 1, 2, true},
                      Layout{"s410_progressive", JCS_RGB, JCS_YCbCr, 4, 2, true},
                      Layout{"s1x4_progressive", JCS_RGB, JCS_YCbCr, 1, 4, true},
                      Layout{"s2x2_chroma_1x2_progressive", JCS_RGB, JCS_YCbCr, 0, 0, true, "2x2,1x2,1x2"},
                      Layout{"s1x2_1x4_1x1_progressive", JCS_RGB, JCS_YCbCr, 0, 0, true, "1x2,1x4,1x1"},
                      Layout{"rgb", JCS_RGB, JCS_RGB, 1, 1, false},
                      Layout{"rgb_2x2", JCS_RGB, JCS_RGB, 0, 0, false, "2x2,1x1,1x1"},
                      Layout{"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false},
                      Layout{"grey_progressive", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true},
                      Layout{"cmyk", JCS_CMYK, JCS_CMYK, 1, 1, false},
                      Layout{"cmyk_1x2", JCS_CMYK, JCS_CMYK, 0, 0, false, "1x2,1x1,1x1,1x2"},
                      Layout{"ycck", JCS_CMYK, JCS_YCCK, 0, 0, false, "1x1,1x1,1x1,1x1"},
                      Layout{"ycck_2x2", JCS_CMYK, JCS_YCCK, 0, 0, false, "2x2,1x1,1x1,2x2"},
                      Layout{"ycck_2x2_progressive", JCS_CMYK, JCS_YCCK, 0, 0, true, "2x2,1x1,1x1,2x2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvaro
