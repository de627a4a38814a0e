// Loading and drawing: header facts, pixels against the sampled source,
// colour spaces, and the errors with their library codes.

#include <gtest/gtest.h>

#include <jerror.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include "JpegFixtures.h"
#include "engine/Sampling.h"
#include "platform/imaging/JpegBoundary.h"
#include "platform/imaging/JpegError.h"
#include "platform/imaging/JpegDecoder.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/imaging/StreamingDraw.h"

namespace kelvaro {
namespace {

using testing::FixtureParams;
using testing::Rgb;

// The numbers the user sees are those of the version-62 message table.
static_assert(JERR_ARITH_NOTIMPL == 1);
static_assert(JERR_CONVERSION_NOTIMPL == 27);
static_assert(JERR_INPUT_EMPTY == 42);
static_assert(JERR_NO_SOI == 53);
static_assert(JERR_EOI_EXPECTED == 35);

std::unique_ptr<SourcePicture> Picture(std::vector<std::uint8_t> bytes) {
  return JpegPictureIo::FromBytes(std::move(bytes));
}

int DrawCode(SourcePicture& picture, int w, int h) {
  Raster r(w, h);
  try {
    picture.draw(r);
  } catch (const JpegError& e) {
    EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(e.code()));
    return e.code();
  }
  return 0;
}

int LoadCode(std::vector<std::uint8_t> bytes) {
  try {
    Picture(std::move(bytes));
  } catch (const JpegError& e) {
    EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(e.code()));
    return e.code();
  }
  return 0;
}

void ExpectPixel(const Raster& r, int x, int y, Rgb want, int tolerance, const std::string& what) {
  const std::uint8_t* p = r.row(y) + 3 * x;
  EXPECT_NEAR(p[2], want.r, tolerance) << what << " red at " << x << "," << y;
  EXPECT_NEAR(p[1], want.g, tolerance) << what << " green at " << x << "," << y;
  EXPECT_NEAR(p[0], want.b, tolerance) << what << " blue at " << x << "," << y;
}

TEST(Load, ReadsHeaderFacts) {
  FixtureParams grey;
  grey.width = 33;
  grey.height = 7;
  grey.input = JCS_GRAYSCALE;
  grey.stored = JCS_GRAYSCALE;
  grey.pixel = [](int, int, std::uint8_t* s) { s[0] = 90; };
  auto g = Picture(testing::MakeJpeg(grey));
  EXPECT_EQ(g->width(), 33);
  EXPECT_EQ(g->height(), 7);
  EXPECT_TRUE(g->grey());

  auto c = Picture(testing::SolidJpeg(101, 75, {1, 2, 3}));
  EXPECT_EQ(c->width(), 101);
  EXPECT_EQ(c->height(), 75);
  EXPECT_FALSE(c->grey());
}

TEST(Draw, CellsPointSampledWhenReducingAndEnlarging) {
  // 8x8 cells of distinct colours, 4:4:4 at quality 100: every target pixel
  // must show the colour of the cell its sampled source pixel lies in.
  const int W = 96, H = 72;
  auto picture = Picture(testing::CellsJpeg(W, H));
  for (auto [w, h] : {std::pair{12, 9}, std::pair{37, 23}, std::pair{96, 72}, std::pair{150, 100},
                      std::pair{1, 1}, std::pair{96, 1}}) {
    Raster r(w, h);
    picture->draw(r);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx = SampleIndex(x, w, W), sy = SampleIndex(y, h, H);
        // Pixels on a cell's border carry some ringing.
        const bool inner = sx % 8 != 0 && sx % 8 != 7 && sy % 8 != 0 && sy % 8 != 7;
        ExpectPixel(r, x, y, testing::CellColour(sx, sy), inner ? 4 : 24,
                    std::to_string(w) + "x" + std::to_string(h));
        if (::testing::Test::HasFailure()) return;
      }
  }
}

