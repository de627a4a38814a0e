// The embedded colour profile: its chunks put together as the library's own
// jpeg_read_icc_profile puts them together, with bounded memory and without
// changing what the decoder reads; and the conversion of rows to sRGB.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "JpegFixtures.h"
#include "platform/imaging/ColourProfile.h"
#include "platform/imaging/JpegDecoder.h"
#include "platform/imaging/JpegEncoder.h"
#include "platform/imaging/JpegError.h"

namespace kelvaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An APP2 segment with these data bytes.
Bytes App2(const Bytes& data) {
  // The length field is big-endian and counts its own two bytes: 1014 data bytes give 1016, stored
  // as 03 F8. It has 16 bits, so data may hold at most 65533 bytes.
  Bytes segment = {0xFF, 0xE2, static_cast<std::uint8_t>((data.size() + 2) >> 8),
                   static_cast<std::uint8_t>((data.size() + 2) & 0xFF)};
  segment.insert(segment.end(), data.begin(), data.end());
  return segment;
}

// The tag with its closing zero, the sequence number and the count take 14 bytes, which leaves
// 65519 for profile data in one segment. The numbers are written unchecked, so that broken chunks
// can be made too.
Bytes IccChunk(int sequence, int count, const Bytes& data) {
  Bytes chunk(reinterpret_cast<const std::uint8_t*>("ICC_PROFILE"), reinterpret_cast<const std::uint8_t*>("ICC_PROFILE") + 12);
  chunk.push_back(static_cast<std::uint8_t>(sequence));
  chunk.push_back(static_cast<std::uint8_t>(count));
  chunk.insert(chunk.end(), data.begin(), data.end());
  return App2(chunk);
}

// The file with the segments put right after its SOI and JFIF segment.
Bytes WithSegments(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  // Bytes 4 and 5 hold the length of the first segment, counted from byte 4 itself: a length of 16
  // puts the end at 20. This needs a file whose first segment follows the SOI directly.
  const std::size_t afterJfif = 4 + ((jpeg[4] << 8) | jpeg[5]);
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<long>(afterJfif));
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + static_cast<long>(afterJfif), jpeg.end());
  return out;
}

// A profile's worth of distinct bytes.
Bytes Pattern(std::size_t size, int seed) {
  Bytes b(size);
  // Without the i >> 8 the bytes would repeat every 256, and a block put in the wrong place could
  // go unseen. With seed 1, byte 0 is 13 and byte 256 is 12.
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed) * 13) ^ (i >> 8));
  return b;
}

struct Collected {
  Bytes profile;
  // Empty when the decoder gave no warning.
  std::string warning;
  Bytes pixels;  // every decoded row
};

// Reads the headers with the profile collected, then decodes the picture.
Collected Collect(const Bytes& file) {
  jpeg::Decoder decoder(file.data(), file.size());
  // Must come before readHeader, which is what passes over the APP2 segments; the profile is taken
  // once the headers are through.
  decoder.collectIccProfile();
  decoder.readHeader();
  Collected c;
  c.profile = decoder.takeIccProfile();
  decoder.configure();
  decoder.start();
  const jpeg_decompress_struct& info = decoder.info();
  Bytes row(info.output_width * static_cast<unsigned>(info.output_components));
  for (int y = 0; y < static_cast<int>(info.output_height); ++y) {
    std::uint8_t* p = row.data();
    decoder.readRows(&p, 1);
    c.pixels.insert(c.pixels.end(), row.begin(), row.end());
  }
  decoder.finish();
  // Asked for after the last row, so a warning from the picture data would show here as well as
  // one from the chunks.
  c.warning = decoder.firstWarning();
  return c;
}

// What libjpeg's own jpeg_read_icc_profile makes of the file: the oracle.
struct LibraryProfile {
  bool found = false;
  Bytes bytes;
  std::string warning;
};
LibraryProfile ReadWithLibrary(const Bytes& file) {
  jpeg::ErrorManager err{};
  jpeg::InitErrorManager(err);
  jpeg_decompress_struct cinfo{};
  cinfo.err = &err;
  LibraryProfile result;
  // Declared outside the guarded call, so the buffer that jpeg_read_icc_profile allocates can be
  // freed afterwards whether the call succeeds or fails. It stays null when there is no profile,
  // and free accepts that.
  JOCTET* data = nullptr;
  unsigned int size = 0;
  jpeg_create_decompress(&cinfo);
  if (jpeg::RunGuarded(err, [&] {
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
        // Without this, libjpeg skips APP2 segments while reading the header and there would be no
        // chunks to put together. 0xFFFF keeps them at full length.
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
        result.found = jpeg_read_icc_profile(&cinfo, &data, &size);
      }) == 0 &&
      result.found) {
    result.bytes.assign(data, data + size);
  }
  free(data);
  result.warning = err.firstWarning;
  jpeg_destroy_decompress(&cinfo);
  return result;
}

