// kelvaro-batch's sampled thumbnails at a chosen quality, byte for byte
// against what djpeg -dct float, ImageMagick's -sample and cjpeg -quality
// make of the same file: no code of the program on that path.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "tests/imaging/JpegFixtures.h"

namespace kelvaro::testing {
namespace {

const std::string kBatch = KELVARO_BATCH;

// The two sides of a case are set apart: args drives the program, while size and quality drive the
// tools, so a new case must state in both what the result should be.
struct ChainCase {
  const char* name;
  bool grey;
  int width, height;
  std::vector<std::string> args;  // kelvaro-batch's size rule, filter, quality
  std::string size;               // the thumbnail's, as -sample takes it
  std::string quality;            // cjpeg's
};

// GoogleTest finds this by overload and shows the case's name on failure; without it the struct
// would print as raw bytes.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ReferenceChain : public ::testing::TestWithParam<ChainCase> {};

// One generated photo goes through both paths: the tools decode, sample and encode it into
// want.jpg, then the program makes out/photo.jpg from the same input.
TEST_P(ReferenceChain, SampledThumbnailIsWhatDjpegMagickAndCjpegMake) {
  for (const char* tool : {"djpeg", "cjpeg", "convert"})
    ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/setup.sh installs it)";
  const ChainCase& c = GetParam();
  TempDir dir;
  FixtureParams params;
  params.width = c.width;
  params.height = c.height;
  params.quality = 85;
  if (c.grey) params.input = params.stored = JCS_GRAYSCALE;
  // The first two channels stay within a byte without clamping: red runs from 80 to 196, green
  // from 80 to 122. Blue wraps at 256, which adds hard edges. Grey fills s[0] alone.
  params.pixel = [&](int x, int y, std::uint8_t* s) {
    const double texture = 40 * std::sin(x * 0.9) * std::cos(y * 0.6);
    s[0] = static_cast<std::uint8_t>(std::lround(120 + texture + x % 37));
    if (!c.grey) {
      s[1] = static_cast<std::uint8_t>(std::lround(100 - texture / 2 + y % 23));
      s[2] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
    }
  };
  WriteFile(dir / "photo.jpg", MakeJpeg(params));

  // The reference chain; grey is dithered to 236 levels on decoding.
  std::vector<std::string> decode = {"djpeg", "-dct", "float"};
  if (c.grey)
    for (const char* o : {"-colors", "236", "-onepass", "-dither", "fs"}) decode.push_back(o);
  // The input name goes last because djpeg reads its switches before the file name.
  for (const std::string& a : {std::string("-outfile"), dir / "full.pnm", dir / "photo.jpg"}) decode.push_back(a);
  ASSERT_EQ(RunProgram("/usr/bin/env", decode).status, 0);
  // The "!" makes convert take the size exactly. Without it 203 x 150 asked to be 70x51 would keep
  // its proportions and come out as 69x51. TrueColor keeps a grey photo in three channels for
  // cjpeg.
  ASSERT_EQ(RunProgram("/usr/bin/env", {"convert", dir / "full.pnm", "-sample", c.size + "!", "-type", "TrueColor",
                                        "ppm:" + dir / "thumb.ppm"})
                .status,
            0);
  ASSERT_EQ(RunProgram("/usr/bin/env", {"cjpeg", "-quality", c.quality, "-baseline", "-dct", "float", "-sample",
                                        "2x2", "-outfile", dir / "want.jpg", dir / "thumb.ppm"})
                .status,
            0);

  MakeFolder(dir / "out");
  std::vector<std::string> args = c.args;
  for (const std::string& a : {std::string("--out"), dir / "out", dir / "photo.jpg"}) args.push_back(a);
  const RunResult r = RunProgram(kBatch, args);
  ASSERT_EQ(r.status, 0) << r.err;
  // Whole files are compared, so tables and headers must agree as well as pixels. EXPECT_TRUE
  // keeps a mismatch from printing both files.
  EXPECT_TRUE(ReadBytes(dir / "out/photo.jpg") == ReadBytes(dir / "want.jpg"))
      << "the thumbnail is not the one the tools make";
}

// The names become part of the test names, so they must be unique and hold just letters, digits
// and underscores. For --fit, 150 * 100 / 203 is 73.9, hence 100x74. The last case passes no
// quality and so pins the default at 90.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceChain,
    ::testing::Values(
        ChainCase{"colour_at_quality_80", false, 203, 150, {"--size", "70x51", "--quality", "80"}, "70x51", "80"},
        // Every centre on a border between two pixels.
        ChainCase{"colour_at_half_quality_80", false, 160, 120, {"--rate", "50", "--quality=80"}, "80x60", "80"},
        ChainCase{"grey_at_quality_80", true, 190, 141, {"--size", "61x47", "--filter", "sample", "--quality", "80"},
                  "61x47", "80"},
        ChainCase{"colour_at_quality_100", false, 203, 150, {"--fit", "100x100", "--quality", "100"}, "100x74",
                  "100"},
        ChainCase{"colour_at_the_default_quality", false, 203, 150, {"--size", "70x51"}, "70x51", "90"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvaro::testing
