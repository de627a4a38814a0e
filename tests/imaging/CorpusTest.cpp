// The shared corpus of real and broken files: the stage and code of every
// file, and streaming draws byte-identical to decoding everything first.

#include <gtest/gtest.h>

#include <jerror.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "JpegFixtures.h"
#include "engine/Error.h"
#include "engine/SizeRules.h"
#include "platform/imaging/JpegError.h"
#include "platform/imaging/JpegPictureIo.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = KELVARO_CORPUS_DIR;

struct Expected {
  std::string file;
  std::string turbo;  // column 3: libjpeg-turbo 2.1.5
};

std::vector<Expected> ReadResults() {
  std::vector<Expected> rows;
  std::ifstream in(kCorpus / "RESULTS.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Expected e;
    std::string bytes;
    std::getline(fields, e.file, '\t');
    std::getline(fields, bytes, '\t');
    std::getline(fields, e.turbo, '\t');
    if (!e.file.empty()) rows.push_back(e);
  }
  return rows;
}

struct Outcome {
  std::string stage;  // "ok", "load" or "draw"
  int code = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << o.stage << " " << o.code;
}

Outcome Parse(const std::string& column) {
  if (column.rfind("ok", 0) == 0) return {"ok", 0};
  int code = 0;
  char at[64] = {};
  std::sscanf(column.c_str(), "error %d at %63s", &code, at);
  return {std::string(at).rfind("load", 0) == 0 ? "load" : "draw", code};
}

// Where this program differs from the library on purpose: component counts
// other than 1, 3 and 4 have no conversion (code 27 at the draw), arithmetic
// coding is refused at the first draw (code 1), in that order (a library
// without arithmetic decoding sets up the colour conversion first), and a
// zero-byte file loads as 0 x 0 and fails at the draw (code 42), where
// jpeg_mem_src fails at once.
Outcome OurExpectation(const std::vector<std::uint8_t>& bytes, const Outcome& library) {
  if (bytes.empty()) return {"draw", JERR_INPUT_EMPTY};
  if (library.stage == "load") return library;
  const testing::HeaderFacts facts = testing::ReadHeaderFacts(bytes);
  if (facts.components != 1 && facts.components != 3 && facts.components != 4)
    return {"draw", JERR_CONVERSION_NOTIMPL};
  if (facts.arithmetic) return {"draw", JERR_ARITH_NOTIMPL};
  return library;
}

Outcome LoadAndDraw(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<SourcePicture> picture;
  try {
    picture = JpegPictureIo::FromBytes(bytes);
  } catch (const JpegError& e) {
    return {"load", e.code()};
  }
  try {
    Raster r(24, 16);
    picture->draw(r);
  } catch (const JpegError& e) {
    return {"draw", e.code()};
  }
  return {"ok", 0};
}

