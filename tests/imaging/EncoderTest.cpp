// The encoder's output checked from its bytes: marker order, the JFIF fields,
// the frame, the quality-90 tables, the standard Huffman tables, nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "JpegFixtures.h"
#include "platform/imaging/JpegError.h"
#include "platform/imaging/JpegPictureIo.h"

namespace kelvaro {
namespace {

using testing::ReferenceDecode;

// Encodes rasters through JpegPictureIo and checks the result in two ways. The structure tests cut
// the file into marker segments, then compare the marker sequence first and each segment's bytes
// afterwards; the later lookups by position rely on that sequence having matched. The pixel tests
// decode the file again with ReferenceDecode and compare it with the input within a tolerance.
// Expected quantisation tables are computed from the base tables here, while the Huffman tables
// are listed as constants.
struct Segment {
  int marker;
  std::vector<std::uint8_t> body;  // without the length bytes
};

// Splits the file into its marker segments up to the scan, then checks that
// the entropy-coded data holds no marker but stuffed bytes until the final EOI.
std::vector<Segment> ParseSegments(const std::vector<std::uint8_t>& f, bool& scanClean) {
  std::vector<Segment> out;
  // Stays false on every early return, so a malformed file and a scan without its end look the
  // same to the caller.
  scanClean = false;
  if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8) return out;
  // SOI has no length field, so it is added by hand with an empty body.
  out.push_back({0xD8, {}});
  std::size_t p = 2;
  while (p + 4 <= f.size()) {
    if (f[p] != 0xFF) return out;
    const int marker = f[p + 1];
    // The big-endian length counts its own two bytes but not the marker: a length of 16 gives a
    // 14-byte body, and the next marker lies 18 bytes after this one.
    const std::size_t len = (std::size_t{f[p + 2]} << 8) | f[p + 3];
    if (len < 2 || p + 2 + len > f.size()) return out;
    out.push_back({marker, std::vector<std::uint8_t>(f.begin() + p + 4, f.begin() + p + 2 + len)});
    p += 2 + len;
    // The scan header is stored like any other segment; p already points at the first
    // entropy-coded byte, which has no length to follow.
    if (marker == 0xDA) break;
  }
  for (; p + 1 < f.size(); ++p) {
    if (f[p] != 0xFF) continue;
    if (f[p + 1] == 0x00) continue;
    // EOI counts only as the last two bytes of the file. Any other marker here, restart markers
    // included, ends the parse with scanClean false.
    if (f[p + 1] == 0xD9 && p + 2 == f.size()) {
      scanClean = true;
      out.push_back({0xD9, {}});
    }
    return out;
  }
  return out;
}

// Maps a position in zigzag order to its index in a row-by-row 8x8 table: position 2 is index 8,
// the start of the second row.
constexpr std::array<int, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ITU T.81 Annex K, natural order.
constexpr std::array<int, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The table as written (zigzag order) for quality 90: scaled to 20 %.
std::vector<std::uint8_t> Quality90(const std::array<int, 64>& base) {
  // Adding 50 before dividing by 100 rounds to nearest: 16 becomes 370 / 100 = 3, and 99 becomes
  // 2030 / 100 = 20.
  std::vector<std::uint8_t> t;
  for (int k = 0; k < 64; ++k)
    t.push_back(static_cast<std::uint8_t>(std::clamp((base[kZigzag[k]] * 20 + 50) / 100, 1, 255)));
  return t;
}

// Standard Huffman tables (Annex K.3): class/id, 16 counts, then the values
// (checked in full for the DC tables; the AC counts fix the AC tables' shape).
struct HuffmanExpectation {
  // The high four bits are the class, 0 for DC and 1 for AC; the low four are the table id.
  int classId;
  std::array<int, 16> counts;
  // Equals the sum of counts, so the segment body is 17 + valueCount bytes.
  int valueCount;
};
// Matched to the DHT segments by position, so the order is part of the expectation: DC then AC for
// table 0, then the same for table 1.
const HuffmanExpectation kHuffman[4] = {
    {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 12},
    {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, 162},
    {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, 12},
    {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, 162},
};

Raster Patterned(int w, int h) {
  Raster r(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = r.row(y) + 3 * x;
      // The casts wrap modulo 256, so wide rasters get sharp jumps: x = 52 gives 260, stored as 4.
      p[0] = static_cast<std::uint8_t>(x * 5);
      p[1] = static_cast<std::uint8_t>(y * 7);
      p[2] = static_cast<std::uint8_t>((x + y) * 3);
    }
  return r;
}

class EncoderStructure : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(EncoderStructure, WritesExactlyTheBaselineJfifLayout) {
  const auto [w, h] = GetParam();
  JpegPictureIo io;
  const std::vector<std::uint8_t> file = io.encode(Patterned(w, h));
  bool scanClean = false;
  const std::vector<Segment> seg = ParseSegments(file, scanClean);
  // A clean end does not prove that a scan exists, since a bare SOI and EOI would pass; the marker
  // comparison below settles that.
  ASSERT_TRUE(scanClean) << "scan data must run to a final EOI with nothing after it";

