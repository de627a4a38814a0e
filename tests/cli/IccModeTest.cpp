// kelvaro-batch --icc: the source's colour profile dropped, kept (exiftool
// reads the same bytes back) or applied (against ImageMagick's and Little
// CMS's own jpgicc conversions of the same photo). The photos are made here
// by ImageMagick from patches of many colours, converted into the free
// profiles Debian ships.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "CliTestSupport.h"

namespace kelvaro::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kProgram = KELVARO_BATCH;
const std::string kSrgb = "/usr/share/color/icc/sRGB.icc";                             // icc-profiles-free
const std::string kAdobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";      // icc-profiles-free
const std::string kGreyL = "/usr/share/color/icc/Gray-CIE_L.icc";                      // icc-profiles-free
const std::string kPhotos = std::string(KELVARO_CORPUS_DIR) + "/photos";
const std::string kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";         // libgs-common

RunResult Tool(const std::vector<std::string>& args) { return RunProgram("/usr/bin/env", args); }

void MustRun(const std::vector<std::string>& args) {
  const RunResult r = Tool(args);
  std::string line;
  for (const std::string& a : args) line += a + " ";
  ASSERT_EQ(r.status, 0) << line << "\n" << r.err;
}

// A PPM or PGM picture, grey widened to three samples.
struct Picture {
  int width = 0, height = 0;
  Bytes rgb;
};

Picture ParsePnm(const std::string& text) {
  Picture p;
  char magic[3] = {};
  int maxval = 0, offset = 0;
  if (std::sscanf(text.c_str(), "%2s %d %d %d%n", magic, &p.width, &p.height, &maxval, &offset) != 4 || maxval != 255)
    return {};
  const bool grey = std::strcmp(magic, "P5") == 0;
  const std::size_t n = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  const std::size_t start = static_cast<std::size_t>(offset) + 1;
  if (text.size() < start + n * (grey ? 1 : 3)) return {};
  p.rgb.resize(3 * n);
  for (std::size_t i = 0; i < 3 * n; ++i)
    p.rgb[i] = static_cast<std::uint8_t>(text[start + (grey ? i / 3 : i)]);
  return p;
}

// A JPEG file decoded as the program decodes (float DCT), or any picture
// ImageMagick reads after the operations given, as 8-bit RGB.
Picture Decoded(const std::string& jpeg) {
  return ParsePnm(Tool({"djpeg", "-dct", "float", "-pnm", jpeg}).out);
}
Picture ByMagick(const std::string& path, std::vector<std::string> operations = {}) {
  operations.insert(operations.begin(), {"convert", path});
  operations.insert(operations.end(), {"-depth", "8", "ppm:-"});
  return ParsePnm(Tool(operations).out);
}

// The photos are flat patches of one colour each, 32 pixels a side in the
// source and 16 in its thumbnail at rate 50, on the boundaries of the 16 x 16
// blocks JPEG codes: at a patch's centre the thumbnail has that colour
// whatever the filter, and the encodings add almost nothing. So the centres
// compare the colours alone.
constexpr int kPatch = 32;
std::vector<int> Centres(const Picture& p, int side) {
  std::vector<int> samples;
  for (int y = side / 2; y < p.height; y += side)
    for (int x = side / 2; x < p.width; x += side)
      for (int c = 0; c < 3; ++c)
        samples.push_back(p.rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                                     static_cast<std::size_t>(x)) + static_cast<std::size_t>(c)]);
  return samples;
}

// How far apart the patches of a thumbnail and of a picture at the source's
// size are: the largest difference of a sample, and the mean one.
struct Apart {
  int most = 0;
  double mean = 0;
};
Apart Distance(const Picture& thumbnail, const Picture& full) {
  EXPECT_EQ(2 * thumbnail.width, full.width);
  EXPECT_EQ(2 * thumbnail.height, full.height);
  const std::vector<int> a = Centres(thumbnail, kPatch / 2), b = Centres(full, kPatch);
  Apart d;
  if (a.size() != b.size() || a.empty()) return {255, 255};
  for (std::size_t i = 0; i < a.size(); ++i) {
    d.most = std::max(d.most, std::abs(a[i] - b[i]));
    d.mean += std::abs(a[i] - b[i]);
  }
  d.mean /= double(a.size());
  return d;
}
double Psnr(const Picture& a, const Picture& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += (double(a.rgb[i]) - b.rgb[i]) * (double(a.rgb[i]) - b.rgb[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.rgb.size()) / sum);
}