struct ChunkCase {
  const char* name;
  std::vector<Bytes> segments;
  // Whether a warning is expected. It is stated per case, so the library and the decoder cannot
  // both miss a fault unnoticed.
  bool broken;
};

// For each case the library's profile and first warning are the measure for the decoder's, and the
// decoded pixels must equal those of the file without added segments.
TEST(IccChunks, PutTogetherAsTheLibraryDoesAndNoFileIsRefused) {
  const Bytes jpeg = testing::CellsJpeg(24, 16);
  // 65519 bytes fill a segment to its limit of 65535, and 5 make a short last chunk.
  const Bytes a = Pattern(1000, 1), b = Pattern(65519, 2), c = Pattern(5, 3);
  Bytes abc = a;
  abc.insert(abc.end(), b.begin(), b.end());
  abc.insert(abc.end(), c.begin(), c.end());
  // Uses the same APP2 marker but lacks the ICC_PROFILE tag, so it must be passed over even
  // between two chunks.
  const Bytes other = App2(Bytes{'M', 'P', 'F', 0, 1, 2, 3});
  const std::vector<ChunkCase> cases = {
      {"none", {}, false},
      {"other APP2 only", {other}, false},
      {"one chunk", {IccChunk(1, 1, a)}, false},
      {"three in order among others", {other, IccChunk(1, 3, a), IccChunk(2, 3, b), other, IccChunk(3, 3, c)}, false},
      {"three out of order", {IccChunk(3, 3, c), IccChunk(1, 3, a), IccChunk(2, 3, b)}, false},
      {"short APP2 segments", {App2({}), App2({'I', 'C', 'C'}), IccChunk(1, 1, a)}, false},
      {"only empty chunks", {IccChunk(1, 2, {}), IccChunk(2, 2, {})}, true},
      {"a chunk missing", {IccChunk(1, 3, a), IccChunk(3, 3, c)}, true},
      {"a chunk twice", {IccChunk(1, 2, a), IccChunk(1, 2, a), IccChunk(2, 2, b)}, true},
      {"counts that differ", {IccChunk(1, 2, a), IccChunk(2, 3, b)}, true},
      {"sequence number 0", {IccChunk(0, 1, a)}, true},
      {"sequence number above the count", {IccChunk(2, 1, a)}, true},
      {"count 0", {IccChunk(1, 0, a)}, true},
  };
  const Collected plain = Collect(jpeg);
  for (const ChunkCase& k : cases) {
    SCOPED_TRACE(k.name);
    const Bytes file = WithSegments(jpeg, k.segments);
    const LibraryProfile library = ReadWithLibrary(file);
    const Collected ours = Collect(file);
    EXPECT_EQ(ours.profile, library.bytes);
    EXPECT_EQ(ours.warning, library.warning);
    EXPECT_EQ(ours.warning.empty(), !k.broken);
    // Picks the cases by the start of their name, so renaming them drops this check. Both must
    // give a, b, c by sequence number, whatever the order in the file.
    if (std::string(k.name).rfind("three", 0) == 0) {
      EXPECT_EQ(ours.profile, abc);
    }
    // The pixels are those of the file without the segments.
    EXPECT_EQ(ours.pixels, plain.pixels);
  }
}