class CorpusFolder : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusFolder, EveryFileAtTheExpectedStageWithTheExpectedCode) {
  if (!fs::exists(kCorpus / "RESULTS.tsv")) GTEST_SKIP() << "no corpus at " << kCorpus;
  int checked = 0;
  for (const Expected& e : ReadResults()) {
    if (e.file.rfind(GetParam(), 0) != 0) continue;
    SCOPED_TRACE(e.file + " (library: " + e.turbo + ")");
    const auto bytes = testing::ReadFile((kCorpus / e.file).string());
    EXPECT_EQ(LoadAndDraw(bytes), OurExpectation(bytes, Parse(e.turbo)));
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFolder,
                         ::testing::Values("photos/", "libjpeg/", "broken/crafted/",
                                           "broken/afl-edges/", "broken/seed-bugs/",
                                           "broken/skimage"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// What one picture gives: the error text and where, or the drawn raster and
// the encoded thumbnail.
struct Result {
  std::string stage, error;
  std::vector<std::uint8_t> raster, encoded;
  friend bool operator==(const Result&, const Result&) = default;
};

Result ResultOf(const std::function<std::unique_ptr<SourcePicture>()>& load, JpegPictureIo& io) {
  Result r;
  std::unique_ptr<SourcePicture> picture;
  try {
    picture = load();
  } catch (const Error& e) {
    return {"load", e.what(), {}, {}};
  }
  try {
    const int w = std::max(1, picture->width() / 3), h = std::max(1, picture->height() / 3);
    Raster raster(w, h);
    picture->draw(raster);
    r.raster = raster.bytes();
    EncodedThumbnail encoded = picture->drawEncoded(w, h, io);
    if (encoded.error) std::rethrow_exception(encoded.error);
    r.encoded = std::move(encoded.bytes);
  } catch (const Error& e) {
    return {"draw", e.what(), {}, {}};
  }
  r.stage = "ok";
  return r;
}

// A picture is read from its file in pieces, never whole; what it gives is
// byte for byte what the whole file in memory gives, errors included.
TEST(FileSource, EveryCorpusFileFromItsFileAsFromMemory) {
  if (!fs::exists(kCorpus / "RESULTS.tsv")) GTEST_SKIP() << "no corpus at " << kCorpus;
  JpegPictureIo io;
  int checked = 0;
  for (const Expected& e : ReadResults()) {
    SCOPED_TRACE(e.file);
    const std::string path = (kCorpus / e.file).string();
    const auto bytes = testing::ReadFile(path);
    // The few crafted files of huge declared size or work take seconds
    // each; the test above decodes them.
    if (e.file.find("Timeout") != std::string::npos) continue;
    try {
      const auto p = JpegPictureIo::FromBytes(bytes);
      if (static_cast<std::uint64_t>(p->width()) * static_cast<std::uint64_t>(p->height()) > 40'000'000)
        continue;
    } catch (const Error&) {
    }
    const Result fromMemory = ResultOf([&] { return JpegPictureIo::FromBytes(bytes); }, io);
    const Result fromFile = ResultOf([&] { return io.load(path); }, io);
    EXPECT_EQ(fromFile.stage, fromMemory.stage);
    EXPECT_EQ(fromFile.error, fromMemory.error);
    EXPECT_TRUE(fromFile == fromMemory);
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// One request per size rule, as the window would send them.
const ThumbnailRequest kRequests[] = {
    {SizeRule::ByRate, 50, 0, 0},       {SizeRule::ByRate, 7, 0, 0},
    {SizeRule::ByHeight, 0, 120, 0},    {SizeRule::ByWidth, 0, 0, 200},
    {SizeRule::Custom, 0, 90, 333},     {SizeRule::FitLongerSide, 0, 200, 200},
};

void ExpectStreamingMatchesFullDecode(const std::vector<std::uint8_t>& bytes, int w, int h,
                                      const Raster& full, JpegPictureIo& io) {
  SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
  Raster streamed(w, h);
  JpegPictureIo::FromBytes(bytes)->draw(streamed);
  const Raster reference = testing::SampleRaster(full, w, h);
  ASSERT_EQ(streamed.bytes(), reference.bytes());
  const std::vector<std::uint8_t> file = io.encode(reference);
  EXPECT_EQ(io.encode(streamed), file);
  // Encoded as the rows are drawn, without the whole raster.
  const EncodedThumbnail encoded = JpegPictureIo::FromBytes(bytes)->drawEncoded(w, h, io);
  ASSERT_FALSE(encoded.error);
  EXPECT_EQ(encoded.bytes, file);
  // Again with the decoding on a thread of its own (the fixtures' layouts
  // cover the drawn raster on two threads).
  auto picture = JpegPictureIo::FromBytes(bytes);
  picture->setSecondThread(SourcePicture::SecondThread::Always);
  const EncodedThumbnail encodedTwoThreads = picture->drawEncoded(w, h, io);
  ASSERT_FALSE(encodedTwoThreads.error);
  EXPECT_EQ(encodedTwoThreads.bytes, file) << "two threads";
}

TEST(Streaming, PhotosUnderEveryRuleMatchTheFullDecode) {
  const fs::path photos = kCorpus / "photos";
  if (!fs::exists(photos)) GTEST_SKIP() << "no corpus at " << kCorpus;
  JpegPictureIo io;
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(photos)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::vector<std::uint8_t> bytes = testing::ReadFile(entry.path().string());
    // The whole photo, and the photo cut short at 60 % of its first scan.
    for (int cut = 0; cut < 2; ++cut) {
      SCOPED_TRACE(cut ? "cut short" : "whole");
      if (cut) bytes = testing::CutInScan(bytes, 0.6);
      const Raster full = testing::ReferenceDecode(bytes);
      for (const ThumbnailRequest& r : kRequests) {
        if (!IsAdmitted(r, full.width(), full.height())) continue;
        const PixelSize size = TargetSize(r, full.width(), full.height());
        ExpectStreamingMatchesFullDecode(bytes, std::max(size.w, 1), std::max(size.h, 1), full, io);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(Streaming, EveryDecodableCorpusLayoutMatchesTheFullDecode) {
  if (!fs::exists(kCorpus / "RESULTS.tsv")) GTEST_SKIP() << "no corpus at " << kCorpus;
  JpegPictureIo io;
  int checked = 0;
  for (const Expected& e : ReadResults()) {
    if (e.file.rfind("photos/", 0) == 0 || Parse(e.turbo).stage != "ok") continue;
    const auto bytes = testing::ReadFile((kCorpus / e.file).string());
    const testing::HeaderFacts facts = testing::ReadHeaderFacts(bytes);
    if (facts.arithmetic || facts.components == 2 || facts.components > 4) continue;
    if (static_cast<long long>(facts.width) * facts.height > 20'000'000) continue;
    SCOPED_TRACE(e.file);
    const Raster full = testing::ReferenceDecode(bytes);
    const int W = full.width(), H = full.height();
    for (auto [w, h] : {std::pair{W / 2, H / 2}, std::pair{W / 5, H / 3}, std::pair{W / 17, H / 13},
                        std::pair{W, H / 9}}) {
      ExpectStreamingMatchesFullDecode(bytes, std::max(w, 1), std::max(h, 1), full, io);
    }
    // Skips that end at different rows of the row groups.
    for (int h = 1; h < H; h += std::max(1, H / 17))
      ExpectStreamingMatchesFullDecode(bytes, std::max(W / 3, 1), h, full, io);
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
}  // namespace kelvaro
