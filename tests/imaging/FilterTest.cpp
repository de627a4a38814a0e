// The filtered draws' own rules: the DCT scale a filtered draw decodes at,
// and greyscale resampled without the dither of the sampled draw.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "JpegFixtures.h"
#include "engine/ThumbnailStyle.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/imaging/StreamingDraw.h"

namespace kelvaro {
namespace {

struct ScaleCase {
  int W, H, w, h;
  int eighths;  // the smallest with ceil(side * eighths / 8) >= 2 * target on both sides
};

TEST(DctScale, IsTheSmallestThatLeavesTwiceTheTarget) {
  const ScaleCase cases[] = {
      {4000, 3000, 200, 150, 1},   // 500 x 375
      {1600, 1200, 200, 150, 2},   // 400 x 300 exactly; at 1/8, 200 x 150
      {1600, 1200, 201, 150, 3},   // 400 is one short of 402
      {1000, 1000, 250, 250, 4},   // 500 exactly
      {1000, 1000, 251, 251, 5},   // 625; 500 at 4/8
      {9, 9, 1, 1, 1},             // rounded up: 2 x 2 at 1/8
      {100, 8000, 10, 800, 2},     // the narrow side decides: 13 < 20 at 1/8
      {400, 300, 360, 270, 8},     // a reduction by less than half: none
      {400, 300, 400, 300, 8},     // the picture's own size
      {65500, 65500, 1, 1, 1},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H << " to " << c.w << "x" << c.h);
    EXPECT_EQ(jpeg::DctEighths(c.W, c.H, c.w, c.h), c.eighths);
  }
}

// A grey picture of a gentle ramp from left to right, the same in every row:
// the filters keep every row of it the same, where the sampled draw's dither
// to 236 levels makes the rows differ.
TEST(FilteredGrey, IsNotDithered) {
  testing::FixtureParams params;
  params.width = 1024;
  params.height = 256;
  params.input = JCS_GRAYSCALE;
  params.stored = JCS_GRAYSCALE;
  params.pixel = [](int x, int, std::uint8_t* s) { s[0] = static_cast<std::uint8_t>(100 + x / 100); };
  const std::vector<std::uint8_t> bytes = testing::MakeJpeg(params);

  const auto rowsDiffer = [](const Raster& r) {
    for (int y = 1; y < r.height(); ++y)
      for (int x = 0; x < 3 * r.width(); ++x)
        if (r.row(y)[x] != r.row(0)[x]) return true;
    return false;
  };
  {
    // The fixture shows the dither at all.
    Raster sampled(300, 75);
    JpegPictureIo::FromBytes(bytes)->draw(sampled);
    ASSERT_TRUE(rowsDiffer(sampled));
  }
  for (const Filter filter : {Filter::Box, Filter::Lanczos3}) {
    SCOPED_TRACE(filter == Filter::Box ? "box" : "lanczos3");
    // Reduced by DCT scaling and the filter (to 1/4), and by the filter alone.
    for (const int w : {300, 1000}) {
      std::unique_ptr<SourcePicture> picture = JpegPictureIo::FromBytes(bytes);
      ThumbnailStyle style;
      style.filter = filter;
      picture->setStyle(style);
      Raster drawn(w, w / 4);
      picture->draw(drawn);
      EXPECT_FALSE(rowsDiffer(drawn)) << "at " << w << " wide";
      std::set<std::uint8_t> levels(drawn.row(0), drawn.row(0) + 3 * w);
      EXPECT_GE(levels.size(), 9u) << "the ramp is lost";
    }
  }
}

}  // namespace
}  // namespace kelvaro
