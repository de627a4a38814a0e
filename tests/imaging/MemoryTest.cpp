// What a picture may take: the estimate of its need from the headers, the
// run's budget against huge declared sizes, and the scan limit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "JpegFixtures.h"
#include "engine/Error.h"
#include "engine/MemoryBudget.h"
#include "engine/ThumbnailWriter.h"
#include "platform/imaging/JpegDecoder.h"
#include "platform/imaging/JpegMemoryLimit.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/system/MachineMemory.h"

namespace kelvaro {
namespace {

using testing::FixtureParams;

int Segment(const std::vector<std::uint8_t>& f, std::size_t at) { return (f[at + 2] << 8) | f[at + 3]; }

// End of the entropy-coded data that starts at `at`: the next marker that is
// not a stuffed byte or a restart marker.
std::size_t ScanDataEnd(const std::vector<std::uint8_t>& f, std::size_t at) {
  while (at + 1 < f.size() &&
         !(f[at] == 0xFF && f[at + 1] != 0x00 && (f[at + 1] < 0xD0 || f[at + 1] > 0xD7)))
    ++at;
  return at;
}

int CountScans(const std::vector<std::uint8_t>& f) {
  int scans = 0;
  for (std::size_t at = 2; at + 1 < f.size() && f[at + 1] != 0xD9;) {
    if (f[at + 1] == 0xDA) {
      ++scans;
      at = ScanDataEnd(f, at + 2 + static_cast<std::size_t>(Segment(f, at)));
    } else {
      at += 2 + static_cast<std::size_t>(Segment(f, at));
    }
  }
  return scans;
}

// The progressive file with its last scan (and the tables just before it)
// repeated until it has `total` scans.
std::vector<std::uint8_t> WithScans(const std::vector<std::uint8_t>& f, int total) {
  std::size_t tablesStart = 0, lastStart = 0, lastEnd = 0;
  bool inTables = false;
  std::size_t at = 2;
  while (f[at + 1] != 0xD9) {
    const int marker = f[at + 1];
    if (marker == 0xDA) {
      lastStart = inTables ? tablesStart : at;
      at = ScanDataEnd(f, at + 2 + static_cast<std::size_t>(Segment(f, at)));
      lastEnd = at;
      inTables = false;
    } else {
      if (marker == 0xC4 && !inTables) {
        tablesStart = at;
        inTables = true;
      } else if (marker != 0xC4) {
        inTables = false;
      }
      at += 2 + static_cast<std::size_t>(Segment(f, at));
    }
  }
  std::vector<std::uint8_t> out(f.begin(), f.begin() + static_cast<long>(lastEnd));
  for (int n = CountScans(f); n < total; ++n)
    out.insert(out.end(), f.begin() + static_cast<long>(lastStart), f.begin() + static_cast<long>(lastEnd));
  out.insert(out.end(), f.begin() + static_cast<long>(lastEnd), f.end());
  return out;
}

std::vector<std::uint8_t> Progressive(int width, int height) {
  FixtureParams params;
  params.width = width;
  params.height = height;
  params.progressive = true;
  params.pixel = [](int x, int y, std::uint8_t* s) {
    s[0] = static_cast<std::uint8_t>(x * 7);
    s[1] = static_cast<std::uint8_t>(y * 5);
    s[2] = static_cast<std::uint8_t>(x + y);
  };
  return testing::MakeJpeg(params);
}

std::string DrawError(const std::vector<std::uint8_t>& bytes) {
  auto picture = JpegPictureIo::FromBytes(bytes);  // loads without complaint
  Raster target(8, 8);
  try {
    picture->draw(target);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(ScanLimit, FiveHundredScansDecodeAndOneMoreFailsAtTheDraw) {
  const auto file = Progressive(48, 32);
  ASSERT_LT(CountScans(file), 20);
  const auto atLimit = WithScans(file, jpeg::kMaxScans);
  const auto overLimit = WithScans(file, jpeg::kMaxScans + 1);
  ASSERT_EQ(CountScans(atLimit), 500);
  ASSERT_EQ(CountScans(overLimit), 501);
  EXPECT_EQ(DrawError(atLimit), "");
  EXPECT_EQ(DrawError(overLimit), "Too many scans (more than 500)");
  EXPECT_EQ(DrawError(WithScans(file, 5000)), "Too many scans (more than 500)");
}

// The file with its frame declaring another size; the scans stay as they are.
std::vector<std::uint8_t> Declaring(std::vector<std::uint8_t> f, int width, int height) {
  for (std::size_t at = 2; at + 9 < f.size(); at += 2 + static_cast<std::size_t>(Segment(f, at))) {
    if (f[at + 1] >= 0xC0 && f[at + 1] <= 0xC2) {
      f[at + 5] = static_cast<std::uint8_t>(height >> 8);
      f[at + 6] = static_cast<std::uint8_t>(height);
      f[at + 7] = static_cast<std::uint8_t>(width >> 8);
      f[at + 8] = static_cast<std::uint8_t>(width);
      return f;
    }
  }
  ADD_FAILURE() << "no frame";
  return f;
}

TEST(ScanLimit, LargerPicturesAreAllowedFewerScansAndNeverFewerThanFifty) {
  const struct {
    std::uint64_t w, h;
    int scans;
  } cases[] = {{48, 32, 500}, {5000, 4000, 500}, {5000, 4001, 499}, {8000, 5000, 250},
               {30000, 30000, 50}, {65500, 65500, 50}, {0, 0, 500}};
  for (const auto& c : cases) EXPECT_EQ(jpeg::MaxScans(c.w, c.h), c.scans) << c.w << "x" << c.h;
}

TEST(ScanLimit, ManyEmptyScansOfAHugePictureAreRefusedAtOnce) {
  // 500 scans that would each be a pass over 900 megapixels.
  const auto file = Declaring(WithScans(Progressive(48, 32), 500), 30000, 30000);
  auto picture = JpegPictureIo::FromBytes(file);
  ASSERT_EQ(picture->width(), 30000);
  // Refused before the library sets up its buffers for the picture: with
  // too little memory for them, the buffers would be the error.
  ::setenv("JPEGMEM", "50M", 1);
  JpegPictureIo io;
  std::string error;
  try {
    picture->drawEncoded(300, 300, io);
  } catch (const Error& e) {
    error = e.what();
  }
  ::unsetenv("JPEGMEM");
  EXPECT_EQ(error, "Too many scans (more than 50)");
  // At the limit the file is read as usual (its passes are the test above's,
  // at a size where they are quick).
  EXPECT_EQ(DrawError(WithScans(Progressive(48, 32), 50)), "");
}

TEST(MemoryNeed, CoversTheCoefficientsOfAProgressiveFileAndWhatTheLibraryTakes) {
  const int W = 2000, H = 1200;
  const auto progressive = Progressive(W, H);
  FixtureParams params;
  params.width = W;
  params.height = H;
  params.pixel = [](int x, int, std::uint8_t* s) { s[0] = s[1] = s[2] = static_cast<std::uint8_t>(x); };
  const auto baseline = testing::MakeJpeg(params);
  // 4:2:0: luma blocks over MCUs of 16 x 16, each chroma one block per MCU;
  // 64 coefficients of 2 bytes a block.
  const std::uint64_t mcus = ((W + 15) / 16) * ((H + 15) / 16);
  const std::uint64_t coefficients = mcus * 6 * 64 * 2;

  const auto p = JpegPictureIo::FromBytes(progressive);
  const auto b = JpegPictureIo::FromBytes(baseline);
  const std::uint64_t raster = RasterBytes(500, 300);
  EXPECT_GE(p->memoryNeed(500, 300), progressive.size() + coefficients + raster);
  EXPECT_GE(b->memoryNeed(500, 300), baseline.size() + raster);
  EXPECT_LT(b->memoryNeed(500, 300), baseline.size() + raster + coefficients / 2)
      << "a baseline file is decoded a row at a time";

  // The library, held to what the estimate leaves for the decoder, decodes.
  const std::uint64_t decoderPart = p->memoryNeed(0, 0) - progressive.size();
  {
    testing::LibraryMemoryLimit limit(std::to_string(decoderPart / 1000));
    EXPECT_EQ(DrawError(progressive), "");
  }
  {
    // ...and needs the coefficients: a limit below them fails.
    testing::LibraryMemoryLimit limit(std::to_string(coefficients / 1000 - 1));
    EXPECT_NE(DrawError(progressive), "");
  }
}

// A file of a few hundred bytes: the headers of a progressive colour picture
// of 65500 x 62000 and no data. Drawn, it would take about 12 GB of coefficients.
std::vector<std::uint8_t> HugeHeaderOnly() {
  auto f = Progressive(16, 16);
  std::size_t at = 2;
  while (f[at + 1] != 0xDA) {
    if (f[at + 1] == 0xC2) {
      f[at + 5] = 62000 >> 8;
      f[at + 6] = 62000 & 0xFF;
      f[at + 7] = 65500 >> 8;
      f[at + 8] = 65500 & 0xFF;
    }
    at += 2 + static_cast<std::size_t>(Segment(f, at));
  }
  f.resize(at + 2 + static_cast<std::size_t>(Segment(f, at)));
  return f;
}

TEST(MemoryBudget, AHugeDeclaredProgressivePictureIsOutOfMemoryBeforeItIsDecoded) {
  const auto file = HugeHeaderOnly();
  ASSERT_LT(file.size(), 1000u);
  const std::string path = ::testing::TempDir() + "/kelvaro-huge-header-" + std::to_string(::getpid()) + ".jpg";
  testing::WriteFile(path, file);
  JpegPictureIo io;
  struct NullLog : Log {
    void clear() override {}
    void append(const std::string&) override {}
  } log;
  // The default on a machine of 24 GB, and a small budget given by hand.
  for (const std::uint64_t total : {DefaultMemoryBudget(std::uint64_t{24} << 30), std::uint64_t{1500} << 20}) {
    MemoryBudget budget(total);
    for (const int rate : {50, 100}) {
      try {
        MakeThumbnail(io, log, path, path + ".out", {SizeRule::ByRate, rate, 0, 0}, &budget);
        ADD_FAILURE() << "no error under " << total << " at rate " << rate;
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Out of memory") << total << " at rate " << rate;
      }
    }
  }
  std::remove(path.c_str());
}

TEST(MemoryBudget, DefaultIsHalfThePhysicalMemory) {
  EXPECT_EQ(DefaultMemoryBudget(std::uint64_t{24} << 30), std::uint64_t{12} << 30);
  EXPECT_EQ(DefaultMemoryBudget(0), std::uint64_t{1} << 30);
  EXPECT_GT(PhysicalMemory(), 0u);
  EXPECT_EQ(DefaultMemoryBudget(), PhysicalMemory() / 2);
}

// Every limit comes from the run's budget: with the default one a raster may
// take a quarter of the machine and libjpeg half of it, as a picture layer
// told the limits applies them; a small budget keeps libjpeg's floor.
TEST(MemoryLimits, AllComeFromTheBudgetAndThePictureLayerAppliesThem) {
  const std::uint64_t machine = std::uint64_t{24} << 30;
  const MemoryLimits byDefault = LimitsFor(DefaultMemoryBudget(machine));
  EXPECT_EQ(byDefault.budget, machine / 2);
  EXPECT_EQ(byDefault.raster, machine / 4);
  EXPECT_EQ(byDefault.library, machine / 2);
  const MemoryLimits small = LimitsFor(std::uint64_t{40} << 20);
  EXPECT_EQ(small.raster, std::uint64_t{20} << 20);
  EXPECT_EQ(small.library, std::uint64_t{256} << 20);
  // Until told, libjpeg's limit is that of this machine's default budget.
  EXPECT_EQ(static_cast<std::uint64_t>(jpeg::MemoryLimit()), LimitsFor(DefaultMemoryBudget()).library);

  const std::size_t raster = RasterLimit();
  const long library = jpeg::MemoryLimit();
  JpegPictureIo io;
  io.limitMemory(LimitsFor(std::uint64_t{3} << 30));
  EXPECT_EQ(RasterLimit(), std::size_t{3} << 29);
  EXPECT_EQ(jpeg::MemoryLimit(), 3L << 30);
  io.limitMemory({0, raster, static_cast<std::uint64_t>(library)});
  EXPECT_EQ(RasterLimit(), raster);
  EXPECT_EQ(jpeg::MemoryLimit(), library);
}

}  // namespace
}  // namespace kelvaro