TEST(Draw, RepeatedDrawsAgreeWhateverTheOrder) {
  // The first draw at full size keeps the decoded raster; later draws sample
  // it and must match what a fresh streaming draw gives.
  const auto bytes = testing::CellsJpeg(80, 64);
  auto cached = Picture(bytes);
  Raster full(80, 64);
  cached->draw(full);
  for (auto [w, h] : {std::pair{20, 16}, std::pair{7, 5}, std::pair{80, 64}}) {
    Raster fromCache(w, h), fresh(w, h);
    cached->draw(fromCache);
    Picture(bytes)->draw(fresh);
    EXPECT_EQ(fromCache.bytes(), fresh.bytes()) << w << "x" << h;
  }
}

struct SolidCase {
  const char* name;
  int width, height;
  int lumaH, lumaV;
  bool progressive;
};

class SolidColour : public ::testing::TestWithParam<SolidCase> {};

TEST_P(SolidColour, FillsTheWholeTarget) {
  const SolidCase& c = GetParam();
  const Rgb colour{200, 60, 120};
  FixtureParams params;
  params.width = c.width;
  params.height = c.height;
  params.lumaH = c.lumaH;
  params.lumaV = c.lumaV;
  params.progressive = c.progressive;
  params.pixel = [colour](int, int, std::uint8_t* s) {
    s[0] = colour.r;
    s[1] = colour.g;
    s[2] = colour.b;
  };
  auto picture = Picture(testing::MakeJpeg(params));
  const int w = std::max(1, c.width / 3), h = std::max(1, c.height / 3);
  Raster r(w, h);
  picture->draw(r);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ExpectPixel(r, x, y, colour, 4, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SolidColour,
    ::testing::Values(SolidCase{"1x1", 1, 1, 2, 2, false}, SolidCase{"one row", 161, 1, 2, 2, false},
                      SolidCase{"one column", 1, 130, 2, 2, false},
                      SolidCase{"odd 4:2:0", 101, 75, 2, 2, false},
                      SolidCase{"4:2:2", 90, 70, 2, 1, false}, SolidCase{"4:4:4", 50, 50, 1, 1, false},
                      SolidCase{"progressive 4:2:0", 120, 90, 2, 2, true},
                      SolidCase{"progressive 4:4:4", 64, 33, 1, 1, true}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Draw, GreyscaleThroughTheQuantiserIsDrawnGrey) {
  std::set<int> levels;
  for (int j = 0; j < 236; ++j) levels.insert((j * 255 + 117) / 235);
  FixtureParams params;
  params.width = 120;
  params.height = 40;
  params.input = JCS_GRAYSCALE;
  params.stored = JCS_GRAYSCALE;
  params.pixel = [](int x, int, std::uint8_t* s) { s[0] = static_cast<std::uint8_t>(x * 2); };
  auto picture = Picture(testing::MakeJpeg(params));
  Raster r(60, 20);
  picture->draw(r);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      const std::uint8_t* p = r.row(y) + 3 * x;
      ASSERT_EQ(p[0], p[1]);
      ASSERT_EQ(p[1], p[2]);
      ASSERT_TRUE(levels.count(p[0])) << int{p[0]} << " is not one of the 236 levels";
      EXPECT_NEAR(p[0], SampleIndex(x, 60, 120) * 2, 6);
    }
}

struct ColourSpaceCase {
  const char* name;
  J_COLOR_SPACE input, stored;
  bool adobe;
  bool jfif;
  int idBase;
};

// Pure and mixed colours that a wrong colour transform would spoil.
const Rgb kColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {240, 200, 30}, {20, 30, 40}};

class ColourSpaces : public ::testing::TestWithParam<ColourSpaceCase> {};