TEST(IccChunks, FileEndingInsideAChunkReadsAsWithoutTheCollector) {
  const Bytes jpeg = testing::CellsJpeg(24, 16);
  const Bytes file = WithSegments(jpeg, {IccChunk(1, 1, Pattern(3000, 4))});
  // After a JFIF segment of 18 bytes the chunk's segment starts at 20: 24 cuts right behind its
  // length field, 40 two bytes into the profile data, and 1500 well inside it.
  for (std::size_t cut : {std::size_t{24}, std::size_t{40}, std::size_t{1500}}) {
    SCOPED_TRACE(cut);
    const Bytes shortFile(file.begin(), file.begin() + static_cast<long>(cut));
    int plainCode = 0, ourCode = 0;
    try {
      jpeg::Decoder plain(shortFile.data(), shortFile.size());
      plain.readHeader();
    } catch (const JpegError& e) {
      plainCode = e.code();
    }
    try {
      jpeg::Decoder ours(shortFile.data(), shortFile.size());
      ours.collectIccProfile();
      ours.readHeader();
      EXPECT_TRUE(ours.takeIccProfile().empty());
    } catch (const JpegError& e) {
      ourCode = e.code();
    }
    // Rules out that both codes are 0, which would let the comparison below pass without any error
    // having occurred.
    EXPECT_NE(plainCode, 0);
    EXPECT_EQ(ourCode, plainCode);
  }
}

TEST(IccChunks, HoldAtMostOneChunkPerSequenceNumber) {
  // 600 chunks of 60 KB, of one sequence number after the first two: the
  // repeat makes the profile broken and nothing more is kept.
  const Bytes jpeg = testing::SolidJpeg(8, 8, {10, 20, 30});
  const Bytes data = Pattern(60000, 5);
  std::vector<Bytes> segments = {IccChunk(1, 2, data), IccChunk(2, 2, data)};
  for (int i = 0; i < 600; ++i) segments.push_back(IccChunk(2, 2, data));
  const Bytes file = WithSegments(jpeg, segments);
  jpeg::Decoder decoder(file.data(), file.size());
  decoder.collectIccProfile();
  decoder.readHeader();
  // The two first chunks make 120000 bytes, while the repeats carry 36 MB more; a collector that
  // kept them until the end would show it here.
  EXPECT_EQ(decoder.iccProfileBytes(), 2u * data.size());
  EXPECT_TRUE(decoder.takeIccProfile().empty());
  EXPECT_STREQ(decoder.firstWarning(), "Corrupt JPEG data: bad ICC marker");
}

TEST(IccChunks, CountedOnlyKeepNothing) {
  const Bytes jpeg = testing::SolidJpeg(8, 8, {10, 20, 30});
  const Bytes file = WithSegments(jpeg, {IccChunk(1, 2, Pattern(700, 6)), IccChunk(2, 2, Pattern(300, 7))});
  jpeg::Decoder decoder(file.data(), file.size());
  // With true the sizes are added up, 700 + 300, but no bytes are held, so there is nothing to
  // take. That an empty profile follows from a sound file is no reason for a warning.
  decoder.collectIccProfile(true);
  decoder.readHeader();
  EXPECT_EQ(decoder.iccProfileBytes(), 1000u);
  EXPECT_TRUE(decoder.takeIccProfile().empty());
  EXPECT_STREQ(decoder.firstWarning(), "");
}

TEST(IccChunks, WrittenByTheEncoderInOrderRightAfterTheJfifSegment) {
  // One byte, exactly one full chunk, and three full chunks with 17 bytes over: the smallest
  // profile, the edge where a needless second chunk could appear, and a short last chunk.
  for (std::size_t size : {std::size_t{1}, kelvaro::jpeg::kIccChunkBytes, 3 * kelvaro::jpeg::kIccChunkBytes + 17}) {
    SCOPED_TRACE(size);
    const Bytes profile = Pattern(size, 10);
    jpeg::RowEncoder encoder(16, 16);
    // Has to come before the first row, as the chunks stand ahead of the picture data in the file.
    encoder.writeIccProfile(profile);
    Bytes row(3 * 16, 128);
    for (int y = 0; y < 16; ++y) {
      std::uint8_t* p = row.data();
      encoder.write(&p, 1);
    }
    const Bytes file = encoder.finish();
    EXPECT_EQ(ReadWithLibrary(file).bytes, profile);
    EXPECT_EQ(Collect(file).profile, profile);
    // SOI, then the JFIF segment, then the first chunk.
    const std::size_t afterJfif = 4 + ((file[4] << 8) | file[5]);
    // The checks below read up to afterJfif + 17: marker and length take 4 bytes, the tag 12, then
    // come the sequence number at 16 and the count at 17.
    ASSERT_GT(file.size(), afterJfif + 18);
    EXPECT_EQ(file[3], 0xE0);
    EXPECT_EQ(file[afterJfif], 0xFF);
    EXPECT_EQ(file[afterJfif + 1], 0xE2);
    EXPECT_EQ(std::memcmp(file.data() + afterJfif + 4, "ICC_PROFILE", 12), 0);
    EXPECT_EQ(file[afterJfif + 16], 1);
    // The division rounds up: one byte and a full chunk both give 1, three full chunks and 17
    // bytes give 4.
    EXPECT_EQ(file[afterJfif + 17], (size + kelvaro::jpeg::kIccChunkBytes - 1) / kelvaro::jpeg::kIccChunkBytes);
  }
}

