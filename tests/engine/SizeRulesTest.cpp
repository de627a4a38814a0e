#include "engine/SizeRules.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <ostream>

namespace kelvaro {

std::ostream& operator<<(std::ostream& os, const PixelSize& s) {
  return os << s.w << 'x' << s.h;
}

namespace {

ThumbnailRequest Rate(int rate) { return {SizeRule::ByRate, rate, 0, 0}; }
ThumbnailRequest Height(int h) { return {SizeRule::ByHeight, 0, h, 0}; }
ThumbnailRequest Width(int w) { return {SizeRule::ByWidth, 0, 0, w}; }
ThumbnailRequest Custom(int h, int w) { return {SizeRule::Custom, 0, h, w}; }
ThumbnailRequest Fit(int h, int w) { return {SizeRule::FitLongerSide, 0, h, w}; }

struct Case {
  const char* name;
  ThumbnailRequest request;
  int width, height;
  bool admitted;
  PixelSize size;  // for admitted requests
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SizeRules : public ::testing::TestWithParam<Case> {};

TEST_P(SizeRules, AdmitsAndSizes) {
  const Case& c = GetParam();
  ASSERT_EQ(IsAdmitted(c.request, c.width, c.height), c.admitted);
  if (c.admitted) {
    EXPECT_EQ(TargetSize(c.request, c.width, c.height), c.size);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeRules,
    ::testing::Values(
        Case{"rate 50 on 101x75 rounds 37.5 up to even", Rate(50), 101, 75, true, {50, 38}},
        Case{"rate 50 on 3x5 rounds halves to even", Rate(50), 3, 5, true, {2, 2}},
        Case{"rate 50 on 7x7", Rate(50), 7, 7, true, {4, 4}},
        Case{"rate 50 on 1600x1200", Rate(50), 1600, 1200, true, {800, 600}},
        Case{"rate 1 on 40 wide gives a zero side", Rate(1), 40, 30, true, {0, 0}},
        Case{"rate 100 is a same-size copy", Rate(100), 640, 480, true, {640, 480}},
        Case{"rate 50 on 1x1 rounds 0.5 to 0", Rate(50), 1, 1, true, {0, 0}},
        Case{"rate on the largest picture", Rate(99), 65500, 65500, true, {64845, 64845}},
        Case{"rate on an empty picture is refused", Rate(50), 0, 0, false, {}},
        Case{"height 100 on 1600x1200", Height(100), 1600, 1200, true, {133, 100}},
        Case{"height equal to the source is refused", Height(1200), 1600, 1200, false, {}},
        Case{"height above the source is refused", Height(1000), 1600, 900, false, {}},
        Case{"height on a zero-byte picture is refused", Height(1), 0, 0, false, {}},
        Case{"width 150 on 1200x1600", Width(150), 1200, 1600, true, {150, 200}},
        Case{"width equal to the source is refused", Width(1200), 1200, 1600, false, {}},
        Case{"width half-way rounds to even", Width(2), 4, 5, true, {2, 2}},
        Case{"custom 100x100 on 1600x1200", Custom(100, 100), 1600, 1200, true, {100, 100}},
        Case{"custom width equal to the source", Custom(100, 1600), 1600, 1200, false, {}},
        Case{"custom height equal to the source", Custom(1200, 100), 1600, 1200, false, {}},
        Case{"fit portrait 1200x1600", Fit(100, 100), 1200, 1600, true, {75, 100}},
        Case{"fit landscape keeps the other side unbounded", Fit(50, 100), 1000, 900, true,
             {100, 90}},
        Case{"fit square takes the width branch", Fit(10, 100), 500, 500, true, {100, 100}},
        Case{"fit refused when height is not above H", Fit(100, 100), 900, 80, false, {}},
        Case{"fit refused when width is not above W", Fit(10, 900), 900, 800, false, {}},
        Case{"fit with a ratio that is not exact", Fit(100, 300), 1000, 999, true,
             {300, 300}}));

TEST(SizeRules, RoundingModeIsTheDefault) {
  // The sizes depend on ties going to even; nothing may have changed the mode.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

}  // namespace
}  // namespace kelvaro