TEST_P(ColourSpaces, KeepTheirColours) {
  const ColourSpaceCase& c = GetParam();
  FixtureParams params;
  params.width = 80;  // five vertical bands of 16 pixels
  params.height = 16;
  params.input = c.input;
  params.stored = c.stored;
  params.adobeMarker = c.adobe;
  params.jfifMarker = c.jfif;
  params.componentIdBase = c.idBase;
  params.quality = 100;
  const bool cmyk = c.input == JCS_CMYK;
  params.pixel = [cmyk](int x, int, std::uint8_t* s) {
    const Rgb k = kColours[x / 16];
    if (cmyk) {
      // Inverted (Adobe) CMYK: 255 means no ink; black ink kept at 0.
      s[0] = k.r;
      s[1] = k.g;
      s[2] = k.b;
      s[3] = 255;
    } else {
      s[0] = k.r;
      s[1] = k.g;
      s[2] = k.b;
    }
  };
  const auto bytes = testing::MakeJpeg(params);
  ASSERT_EQ(testing::ReadHeaderFacts(bytes).components, cmyk ? 4 : 3);
  auto picture = Picture(bytes);
  Raster r(5, 1);
  picture->draw(r);
  for (int i = 0; i < 5; ++i) ExpectPixel(r, i, 0, kColours[i], 6, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ColourSpaces,
    ::testing::Values(
        ColourSpaceCase{"YCbCr", JCS_RGB, JCS_YCbCr, true, true, -1},
        ColourSpaceCase{"RGB_with_Adobe_transform_0", JCS_RGB, JCS_RGB, true, false, 1},
        ColourSpaceCase{"RGB_with_ids_R_G_B", JCS_RGB, JCS_RGB, false, false, -1},
        ColourSpaceCase{"CMYK_Adobe", JCS_CMYK, JCS_CMYK, true, false, -1},
        ColourSpaceCase{"YCCK_Adobe", JCS_CMYK, JCS_YCCK, true, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Draw, CmykBlackInkDarkens) {
  // Inverted CMYK with half the black ink: R = C * K / 255.
  FixtureParams params;
  params.width = 16;
  params.height = 16;
  params.input = JCS_CMYK;
  params.stored = JCS_CMYK;
  params.quality = 100;
  params.pixel = [](int, int, std::uint8_t* s) {
    s[0] = 255;  // no cyan
    s[1] = 0;    // full magenta
    s[2] = 128;  // half yellow
    s[3] = 128;  // half black
  };
  Raster r(2, 2);
  Picture(testing::MakeJpeg(params))->draw(r);
  ExpectPixel(r, 1, 1, {128, 0, 64}, 3, "CMYK");
}

TEST(Draw, ArithmeticCodingIsRaisedAtTheFirstDraw) {
  for (bool progressive : {false, true}) {
    FixtureParams params;
    params.width = 40;
    params.height = 30;
    params.arithmetic = true;
    params.progressive = progressive;
    params.pixel = [](int x, int y, std::uint8_t* s) { s[0] = s[1] = s[2] = static_cast<std::uint8_t>(x + y); };
    auto picture = Picture(testing::MakeJpeg(params));
    EXPECT_EQ(picture->width(), 40);
    EXPECT_EQ(picture->height(), 30);
    EXPECT_EQ(DrawCode(*picture, 20, 15), JERR_ARITH_NOTIMPL);
    EXPECT_EQ(DrawCode(*picture, 20, 15), JERR_ARITH_NOTIMPL) << "every draw, not just the first";
  }
}

TEST(Draw, OtherComponentCountsHaveNoConversion) {
  for (int comps : {2, 5}) {
    FixtureParams params;
    params.input = JCS_UNKNOWN;
    params.stored = JCS_UNKNOWN;
    params.components = comps;
    params.progressive = comps > 4;  // a scan holds at most 4 components
    params.pixel = [comps](int, int, std::uint8_t* p) {
      for (int i = 0; i < comps; ++i) p[i] = static_cast<std::uint8_t>(40 * i);
    };
    const auto bytes = testing::MakeJpeg(params);
    auto picture = Picture(bytes);
    EXPECT_FALSE(picture->grey());
    EXPECT_EQ(DrawCode(*picture, 4, 4), JERR_CONVERSION_NOTIMPL) << comps << " components";
  }
}

// The library's own first error when it is asked for a colour raster of the
// file: the header, then the start of the decompression.
int LibraryStartCode(const std::vector<std::uint8_t>& bytes) {
  struct Owner {
    jpeg::ErrorManager err{};
    jpeg_decompress_struct cinfo{};
    ~Owner() { jpeg_destroy_decompress(&cinfo); }
  } d;
  jpeg::InitErrorManager(d.err);
  d.cinfo.err = &d.err;
  jpeg_create_decompress(&d.cinfo);
  jpeg_decompress_struct& ci = d.cinfo;
  return jpeg::RunGuarded(d.err, [&ci, &bytes] {
    jpeg_mem_src(&ci, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&ci, TRUE);
    ci.out_color_space = JCS_RGB;
    jpeg_start_decompress(&ci);
  });
}

// A file with two reasons to fail, arithmetic coding and a number of
// components with no colour conversion, fails with the one the library
// reaches first: the conversion, which it sets up before its entropy decoder.
TEST(Draw, OfTwoReasonsToFailTheOneTheLibraryReachesFirst) {
  for (int comps : {2, 5}) {
    FixtureParams params;
    params.input = JCS_UNKNOWN;
    params.stored = JCS_UNKNOWN;
    params.components = comps;
    params.arithmetic = true;
    params.progressive = comps > 4;
    params.pixel = [comps](int, int, std::uint8_t* p) {
      for (int i = 0; i < comps; ++i) p[i] = static_cast<std::uint8_t>(50 * i);
    };
    const auto bytes = testing::MakeJpeg(params);
    ASSERT_TRUE(testing::ReadHeaderFacts(bytes).arithmetic);
    const int library = LibraryStartCode(bytes);
    EXPECT_EQ(library, JERR_CONVERSION_NOTIMPL) << comps << " components";
    auto picture = Picture(bytes);
    EXPECT_EQ(DrawCode(*picture, 4, 4), library) << comps << " components";
  }
}

TEST(Draw, FileCutShortDecodesTheRestMidGrey) {
  auto picture = Picture(testing::CutInScan(testing::SolidJpeg(64, 128, {220, 30, 40}, 90), 0.5));
  Raster r(64, 128);
  picture->draw(r);  // warnings only
  ExpectPixel(r, 10, 2, {220, 30, 40}, 4, "top");
  for (int x = 0; x < 64; ++x) ExpectPixel(r, x, 127, {128, 128, 128}, 0, "bottom");
}

TEST(Draw, ZeroBytesLoadAsNothingAndFailToDraw) {
  auto picture = Picture({});
  EXPECT_EQ(picture->width(), 0);
  EXPECT_EQ(picture->height(), 0);
  EXPECT_FALSE(picture->grey());
  EXPECT_EQ(DrawCode(*picture, 1, 1), JERR_INPUT_EMPTY);
}

TEST(Load, NotAJpegFails) {
  EXPECT_EQ(LoadCode({'h', 'e', 'l', 'l', 'o'}), JERR_NO_SOI);
  EXPECT_EQ(LoadCode({0xFF}), JERR_NO_SOI);
  EXPECT_EQ(LoadCode({0xFF, 0xD8, 0xFF, 0xD9}), JERR_NO_IMAGE);
}

TEST(Draw, ErrorsAfterTheLastRowAreRaisedAtTheDraw) {
  auto picture = Picture(testing::WithExtraScan(testing::SolidJpeg(300, 200, {9, 99, 199})));
  EXPECT_EQ(DrawCode(*picture, 30, 20), JERR_EOI_EXPECTED);
  EXPECT_EQ(DrawCode(*picture, 300, 200), JERR_EOI_EXPECTED);
}

// A tiny file whose frame declares a huge size: the data runs out at once.
std::vector<std::uint8_t> WithDeclaredSize(std::vector<std::uint8_t> f, int w, int h) {
  std::size_t p = 2;
  while (!(f[p] == 0xFF && (f[p + 1] == 0xC0 || f[p + 1] == 0xC2))) p += 2 + ((f[p + 2] << 8) | f[p + 3]);
  f[p + 5] = static_cast<std::uint8_t>(h >> 8);
  f[p + 6] = static_cast<std::uint8_t>(h);
  f[p + 7] = static_cast<std::uint8_t>(w >> 8);
  f[p + 8] = static_cast<std::uint8_t>(w);
  return f;
}

TEST(Draw, HugeDeclaredSizesDrawSmallWithoutHoldingThePicture) {
  auto picture = Picture(WithDeclaredSize(testing::SolidJpeg(16, 16, {0, 0, 0}), 65500, 4000));
  ASSERT_EQ(picture->width(), 65500);
  ASSERT_EQ(picture->height(), 4000);
  Raster r(50, 20);
  picture->draw(r);
  ExpectPixel(r, 49, 19, {128, 128, 128}, 0, "missing data");
  EXPECT_EQ(LoadCode(WithDeclaredSize(testing::SolidJpeg(16, 16, {0, 0, 0}), 65501, 10)), JERR_IMAGE_TOO_BIG);
}

TEST(Draw, ProgressiveBeyondTheMemoryLimitIsAJpegError) {
  FixtureParams params;
  params.progressive = true;
  params.pixel = [](int, int, std::uint8_t* s) { s[0] = s[1] = s[2] = 7; };
  auto picture = Picture(WithDeclaredSize(testing::MakeJpeg(params), 65500, 65500));
  // The whole-picture coefficient buffer (about 12 GB) exceeds what the
  // library may take: an error, not a crash and not a giant allocation. The
  // limit is that of a machine of 4 GB, so that large machines try it too.
  testing::LibraryMemoryLimit limit("2000M");
  EXPECT_EQ(DrawCode(*picture, 10, 10), JERR_NO_BACKING_STORE);
}

TEST(PictureIo, SeveralThreadsAtOnce) {
  const auto bytes = testing::CellsJpeg(200, 150);
  JpegPictureIo io;
  Raster expected(50, 40);
  JpegPictureIo::FromBytes(bytes)->draw(expected);
  const std::vector<std::uint8_t> expectedFile = io.encode(expected);
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      int good = 1;
      for (int i = 0; i < 10; ++i) {
        Raster r(50, 40);
        JpegPictureIo::FromBytes(bytes)->draw(r);
        good &= r.bytes() == expected.bytes() && io.encode(r) == expectedFile;
      }
      ok[static_cast<std::size_t>(t)] = good;
    });
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 1);
}