  std::vector<int> markers;
  for (const Segment& s : seg) markers.push_back(s.marker);
  // Two DQT segments or one with both tables are both valid layouts.
  std::vector<int> expected = {0xD8, 0xE0, 0xDB};
  if (std::count(markers.begin(), markers.end(), 0xDB) == 2) expected.push_back(0xDB);
  for (int m : {0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}) expected.push_back(m);
  // Must stop the test on a mismatch: the fixed indices into seg, the dereference of sof and the
  // index into kHuffman all depend on it.
  ASSERT_EQ(markers, expected);

  const std::vector<std::uint8_t> jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  EXPECT_EQ(seg[1].body, jfif) << "JFIF 1.01, density unit 0, 1 x 1, no thumbnail";

  // Joining the DQT bodies gives the same 130 bytes whether the tables share a segment or not, as
  // each table carries its own id byte.
  std::vector<std::uint8_t> tables;
  for (const Segment& s : seg)
    if (s.marker == 0xDB) tables.insert(tables.end(), s.body.begin(), s.body.end());
  std::vector<std::uint8_t> wantTables = {0x00};
  const auto lum = Quality90(kLuminance), chr = Quality90(kChrominance);
  wantTables.insert(wantTables.end(), lum.begin(), lum.end());
  wantTables.push_back(0x01);
  wantTables.insert(wantTables.end(), chr.begin(), chr.end());
  EXPECT_EQ(tables, wantTables);

  const auto sof = std::find_if(seg.begin(), seg.end(), [](const Segment& s) { return s.marker == 0xC0; });
  // Height comes before width, high byte first: 800 x 600 gives 2, 88, 3, 32. Each component is an
  // id, its sampling factors and its quantisation table; 0x22 against 0x11 halves the chroma both
  // ways.
  const std::vector<std::uint8_t> wantSof = {
      8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
      static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 3,
      1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  EXPECT_EQ(sof->body, wantSof);

  int dht = 0;
  for (const Segment& s : seg) {
    if (s.marker != 0xC4) continue;
    const HuffmanExpectation& e = kHuffman[dht++];
    ASSERT_EQ(s.body.size(), 17u + e.valueCount);
    EXPECT_EQ(s.body[0], e.classId);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.body[1 + i], e.counts[i]) << "table " << dht;
    if ((e.classId >> 4) == 0) {
      // Both DC tables list the categories 0 to 11 in ascending order.
      for (int v = 0; v < 12; ++v) EXPECT_EQ(s.body[17 + v], v);
    }
  }

  // Component 1 uses Huffman tables 0 and the other two use tables 1; 0, 63, 0 is one sequential
  // scan over all coefficients. EOI is the last entry of seg, so SOS is the one before it.
  const std::vector<std::uint8_t> wantSos = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  EXPECT_EQ(seg[seg.size() - 2].body, wantSos);
}

// Covers sizes below one 16x16 block, sizes that leave partial blocks, and dimensions above 255
// that need the high byte in the frame header.
INSTANTIATE_TEST_SUITE_P(Sizes, EncoderStructure,
                         ::testing::Values(std::pair{1, 1}, std::pair{17, 9}, std::pair{800, 600},
                                           std::pair{161, 1}, std::pair{1, 300}));

TEST(Encoder, PixelsSurviveWithinJpegError) {
  // Smooth content: 4:2:0 at quality 90 stays within a few levels.
  Raster r(64, 40);
  // The gradients stay within 40 to 200, so no value wraps and creates an edge that would raise
  // the error.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = r.row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(40 + x * 2);
      p[1] = static_cast<std::uint8_t>(200 - y * 3);
      p[2] = static_cast<std::uint8_t>(90 + x + y);
    }
  JpegPictureIo io;
  const Raster back = ReferenceDecode(io.encode(r));
  // The sizes must agree before the loop below indexes both byte arrays with one counter.
  ASSERT_EQ(back.width(), 64);
  ASSERT_EQ(back.height(), 40);
  int worst = 0;
  for (std::size_t i = 0; i < r.bytes().size(); ++i)
    worst = std::max(worst, std::abs(int{r.bytes()[i]} - int{back.bytes()[i]}));
  EXPECT_LE(worst, 8);
}

TEST(Encoder, BlueAndRedAreNotSwapped) {
  Raster r(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* p = r.row(y) + 3 * x;  // blue, green, red
      // Blue and red are 220 levels apart, so a swap cannot hide within the tolerance of 6.
      p[0] = 230;
      p[1] = 20;
      p[2] = 10;
    }
  JpegPictureIo io;
  const Raster back = ReferenceDecode(io.encode(r));
  const std::uint8_t* p = back.row(8) + 3 * 8;
  EXPECT_NEAR(p[0], 230, 6);
  EXPECT_NEAR(p[1], 20, 6);
  EXPECT_NEAR(p[2], 10, 6);
}

// Only the exception type is checked, not its code.
TEST(Encoder, EmptyRasterIsAJpegError) {
  JpegPictureIo io;
  EXPECT_THROW(io.encode(Raster()), JpegError);
}

}  // namespace
}  // namespace kelvaro