std::ostream& operator<<(std::ostream& out, const Apart& d) {
  return out << "at most " << d.most << ", " << d.mean << " on average";
}

// The bound for a converted thumbnail against a reference conversion of the
// source's full decode. Unconverted, a thumbnail lies within 2 levels of
// the source's decode at the centres (its quality-90 encoding, grey's
// dither), 3 under lanczos3 (which decodes at half the size); Little CMS's
// jpgicc and ImageMagick's 16-bit conversion differ from the 8-bit
// transform here by up to 2 levels more on these colours. An unconverted
// thumbnail is 10 (grey) to 144 (Adobe RGB's saturated green) levels away
// from the converted colours.
constexpr int kMost = 5;
constexpr double kMean = 1.0;
void ExpectWithinBound(const Apart& d) {
  EXPECT_LE(d.most, kMost) << d;
  EXPECT_LE(d.mean, kMean) << d;
}

// The profile exiftool finds in the file; empty when there is none.
Bytes ExiftoolProfile(const std::string& path) {
  const std::string out = Tool({"exiftool", "-b", "-ICC_Profile", path}).out;
  return {out.begin(), out.end()};
}

// The file's segments before its first scan, and the rest.
struct Segments {
  std::vector<Bytes> parts;  // each whole, with its marker; the last is SOS to the end
};
Segments Split(const Bytes& file) {
  Segments s;
  std::size_t at = 2;
  s.parts.push_back(Bytes(file.begin(), file.begin() + 2));
  while (at + 4 <= file.size() && file[at + 1] != 0xDA) {
    const std::size_t length = (file[at + 2] << 8) | file[at + 3];
    s.parts.push_back(Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 2 + length)));
    at += 2 + length;
  }
  s.parts.push_back(Bytes(file.begin() + static_cast<long>(at), file.end()));
  return s;
}
Bytes Join(const Segments& s) {
  Bytes out;
  for (const Bytes& p : s.parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
bool IsIccChunk(const Bytes& part) {
  return part.size() > 18 && part[1] == 0xE2 && std::memcmp(part.data() + 4, "ICC_PROFILE", 12) == 0;
}
Bytes WithoutIccChunks(const Bytes& file) {
  Segments s = Split(file);
  std::erase_if(s.parts, IsIccChunk);
  return Join(s);
}

// An RGB profile of Adobe RGB's primaries and three long tabulated tone
// curves: over 180,000 bytes, three APP2 chunks.
Bytes LargeRgbProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curves[3];
  for (int c = 0; c < 3; ++c) {
    std::vector<cmsUInt16Number> table(30000);
    for (std::size_t i = 0; i < table.size(); ++i)
      table[i] = static_cast<cmsUInt16Number>(
          std::lround(65535.0 * std::pow(double(i) / double(table.size() - 1), 2.0 + 0.2 * c)));
    curves[c] = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()), table.data());
  }
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