// A dry run's load: the headers only, from as much of the start of the file
// as they take, also when large segments come before the frame.
// The bytes this process has read from files so far (rchar of /proc/self/io).
std::uint64_t BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

TEST(PictureIo, LoadHeaderReadsOnlyTheStartOfTheFile) {
  const std::string path = ::testing::TempDir() + "kelvaro-header-only-" + std::to_string(::getpid()) + ".jpg";
  auto write = [&](const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  JpegPictureIo io;
  const std::vector<std::uint8_t> big = testing::CellsJpeg(2400, 1800);
  ASSERT_GT(big.size(), 4u << 16);
  // Four APP2 segments of 60 000 bytes and an EXIF orientation after them.
  std::vector<std::uint8_t> padded(big.begin(), big.begin() + 2);
  for (int i = 0; i < 4; ++i) {
    padded.insert(padded.end(), {0xFF, 0xE2, 0xEA, 0x62});  // length 60002
    padded.insert(padded.end(), 60000, static_cast<std::uint8_t>(i));
  }
  const std::uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                               1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  padded.insert(padded.end(), std::begin(exif), std::end(exif));
  padded.insert(padded.end(), big.begin() + 2, big.end());
  using Bytes = std::vector<std::uint8_t>;
  for (const Bytes* bytes : std::initializer_list<const Bytes*>{&big, &padded}) {
    write(*bytes);
    const std::unique_ptr<SourcePicture> whole = io.load(path);
    const std::unique_ptr<SourcePicture> header = io.loadHeader(path);
    EXPECT_EQ(header->width(), 2400);
    EXPECT_EQ(header->height(), 1800);
    EXPECT_EQ(header->orientation(), whole->orientation());
    // What the load read of the file, as the system counts it: the headers
    // and no more than one buffer beyond them.
    const std::uint64_t before = BytesReadByThisProcess();
    io.loadHeader(path);
    const std::uint64_t read = BytesReadByThisProcess() - before;
    EXPECT_LE(read, (bytes == &big ? 1u << 16 : 1u << 18) + 4096u) << "read beyond the headers";
    EXPECT_LT(read, bytes->size());
  }
  EXPECT_EQ(io.loadHeader(path)->orientation(), 6);
  write({'n', 'o', 't', ' ', 'J', 'P', 'E', 'G'});
  try {
    io.loadHeader(path);
    ADD_FAILURE() << "not a JPEG file loaded";
  } catch (const JpegError& e) {
    EXPECT_EQ(e.code(), JERR_NO_SOI);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

using LayoutCase = testing::FixtureLayout;

class StreamingLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Row skipping and row sampling give exactly the full decode's pixels, for
// every layout and for reductions that skip few or many rows.
TEST_P(StreamingLayouts, MatchTheFullDecode) {
  const LayoutCase& c = GetParam();
  FixtureParams params = testing::LayoutParams(c, 301, 467);
  params.quality = 80;
  const int comps = testing::InputComponents(c.input);
  params.pixel = [comps](int x, int y, std::uint8_t* s) {
    for (int i = 0; i < comps; ++i)
      s[i] = static_cast<std::uint8_t>((x * (3 + i) + y * (5 + 2 * i) + (x * y) % 37) & 0xFF);
  };
  const auto bytes = testing::MakeJpeg(params);
  const Raster full = testing::ReferenceDecode(bytes);
  // On one thread, and with the decoding on a thread of its own.
  for (bool second : {false, true}) {
    SCOPED_TRACE(second ? "two threads" : "one thread");
    auto draw = [&](int w, int h) {
      Raster streamed(w, h);
      auto picture = JpegPictureIo::FromBytes(bytes);
      picture->setSecondThread(second ? SourcePicture::SecondThread::Always : SourcePicture::SecondThread::Never);
      picture->draw(streamed);
      EXPECT_EQ(streamed.bytes(), testing::SampleRaster(full, w, h).bytes()) << w << "x" << h;
    };
    for (auto [w, h] : {std::pair{150, 233}, std::pair{30, 20}, std::pair{301, 40},
                        std::pair{17, 466}, std::pair{1, 1}, std::pair{400, 500}})
      draw(w, h);
    // Target heights that put the sampled rows at every offset within the
    // row groups, so that skips end at every row of an iMCU.
    for (int h = 2; h < 467; h += 27) draw(31, h);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StreamingLayouts,
    ::testing::Values(LayoutCase{"s420", JCS_RGB, JCS_YCbCr, 2, 2, false},
                      LayoutCase{"s422", JCS_RGB, JCS_YCbCr, 2, 1, false},
                      LayoutCase{"s440", JCS_RGB, JCS_YCbCr, 1, 2, false},
                      LayoutCase{"s444", JCS_RGB, JCS_YCbCr, 1, 1, false},
                      LayoutCase{"s411", JCS_RGB, JCS_YCbCr, 4, 1, false},
                      LayoutCase{"s311", JCS_RGB, JCS_YCbCr, 3, 1, false},
                      LayoutCase{"s410", JCS_RGB, JCS_YCbCr, 4, 2, false},
                      LayoutCase{"s310", JCS_RGB, JCS_YCbCr, 3, 2, false},
                      LayoutCase{"s144", JCS_RGB, JCS_YCbCr, 1, 4, false},
                      LayoutCase{"s244", JCS_RGB, JCS_YCbCr, 2, 4, false},
                      LayoutCase{"s411_progressive", JCS_RGB, JCS_YCbCr, 4, 1, true},
                      LayoutCase{"s311_progressive", JCS_RGB, JCS_YCbCr, 3, 1, true},
                      LayoutCase{"s420_progressive", JCS_RGB, JCS_YCbCr, 2, 2, true},
                      LayoutCase{"s440_progressive", JCS_RGB, JCS_YCbCr, 1, 2, true},
                      LayoutCase{"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false},
                      LayoutCase{"grey_progressive", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true},
                      LayoutCase{"cmyk", JCS_CMYK, JCS_CMYK, 1, 1, false},
                      LayoutCase{"ycck", JCS_CMYK, JCS_YCCK, 1, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamingTwoThreads, TakenWhereTheSecondThreadHasWorkOfWeight) {
  struct Case {
    int W, H, w, h;
    bool grey, encoded, pays;
  };
  for (const Case c : {Case{1024, 1023, 1024, 1023, true, true, false},  // under a megapixel
                       Case{1024, 1024, 20, 20, true, false, true},      // the dither
                       Case{1024, 1024, 512, 512, false, true, true},    // the encoding
                       Case{5472, 3648, 511, 512, false, true, false},   // a small encoding
                       Case{5472, 3648, 5472, 3648, false, false, false}})  // a colour raster
    EXPECT_EQ(jpeg::SecondThreadPays(c.W, c.H, c.w, c.h, c.grey, c.encoded), c.pays)
        << c.W << "x" << c.H << " to " << c.w << "x" << c.h;
}

// A sink that fails at one of its rows, as a full disk or a failed allocation
// might: the decoding thread must stop, and the sink's error come out.
class FailingSink : public jpeg::RowSink {
 public:
  FailingSink(int w, int failAt) : row_(3 * static_cast<std::size_t>(w)), failAt_(failAt) {}
  bool rgb() const override { return true; }
  std::uint8_t* nextRow() override {
    if (rows_ == failAt_) throw std::runtime_error("sink failed");
    return row_.data();
  }
  void rowDone() override { ++rows_; }
  void repeatRow() override { ++rows_; }
  int rows() const { return rows_; }

 private:
  std::vector<std::uint8_t> row_;
  int rows_ = 0;
  const int failAt_;
};

TEST(StreamingTwoThreads, AFailingSinkStopsTheDecodingAndItsErrorIsRaised) {
  for (const LayoutCase& layout : {LayoutCase{"s420", JCS_RGB, JCS_YCbCr, 2, 2, false},
                                   LayoutCase{"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false}}) {
    FixtureParams params = testing::LayoutParams(layout, 320, 960);
    const int comps = testing::InputComponents(layout.input);
    params.pixel = [comps](int x, int y, std::uint8_t* s) {
      for (int i = 0; i < comps; ++i) s[i] = static_cast<std::uint8_t>(x + y * i);
    };
    const auto bytes = testing::MakeJpeg(params);
    // The first row, one early on, and the last.
    for (int failAt : {0, 3, 479}) {
      SCOPED_TRACE(std::string(layout.name) + ", row " + std::to_string(failAt));
      jpeg::Decoder decoder(bytes.data(), bytes.size());
      decoder.readHeader();
      decoder.configure();
      decoder.start();
      FailingSink sink(160, failAt);
      try {
        jpeg::DrawStreaming(decoder, 160, 480, sink, false, true);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sink failed");
      }
      EXPECT_EQ(sink.rows(), failAt);
    }
  }
}

}  // namespace
}  // namespace kelvaro
