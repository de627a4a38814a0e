// The program's own greyscale dither against the library's one-pass
// quantiser: a whole picture drawn at its own size must give exactly the
// library's dithered levels, on fixtures that reach the edges of the
// arithmetic and on every greyscale file of the corpus.

#include <gtest/gtest.h>

#include <filesystem>

#include "JpegFixtures.h"
#include "platform/imaging/JpegPictureIo.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using testing::FixtureParams;

const fs::path kCorpus = KELVARO_CORPUS_DIR;

// The whole picture through this program, at its own size and at a few
// reductions, against the library's quantiser (ReferenceDecode).
void ExpectLibraryDither(const std::vector<std::uint8_t>& bytes) {
  const Raster reference = testing::ReferenceDecode(bytes);
  const int W = reference.width(), H = reference.height();
  Raster whole(W, H);
  JpegPictureIo::FromBytes(bytes)->draw(whole);
  ASSERT_EQ(whole.bytes(), reference.bytes()) << "whole " << W << "x" << H;
  for (auto [w, h] : {std::pair{(W + 1) / 2, (H + 1) / 2}, std::pair{(W + 6) / 7, (H + 2) / 3}}) {
    Raster reduced(w, h);
    JpegPictureIo::FromBytes(bytes)->draw(reduced);
    EXPECT_EQ(reduced.bytes(), testing::SampleRaster(reference, w, h).bytes()) << w << "x" << h;
  }
}

struct GreyCase {
  const char* name;
  int width, height;
  bool progressive;
  int quality;
  void (*pixel)(int x, int y, std::uint8_t* s);
};

class GreyFixtures : public ::testing::TestWithParam<GreyCase> {};

TEST_P(GreyFixtures, DitherLikeTheLibrary) {
  const GreyCase& c = GetParam();
  FixtureParams params;
  params.width = c.width;
  params.height = c.height;
  params.input = JCS_GRAYSCALE;
  params.stored = JCS_GRAYSCALE;
  params.progressive = c.progressive;
  params.quality = c.quality;
  params.pixel = c.pixel;
  ExpectLibraryDither(testing::MakeJpeg(params));
}

void Black(int, int, std::uint8_t* s) { s[0] = 0; }
void White(int, int, std::uint8_t* s) { s[0] = 255; }
void MidGrey(int, int, std::uint8_t* s) { s[0] = 131; }
// Every value once per row, shifted each row, so that values falling between
// two levels and both ends of the range meet carried errors of either sign.
void Ramp(int x, int y, std::uint8_t* s) { s[0] = static_cast<std::uint8_t>((x + 3 * y) & 0xFF); }
void Noise(int x, int y, std::uint8_t* s) {
  s[0] = static_cast<std::uint8_t>((x * 7919 + y * 104729 + (x * y) % 251) & 0xFF);
}
// Large areas at the ends of the range, where pixel plus error leaves 0..255.
void Bands(int x, int y, std::uint8_t* s) {
  s[0] = ((x / 5 + y / 3) % 3 == 0) ? 0 : ((x / 5 + y / 3) % 3 == 1 ? 255 : 254);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, GreyFixtures,
    ::testing::Values(GreyCase{"one_pixel_black", 1, 1, false, 95, Black},
                      GreyCase{"one_pixel_mid", 1, 1, false, 95, MidGrey},
                      GreyCase{"one_row", 301, 1, false, 90, Ramp},
                      GreyCase{"one_column", 1, 257, false, 90, Ramp},
                      GreyCase{"odd_3x5", 3, 5, false, 75, Noise},
                      GreyCase{"odd_17x9", 17, 9, false, 75, Ramp},
                      GreyCase{"odd_101x75", 101, 75, false, 60, Noise},
                      GreyCase{"all_black", 64, 48, false, 95, Black},
                      GreyCase{"all_white", 64, 48, false, 95, White},
                      GreyCase{"ramp", 256, 64, false, 100, Ramp},
                      GreyCase{"ramp_progressive", 259, 67, true, 85, Ramp},
                      GreyCase{"noise_progressive", 333, 111, true, 50, Noise},
                      GreyCase{"black_and_white_bands", 203, 97, false, 40, Bands}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GreyCut, FileCutShortDithersTheGreyRemainderLikeTheLibrary) {
  FixtureParams params;
  params.width = 240;
  params.height = 180;
  params.input = JCS_GRAYSCALE;
  params.stored = JCS_GRAYSCALE;
  params.pixel = Noise;
  ExpectLibraryDither(testing::CutInScan(testing::MakeJpeg(params), 0.4));
}

TEST(GreyCorpus, EveryGreyscaleFileDithersLikeTheLibrary) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    if (!entry.is_regular_file()) continue;
    const auto bytes = testing::ReadFile(entry.path().string());
    const testing::HeaderFacts facts = testing::ReadHeaderFacts(bytes);
    if (!facts.ok || facts.components != 1 || facts.arithmetic) continue;
    if (static_cast<long long>(facts.width) * facts.height > 60'000'000) continue;
    Raster reference;
    try {
      reference = testing::ReferenceDecode(bytes);
    } catch (const std::exception&) {
      continue;  // the library fails it too; the corpus tests check how
    }
    SCOPED_TRACE(entry.path().string());
    ExpectLibraryDither(bytes);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace kelvaro