class IccMode : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"convert", "exiftool", "djpeg", "jpgicc"})
      if (!OnPath(tool)) GTEST_SKIP() << "no " << tool << " (imagemagick, libimage-exiftool-perl, libjpeg-turbo-progs, liblcms2-utils)";
    for (const std::string& p : {kSrgb, kAdobe, kGreyL, kCmyk})
      if (::access(p.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << p << " (icc-profiles-free, libgs-common)";
    // The 729 colours of a cube of 9 levels a side, in patches (kPatch).
    MustRun({"convert", "hald:3", "-scale", std::to_string(100 * kPatch) + "%", dir / "colours.ppm"});
  }

  // The picture of every colour converted from sRGB into the profile and
  // stored with it, as ImageMagick does it.
  std::string Made(const std::string& name, const std::string& profile, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"convert", dir / "colours.ppm"};
    args.insert(args.end(), more.begin(), more.end());
    for (const std::string& a : {std::string("-profile"), kSrgb, std::string("-profile"), profile, std::string("-quality"), std::string("95"), dir / name})
      args.push_back(a);
    MustRun(args);
    return dir / name;
  }

  // The thumbnail of src at rate 50 in the mode, into a folder of its own.
  std::string Thumbnail(const std::string& src, const std::string& mode, std::vector<std::string> more = {}) {
    const std::string out = dir / ("out-" + mode + "-" + std::to_string(++runs_));
    MakeFolder(out);
    std::vector<std::string> args = {"--icc", mode, "--out", out};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(src);
    last_ = RunProgram(kProgram, args);
    EXPECT_EQ(last_.status, 0) << last_.err;
    return out + "/" + src.substr(src.rfind('/') + 1);
  }

  // The full decode of a JPEG file, as a PPM file.
  std::string FullDecode(const std::string& jpeg) {
    const std::string ppm = jpeg + ".ppm";
    WriteText(ppm, Tool({"djpeg", "-dct", "float", "-pnm", jpeg}).out);
    return ppm;
  }

  // The source converted to sRGB by Little CMS's own jpgicc, relative
  // colorimetric, from its embedded profile, at quality 100.
  Picture ByJpgicc(const std::string& src) {
    const std::string out = src + ".jpgicc.jpg";
    MustRun({"jpgicc", "-t", "1", "-q", "100", src, out});
    return Decoded(out);
  }

  // The srgb thumbnail of src: no profile, no warning, and within the bound
  // of the converted reference.
  void ExpectConverted(const std::string& src, const Picture& converted, std::vector<std::string> more = {}) {
    const std::string file = Thumbnail(src, "srgb", std::move(more));
    EXPECT_EQ(last_.err, "");
    EXPECT_TRUE(ExiftoolProfile(file).empty());
    ExpectWithinBound(Distance(Decoded(file), converted));
  }

  TempDir dir;
  RunResult last_;
  int runs_ = 0;
};