// A profile saved by Little CMS.
Bytes Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // The first call, without a buffer, only asks for the size; the second fills the buffer. The
  // profile is closed here, so a caller must not use its handle again.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

Bytes SrgbProfile() { return Saved(cmsCreate_sRGBProfile()); }

// Adobe RGB (1998): its primaries, D65 and a gamma of 563/256.
Bytes AdobeRgbProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  // One curve serves all three channels and is therefore freed once, after the profile has been
  // saved.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  Bytes bytes = Saved(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(gamma);
  return bytes;
}

Bytes GreyProfile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  Bytes bytes = Saved(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return bytes;
}

TEST(SrgbConversion, SrgbToSrgbLeavesRowsAsTheyAre) {
  std::string problem;
  // Make takes the samples per pixel and then the pixels per row; convert gets a bare pointer, so
  // the row must hold their product, here 768 bytes.
  const auto conversion = jpeg::SrgbConversion::Make(SrgbProfile(), 3, 256, problem);
  ASSERT_TRUE(conversion) << problem;
  Bytes row(3 * 256);
  for (int x = 0; x < 256; ++x) {
    row[3 * x] = static_cast<std::uint8_t>(x);
    row[3 * x + 1] = static_cast<std::uint8_t>(255 - x);
    // Goes past 255 from x = 86 on and wraps, which mixes the blue values with the rising red and
    // falling green.
    row[3 * x + 2] = static_cast<std::uint8_t>(x * 3);
  }
  Bytes converted = row;
  conversion->convert(converted.data());
  // A difference of 1 is allowed for rounding on the way through the conversion.
  for (std::size_t i = 0; i < row.size(); ++i) EXPECT_NEAR(converted[i], row[i], 1) << i;
}

TEST(SrgbConversion, AdobeRgbGreenIsBroughtIntoSrgb) {
  std::string problem;
  const auto conversion = jpeg::SrgbConversion::Make(AdobeRgbProfile(), 3, 3, problem);
  ASSERT_TRUE(conversion) << problem;
  // Three pixels: white, a strong green and a middle grey.
  Bytes row = {255, 255, 255, 40, 200, 60, 128, 128, 128};
  conversion->convert(row.data());
  // White stays white, and grey grey (the two tone curves are close); Adobe
  // RGB's green lies outside sRGB's, whose red then goes to 0.
  EXPECT_EQ(row[0], 255);
  EXPECT_EQ(row[1], 255);
  EXPECT_EQ(row[2], 255);
  EXPECT_LE(row[3], 5);
  EXPECT_GT(row[4], 200);
  EXPECT_NEAR(row[6], 128, 3);
  EXPECT_NEAR(row[7], 128, 3);
  EXPECT_NEAR(row[8], 128, 3);
}

TEST(SrgbConversion, GreyStaysOneSampleOnSrgbsToneCurve) {
  std::string problem;
  // Gamma 1.0 means the samples are proportional to light, so the conversion has to apply the
  // whole sRGB curve and any missing step shows clearly.
  const auto linear = jpeg::SrgbConversion::Make(GreyProfile(1.0), 1, 256, problem);
  ASSERT_TRUE(linear) << problem;
  Bytes row(256);
  for (int x = 0; x < 256; ++x) row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x);
  linear->convert(row.data());
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[255], 255);
  // Linear light 0.5 is sRGB's 188.
  EXPECT_NEAR(row[128], 188, 1);
  // Equal neighbours are allowed: near white the sRGB curve rises by less than one step per linear
  // step, so several inputs share one output.
  for (int x = 1; x < 256; ++x) EXPECT_GE(row[static_cast<std::size_t>(x)], row[static_cast<std::size_t>(x - 1)]);
}

