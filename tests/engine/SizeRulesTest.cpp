/*
 * Table rows of size requests go first through IsAdmitted and, where admitted, through TargetSize
 * and exact::TargetSize, which must both give the size in the row. Where KELVARO_HAS_X87_EXTENDED
 * is defined, a sweep also sets extended::TargetSize against exact::TargetSize. The last test
 * checks the rounding mode that the expected sizes rest on. Requests are built height before
 * width, while picture sizes and results are written width first.
 */
#include "engine/SizeRules.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <ostream>

namespace kelvaro {

// Stands in kelvaro and not in the unnamed namespace below, so that GoogleTest finds it by the
// argument's type and a failure reads 50x38.
std::ostream& operator<<(std::ostream& os, const PixelSize& s) {
  return os << s.w << 'x' << s.h;
}

namespace {

// The braces fill rule, rate, height and width in that order; a number the rule has no use for
// stays 0.
ThumbnailRequest Rate(int rate) { return {SizeRule::ByRate, rate, 0, 0}; }
ThumbnailRequest Height(int h) { return {SizeRule::ByHeight, 0, h, 0}; }
ThumbnailRequest Width(int w) { return {SizeRule::ByWidth, 0, 0, w}; }
ThumbnailRequest Custom(int h, int w) { return {SizeRule::Custom, 0, h, w}; }
// Fit(50, 100) on 1000x900 means H 50 and W 100. The width is the longer side, so W decides: 1000
// / 100 is 10, and 900 / 10 gives 90, although that is above H.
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
  // Fatal, because a size says nothing once admission went wrong; a refused request is not sized
  // at all.
  ASSERT_EQ(IsAdmitted(c.request, c.width, c.height), c.admitted);
  if (c.admitted) {
    EXPECT_EQ(TargetSize(c.request, c.width, c.height), c.size);
    EXPECT_EQ(exact::TargetSize(c.request, c.width, c.height), c.size) << "integer arithmetic";
  }
}

// Many rows sit on an edge: a tie, as 101x75 at rate 50 giving 50.5 and 37.5 and so 50x38, or a
// side equal to the source, which height, width, custom and fit refuse while rate 100 is admitted.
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
             {300, 300}},
        // The ratio 1.2 is not exact in binary: with a 64-bit significand 9 / R
        // falls below 7.5, with a 53-bit one it lands on 7.5 and goes to 8.
        Case{"fit H 8 W 10 on 12x9: precision decides", Fit(8, 10), 12, 9, true, {10, 7}},
        Case{"fit H 4 W 3 on 10x5: precision decides", Fit(4, 3), 10, 5, true, {3, 2}}));

#ifdef KELVARO_HAS_X87_EXTENDED
// Every division the rules make, both ways: the x87 type and the exact integer
// arithmetic used on other machines must agree to the pixel.
TEST(SizeRules, IntegerArithmeticMatchesTheExtendedTypeOverASweep) {
  long cases = 0, mismatches = 0;
  auto check = [&](const ThumbnailRequest& r, int width, int height) {
    ++cases;
    const PixelSize hardware = extended::TargetSize(r, width, height);
    const PixelSize integer = exact::TargetSize(r, width, height);
    // The increment runs whenever the sizes differ, so mismatches holds the full count while only
    // the first five are printed.
    if (hardware != integer && ++mismatches <= 5)
      ADD_FAILURE() << "rule " << static_cast<int>(r.rule) << " rate " << r.rate << " H " << r.h
                    << " W " << r.w << " on " << width << 'x' << height << ": " << hardware
                    << " against " << integer;
  };
  // Fit, where the rounded ratio is divided again: every deciding number on
  // every size up to 130, both orientations.
  for (int a = 2; a <= 130; ++a)
    for (int b = 1; b <= a; ++b)
      for (int n = 1; n < a; ++n) {
        // The limit n stays below the longer side a, and the other limit is b - 1, just under its
        // side, as fit demands. With a 12, b 9 and n 10 this is Fit(8, 10) on 12x9, the table's
        // own precision case.
        check(Fit(b - 1 > 0 ? b - 1 : 0, n), a, b);
        check(Fit(n, b - 1 > 0 ? b - 1 : 0), b, a);
      }
  // Large pictures and the other rules, from a fixed pseudo-random sequence.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&](int below) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The low bits of such a generator repeat after short periods, so the upper 31 are used; they
    // also fit an int. The result runs from 0 to below - 1.
    return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(below));
  };
  for (int i = 0; i < 200000; ++i) {
    // Sides run from 2 to 65500. The limits may exceed them, as check does not ask IsAdmitted:
    // both arithmetics must agree on refused requests too.
    const int width = 2 + next(65499), height = 2 + next(65499);
    const int n = 1 + next(1000), m = 1 + next(1000);
    check(Fit(m, n), width, height);
    check(Rate(1 + next(100)), width, height);
    check(Height(n), width, height);
    check(Width(n), width, height);
  }
  EXPECT_EQ(mismatches, 0) << "of " << cases;
}
#endif

TEST(SizeRules, RoundingModeIsTheDefault) {
  // The sizes depend on ties going to even; nothing may have changed the mode.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

}  // namespace
}  // namespace kelvaro