TEST_F(IccMode, KeepCopiesTheProfileAndLeavesThePixels) {
  const Bytes large = LargeRgbProfile();
  ASSERT_GT(large.size(), 2 * 65519u);
  WriteText(dir / "large.icc", std::string(large.begin(), large.end()));
  for (const std::string& profile : {kAdobe, dir / "large.icc"}) {
    SCOPED_TRACE(profile);
    const std::string src = Made("kept.jpg", profile);
    const Bytes want = ReadBytes(profile);
    ASSERT_EQ(ExiftoolProfile(src), want);
    const std::string kept = Thumbnail(src, "keep");
    EXPECT_EQ(last_.err, "");
    EXPECT_EQ(ExiftoolProfile(kept), want);
    // Without its chunks, the file of drop byte for byte.
    const std::string droppedFile = Thumbnail(src, "drop");
    EXPECT_TRUE(ExiftoolProfile(droppedFile).empty());
    const Bytes dropped = ReadBytes(droppedFile);
    EXPECT_EQ(WithoutIccChunks(ReadBytes(kept)), dropped);
    for (const char* filter : {"box", "lanczos3"})
      EXPECT_EQ(ExiftoolProfile(Thumbnail(src, "keep", {"--filter", filter})), want) << filter;
    // And with --auto-orient on a turned photo too.
    MustRun({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", src});
    for (const char* filter : {"sample", "lanczos3"})
      EXPECT_EQ(ExiftoolProfile(Thumbnail(src, "keep", {"--auto-orient", "--filter", filter})), want) << filter;
  }
}

TEST_F(IccMode, ChunksStoredOutOfOrderAreKeptInSequenceOrder) {
  const Bytes large = LargeRgbProfile();
  WriteText(dir / "large.icc", std::string(large.begin(), large.end()));
  const std::string src = Made("shuffled.jpg", dir / "large.icc");
  Segments s = Split(ReadBytes(src));
  std::vector<std::size_t> chunks;
  for (std::size_t i = 0; i < s.parts.size(); ++i)
    if (IsIccChunk(s.parts[i])) chunks.push_back(i);
  ASSERT_EQ(chunks.size(), 3u);
  std::swap(s.parts[chunks[0]], s.parts[chunks[2]]);
  WriteText(src, [&] { const Bytes b = Join(s); return std::string(b.begin(), b.end()); }());
  EXPECT_EQ(ExiftoolProfile(Thumbnail(src, "keep")), large);
}

TEST_F(IccMode, BrokenChunksAreNoProfileAndAWarning) {
  const Bytes large = LargeRgbProfile();
  WriteText(dir / "large.icc", std::string(large.begin(), large.end()));
  const std::string src = Made("broken.jpg", dir / "large.icc");
  Segments s = Split(ReadBytes(src));
  for (std::size_t i = 0; i < s.parts.size(); ++i)
    if (IsIccChunk(s.parts[i]) && s.parts[i][16] == 2) {
      s.parts.erase(s.parts.begin() + static_cast<long>(i));
      break;
    }
  WriteText(src, [&] { const Bytes b = Join(s); return std::string(b.begin(), b.end()); }());
  const Bytes dropped = ReadBytes(Thumbnail(src, "drop"));
  for (const char* mode : {"keep", "srgb"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(ReadBytes(Thumbnail(src, mode)), dropped);
    EXPECT_EQ(last_.err, "kelvaro-batch: " + src + ": warning: Corrupt JPEG data: bad ICC marker\n");
  }
}

TEST_F(IccMode, WithoutAProfileEveryModeWritesWhatDropWrites) {
  MustRun({"convert", dir / "colours.ppm", "-quality", "95", dir / "plain.jpg"});
  ASSERT_TRUE(ExiftoolProfile(dir / "plain.jpg").empty());
  const Bytes plain = ReadBytes(Thumbnail(dir / "plain.jpg", "drop"));
  const Bytes byDefault = [&] {
    MakeFolder(dir / "default");
    EXPECT_EQ(RunProgram(kProgram, {"--out", dir / "default", dir / "plain.jpg"}).status, 0);
    return ReadBytes(dir / "default/plain.jpg");
  }();
  EXPECT_EQ(plain, byDefault);
  for (const char* mode : {"keep", "srgb"}) EXPECT_EQ(ReadBytes(Thumbnail(dir / "plain.jpg", mode)), plain) << mode;
}

TEST_F(IccMode, DropIgnoresTheProfileByteForByte) {
  const std::string src = Made("adobe.jpg", kAdobe);
  MustRun({"exiftool", "-q", "-ICC_Profile=", "-o", dir / "stripped.jpg", src});
  ASSERT_TRUE(ExiftoolProfile(dir / "stripped.jpg").empty());
  EXPECT_EQ(ReadBytes(Thumbnail(src, "drop")), ReadBytes(Thumbnail(dir / "stripped.jpg", "drop")));
}

TEST_F(IccMode, SrgbConvertsAsLittleCmsAndImageMagickDo) {
  struct Case {
    std::string name, profile;
    std::vector<std::string> made;  // ImageMagick's operations before the profiles
    int components;
    bool byMagick;  // ImageMagick's conversion of a CMYK JPEG is not Little CMS's: 16 levels apart
  };
  for (const Case& c : std::vector<Case>{{"adobe.jpg", kAdobe, {}, 3, true},
                                         {"cmyk.jpg", kCmyk, {}, 4, false},
                                         {"grey.jpg", kGreyL, {"-colorspace", "Gray"}, 1, true}}) {
    SCOPED_TRACE(c.name);
    const std::string src = Made(c.name, c.profile, c.made);
    ASSERT_EQ(Tool({"exiftool", "-s3", "-ColorComponents", src}).out, std::to_string(c.components) + "\n");
    const Picture converted = ByJpgicc(src);
    ExpectConverted(src, converted);
    if (c.byMagick)
      ExpectConverted(src, ByMagick(FullDecode(src), {"-profile", c.profile, "-intent", "Relative", "-profile", kSrgb}));
    // The photo tells: unconverted, the thumbnail is its source's decode and
    // far from the converted colours.
    const Picture dropped = Decoded(Thumbnail(src, "drop"));
    const Apart plain = Distance(dropped, c.components == 4 ? ByMagick(src, {"-colorspace", "sRGB"}) : Decoded(src));
    EXPECT_LE(plain.most, 2) << plain;
    const Apart unconverted = Distance(dropped, converted);
    EXPECT_GE(unconverted.most, 10) << unconverted;
    EXPECT_GT(unconverted.mean, 3 * kMean) << unconverted;
  }
}

TEST_F(IccMode, SrgbWithEveryFilterAndTurned) {
  const std::string src = Made("adobe.jpg", kAdobe);
  const Picture converted = ByJpgicc(src);
  for (const char* filter : {"sample", "box", "lanczos3"}) {
    SCOPED_TRACE(filter);
    ExpectConverted(src, converted, {"--filter", filter});
    MustRun({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", src});
    ExpectConverted(src, ByMagick(src + ".jpgicc.jpg", {"-rotate", "90"}), {"--filter", filter, "--auto-orient"});
    MustRun({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=1", src});
  }
}

TEST_F(IccMode, RealPhotosKeepTheirProfiles) {
  // The two photos of the corpus that carry a profile (a camera's, GIMP's).
  for (const char* name : {"kphotoalbum_spiff.jpg", "forensics_IMG_1054.JPG"}) {
    SCOPED_TRACE(name);
    const std::string src = kPhotos + "/" + name;
    if (::access(src.c_str(), R_OK) != 0) GTEST_SKIP() << "no corpus at " << kPhotos;
    const Bytes want = ExiftoolProfile(src);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(ExiftoolProfile(Thumbnail(src, "keep")), want);
    EXPECT_EQ(last_.err, "");
  }
}

TEST_F(IccMode, SrgbOfARealPhotoInAdobeRgbIsJpgiccsConversion) {
  // A messenger's photo of ordinary colours put into Adobe RGB. Its srgb
  // thumbnail against the default thumbnail of jpgicc's conversion: the two
  // differ by jpgicc's quality-100 encoding and the two transforms'
  // rounding, 43 dB apart; unconverted they are 33 dB apart.
  const std::string photo = kPhotos + "/forensics_IMG-20191006-WA0002.jpg";
  if (::access(photo.c_str(), R_OK) != 0) GTEST_SKIP() << "no corpus at " << kPhotos;
  MustRun({"convert", photo, "-profile", kSrgb, "-profile", kAdobe, "-quality", "92", dir / "real.jpg"});
  ByJpgicc(dir / "real.jpg");
  MakeFolder(dir / "jpgicc");
  MustRun({"cp", dir / "real.jpg.jpgicc.jpg", dir / "jpgicc/real.jpg"});
  const Picture reference = Decoded(Thumbnail(dir / "jpgicc/real.jpg", "drop"));
  const double converted = Psnr(Decoded(Thumbnail(dir / "real.jpg", "srgb")), reference);
  const double unconverted = Psnr(Decoded(Thumbnail(dir / "real.jpg", "drop")), reference);
  EXPECT_GE(converted, 40.0) << "unconverted: " << unconverted << " dB";
  EXPECT_GE(converted, unconverted + 6.0) << "converted: " << converted << " dB";
}

TEST_F(IccMode, KeepLeavesOutAProfileThatCannotDescribeTheThumbnail) {
  for (const auto& [name, profile, more] :
       std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>{
           {"cmyk.jpg", kCmyk, {}}, {"grey.jpg", kGreyL, {"-colorspace", "Gray"}}}) {
    SCOPED_TRACE(name);
    const std::string src = Made(name, profile, more);
    const Bytes dropped = ReadBytes(Thumbnail(src, "drop"));
    EXPECT_EQ(ReadBytes(Thumbnail(src, "keep")), dropped);
    EXPECT_NE(last_.err.find(": warning: ICC profile not kept: "), std::string::npos) << last_.err;
  }
}

TEST_F(IccMode, AProfileOfOtherColoursIsLeftOutWithAWarning) {
  // An RGB photo carrying a CMYK profile, and one carrying a profile of Lab
  // colours: neither describes the file's colours.
  MustRun({"convert", dir / "colours.ppm", "-quality", "95", dir / "plain.jpg"});
  const struct {
    std::string profile, keep, srgb;
  } cases[] = {
      {kCmyk, "ICC profile not kept: not a profile of RGB colours",
       "ICC profile not applied: not a profile of RGB colours"},
      {"/usr/share/color/icc/ITULab.icc", "ICC profile not kept: not a profile of RGB colours",
       "ICC profile not applied: not a profile of RGB colours"},
  };
  const Bytes dropped = ReadBytes(Thumbnail(dir / "plain.jpg", "drop"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    if (::access(c.profile.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << c.profile;
    const std::string src = dir / "other.jpg";
    MustRun({"exiftool", "-q", "-o", src, "-ICC_Profile<=" + c.profile, dir / "plain.jpg"});
    ASSERT_EQ(ExiftoolProfile(src), ReadBytes(c.profile));
    for (const auto& [mode, words] : {std::pair{"keep", c.keep}, std::pair{"srgb", c.srgb}}) {
      EXPECT_EQ(ReadBytes(Thumbnail(src, mode)), dropped) << mode;
      EXPECT_EQ(last_.err, "kelvaro-batch: " + src + ": warning: " + words + "\n");
    }
    std::filesystem::remove(src);
  }
}

}  // namespace
}  // namespace kelvaro::testing