// Ghostscript's CMYK profile (libgs-common), of tables rather than curves.
constexpr const char* kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

TEST(SrgbConversion, CmykBecomesRgbTheCmykSamplingPassesThrough) {
  if (::access(kCmykProfile, R_OK) != 0) GTEST_SKIP() << "no " << kCmykProfile << " (libgs-common)";
  std::string problem;
  const auto conversion = jpeg::SrgbConversion::Make(testing::ReadFile(kCmykProfile), 4, 3, problem);
  ASSERT_TRUE(conversion) << problem;
  // As stored inverted: 255 is no ink. No ink, all four inks, and cyan.
  Bytes row = {255, 255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255};
  conversion->convert(row.data());
  // The row keeps four samples per pixel: red, green and blue come first and the fourth is set to
  // 255, which in the inverted form means no black ink.
  for (int x = 0; x < 3; ++x) EXPECT_EQ(row[static_cast<std::size_t>(4 * x + 3)], 255);
  EXPECT_GE(std::min({row[0], row[1], row[2]}), 250);
  EXPECT_LE(std::max({row[4], row[5], row[6]}), 40);
  // Cyan ink takes away red and leaves blue. The bounds are wide, since the exact colours depend
  // on the tables in the installed profile.
  EXPECT_LT(row[8], 60);
  EXPECT_GT(row[10], 200);
}

TEST(SrgbConversion, ProfilesThatCannotServeAreRefusedWithAReason) {
  std::string problem;
  EXPECT_FALSE(jpeg::SrgbConversion::Make(Pattern(500, 8), 3, 4, problem));
  EXPECT_FALSE(problem.empty());
  // Cleared before the next call, so that a reason left over from the last one cannot satisfy the
  // check.
  problem.clear();
  // A readable profile is still refused when its colour space does not fit the samples per pixel:
  // an RGB profile for one sample here, a grey one for four below.
  EXPECT_FALSE(jpeg::SrgbConversion::Make(SrgbProfile(), 1, 4, problem));
  EXPECT_EQ(problem, "not a profile of grey colours");
  problem.clear();
  EXPECT_FALSE(jpeg::SrgbConversion::Make(GreyProfile(2.2), 4, 4, problem));
  EXPECT_EQ(problem, "not a profile of CMYK colours");
  problem.clear();
  EXPECT_FALSE(jpeg::SrgbConversion::Make({}, 3, 4, problem));
  EXPECT_FALSE(problem.empty());
}

TEST(SrgbConversion, SeveralAtOnceOnThreadsGiveTheSameRows) {
  const Bytes adobe = AdobeRgbProfile();
  Bytes row(3 * 4096);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 31 % 251);
  std::string problem;
  // Converted before any thread starts, as the measure for all eight results.
  Bytes alone = row;
  jpeg::SrgbConversion::Make(adobe, 3, 4096, problem)->convert(alone.data());
  std::vector<Bytes> results(8, row);
  std::vector<std::thread> threads;
  // A thread writes to its own element only, and the vector does not grow while they run, so the
  // references stay valid without a lock.
  for (Bytes& r : results)
    threads.emplace_back([&adobe, &r] {
      std::string p;
      const auto conversion = jpeg::SrgbConversion::Make(adobe, 3, 4096, p);
      for (int i = 0; i < 20; ++i) {
        // convert works in place, so each round starts from a fresh copy; converting r itself
        // would convert colours already converted. The result replaces r in the last round only.
        Bytes copy = r;
        conversion->convert(copy.data());
        if (i == 19) r = copy;
      }
    });
  for (std::thread& t : threads) t.join();
  for (const Bytes& r : results) EXPECT_EQ(r, alone);
}

// ICC signatures have four characters, hence the space after RGB. The pattern's 100 bytes are
// shorter than the 128-byte ICC header and give an empty name.
TEST(IccColourSpace, NamedByTheHeader) {
  EXPECT_EQ(jpeg::IccColourSpace(SrgbProfile()), "RGB ");
  EXPECT_EQ(jpeg::IccColourSpace(GreyProfile(2.2)), "GRAY");
  EXPECT_EQ(jpeg::IccColourSpace(Pattern(100, 9)), "");
}

}  // namespace
}  // namespace kelvaro
