// Writes the small seed corpora of the fuzz targets, made with libjpeg as the
// tests make their fixtures: every file a few kilobytes at most, so that the
// fuzzer runs many inputs a second.
//
//   fuzz_seeds <folder>   -> <folder>/jpeg, <folder>/exif, <folder>/batch

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <lcms2.h>

#include "tests/imaging/JpegFixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kelvaro::testing::FixtureLayout;
using kelvaro::testing::FixtureParams;

// Each component gets its own slope, so the channels differ: at x=1, y=0 the first sample is 7 + 1
// = 8 and the second 9 + 1 = 10. A restartRows of 0 is the default.
Bytes Picture(const FixtureLayout& layout, int width, int height, int restartRows = 0) {
  FixtureParams params = kelvaro::testing::LayoutParams(layout, width, height);
  params.quality = 75;
  params.restartRows = restartRows;
  const int comps = kelvaro::testing::InputComponents(layout.input);
  // The component count is captured by value, so the function stored in params does not depend on
  // a local of this one. It writes exactly comps samples for each pixel.
  params.pixel = [comps](int x, int y, std::uint8_t* s) {
    for (int i = 0; i < comps; ++i)
      s[i] = static_cast<std::uint8_t>((x * (7 + 2 * i) + y * (11 + 3 * i) + (x ^ y) % 23) & 0xFF);
  };
  return kelvaro::testing::MakeJpeg(params);
}

// Only the low 16 bits are kept: 0x0112 becomes 01 12 when big and 12 01 otherwise.
void Put16(Bytes& b, unsigned v, bool big) {
  if (big) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
  else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}

// The shift runs 24, 16, 8, 0 for big and 0, 8, 16, 24 for little, so the value 8 ends as 00 00 00
// 08 or starts as 08 00 00 00.
void Put32(Bytes& b, std::uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (big ? 24 - 8 * i : 8 * i)));
}

// An APP1 Exif segment whose IFD0 holds a few entries, the orientation among
// them as a SHORT.
Bytes ExifSegment(bool big, unsigned orientation) {
  Bytes p = {'E', 'x', 'i', 'f', 0, 0};
  const std::uint8_t order = big ? 'M' : 'I';
  // TIFF offsets count from this byte-order mark, not from the "Exif" tag before it.
  p.insert(p.end(), {order, order});
  Put16(p, 42, big);
  // The IFD follows the header directly: 2 bytes of order, 2 for the 42 and 4 for this offset make
  // 8.
  Put32(p, 8, big);
  // Tag, type and value of each entry, in ascending tag order as TIFF asks; the count written for
  // each is 1.
  const unsigned entries[][3] = {{0x010F, 2, 4}, {0x0112, 3, orientation}, {0x011A, 5, 1}};
  Put16(p, 3, big);
  for (const auto& e : entries) {
    Put16(p, e[0], big);
    Put16(p, e[1], big);
    Put32(p, 1, big);
    // A SHORT fills the first two bytes of the four-byte value field in either byte order, with
    // padding after it. Written as one 32-bit number, a big-endian 6 would land in the last two
    // bytes and read as 0.
    if (e[1] == 3) {
      Put16(p, e[2], big);
      Put16(p, 0, big);
    } else {
      Put32(p, e[2], big);
    }
  }
  Put32(p, 0, big);  // no next IFD
  // The length counts its own two bytes but not the marker. Here p has 6 + 8 + 2 + 3 * 12 + 4 = 56
  // bytes, so the field holds 58.
  Bytes s = {0xFF, 0xE1, std::uint8_t((p.size() + 2) >> 8), std::uint8_t(p.size() + 2)};
  s.insert(s.end(), p.begin(), p.end());
  return s;
}

// The file with the segment right after its SOI marker.
Bytes WithSegment(const Bytes& file, const Bytes& segment) {
  // The file must have at least the two bytes of its SOI. A segment added later stands before
  // those added earlier, which WithProfile has to allow for.
  Bytes out(file.begin(), file.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), file.begin() + 2, file.end());
  return out;
}

// A profile Little CMS makes: sRGB, or a grey one on sRGB's tone curve.
Bytes Profile(bool grey) {
  cmsHPROFILE profile = nullptr;
  if (grey) {
    // Gamma, a, b, c and d of the parametric curve: (aX + b)^gamma from d upwards and cX below it.
    // At X = 1 the base is (1 + 0.055) / 1.055 = 1, so white stays 1.
    const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // The profile holds its own copy of the curve, so this one is freed here.
    cmsFreeToneCurve(curve);
  } else {
    profile = cmsCreate_sRGBProfile();
  }
  cmsUInt32Number size = 0;
  // With no buffer the call only reports the size needed; the second call fills a buffer of that
  // size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// The file with the profile in that many APP2 "ICC_PROFILE" chunks after its
// SOI marker, the last first when shuffled.
Bytes WithProfile(const Bytes& file, const Bytes& profile, int chunks, bool shuffled = false) {
  std::vector<Bytes> segments;
  // Rounded up so that the chunks hold the whole profile: 10 bytes in 3 chunks give pieces of 4, 4
  // and 2. The number of chunks must be at least 1, as it is the divisor.
  const std::size_t piece = (profile.size() + static_cast<std::size_t>(chunks) - 1) / static_cast<std::size_t>(chunks);
  for (int i = 0; i < chunks; ++i) {
    // Both ends are clamped to the profile, so with more chunks than bytes the last ones are empty
    // rather than out of range.
    const std::size_t from = std::min(profile.size(), piece * static_cast<std::size_t>(i));
    const std::size_t to = std::min(profile.size(), from + piece);
    // Two bytes for the length field itself, 14 for the tag, number and count, then the data. The
    // sum must fit 16 bits, which leaves at most 65519 bytes of profile per chunk.
    const std::size_t length = 2 + 14 + (to - from);
    Bytes s = {0xFF, 0xE2, std::uint8_t(length >> 8), std::uint8_t(length)};
    const char* tag = "ICC_PROFILE";
    // Twelve bytes, as the terminating NUL belongs to the tag.
    s.insert(s.end(), tag, tag + 12);
    // Chunks are numbered from 1. The number stays with its data when the segments are shuffled,
    // so a reader can still restore the order.
    s.insert(s.end(), {std::uint8_t(i + 1), std::uint8_t(chunks)});
    s.insert(s.end(), profile.begin() + static_cast<long>(from), profile.begin() + static_cast<long>(to));
    segments.push_back(s);
  }
  if (shuffled) std::swap(segments.front(), segments.back());
  Bytes out = file;
  // Backwards, because each insertion lands right after the SOI and pushes the earlier ones down;
  // the file then has the segments in list order.
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) out = WithSegment(out, *it);
  return out;
}

// Arguments of kelvaro-batch, NUL-separated; the fuzz target's first byte
// chooses how the list parser splits the same bytes.
Bytes Arguments(char mode, const std::vector<std::string>& args) {
  Bytes b = {std::uint8_t(mode)};
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The NUL stands between arguments, not after the last, so an empty last argument shows as a
    // trailing NUL.
    if (i > 0) b.push_back(0);
    b.insert(b.end(), args[i].begin(), args[i].end());
  }
  return b;
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
  kelvaro::testing::WriteFile(path.string(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path root = argv[1];
  // Folders already there are kept, so the program can run again into the same root; a failure
  // throws.
  for (const char* sub : {"jpeg", "exif", "batch"}) fs::create_directories(root / sub);

  const FixtureLayout s420{"s420", JCS_RGB, JCS_YCbCr, 2, 2, false};
  const Bytes baseline = Picture(s420, 61, 43);
  const Bytes progressive = Picture({"p", JCS_RGB, JCS_YCbCr, 2, 2, true}, 61, 43);
  // Kept under a name because it is written twice, to the jpeg folder and to the exif folder.
  const Bytes exifLittle = WithSegment(baseline, ExifSegment(false, 6));
  const struct {
    const char* name;
    Bytes bytes;
  } jpegs[] = {
      {"baseline_420.jpg", baseline},
      {"progressive_420.jpg", progressive},
      {"grey.jpg", Picture({"g", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false}, 40, 33)},
      {"grey_progressive.jpg", Picture({"g", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true}, 40, 33)},
      {"s411.jpg", Picture({"s411", JCS_RGB, JCS_YCbCr, 4, 1, false}, 50, 20)},
      {"s440.jpg", Picture({"s440", JCS_RGB, JCS_YCbCr, 1, 2, false}, 20, 50)},
      {"s410_progressive.jpg", Picture({"s410", JCS_RGB, JCS_YCbCr, 4, 2, true}, 37, 35)},
      {"narrow_420.jpg", Picture(s420, 4, 64)},
      {"cmyk.jpg", Picture({"cmyk", JCS_CMYK, JCS_CMYK, 1, 1, false}, 24, 24)},
      {"ycck_progressive.jpg", Picture({"ycck", JCS_CMYK, JCS_YCCK, 1, 1, true}, 24, 24)},
      {"restart_markers.jpg", Picture(s420, 61, 43, 1)},
      {"exif_orientation_6.jpg", exifLittle},
      {"exif_big_endian_8.jpg", WithSegment(progressive, ExifSegment(true, 8))},
      {"cut_in_scan.jpg", kelvaro::testing::CutInScan(baseline, 0.5)},
      {"progressive_cut_short.jpg", kelvaro::testing::CutInScan(progressive, 0.6)},
      {"extra_scan.jpg", kelvaro::testing::WithExtraScan(Picture(s420, 16, 16))},
      {"icc_srgb_2_chunks.jpg", WithProfile(baseline, Profile(false), 2)},
      {"icc_srgb_shuffled.jpg", WithProfile(progressive, Profile(false), 3, true)},
      {"icc_grey.jpg", WithProfile(Picture({"g", JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false}, 40, 33), Profile(true), 1)},
  };
  for (const auto& j : jpegs) Write(root / "jpeg" / j.name, j.bytes);

  // The EXIF reader's seeds: the markers before the scan are enough.
  const Bytes soi = {0xFF, 0xD8};
  // A scan header of length 2, the length field alone: it marks where the segments end, with no
  // picture data behind it.
  const Bytes sos = {0xFF, 0xDA, 0x00, 0x02};
  // Two byte orders by four orientations give eight files, from little_1 to big_8, each of 2 + 60
  // + 4 = 66 bytes.
  for (bool big : {false, true})
    for (unsigned orientation : {1u, 3u, 6u, 8u}) {
      Bytes f = WithSegment(soi, ExifSegment(big, orientation));
      f.insert(f.end(), sos.begin(), sos.end());
      Write(root / "exif" / ((big ? "big_" : "little_") + std::to_string(orientation)), f);
    }
  Write(root / "exif" / "in_a_picture.jpg", exifLittle);

  // The character given to Arguments becomes the first byte of the file. The newlines inside an
  // argument are data, so that "one.jpg\ntwo.jpg\n\nthree" is one argument with an empty line in
  // it.
  const struct {
    const char* name;
    Bytes bytes;
  } batch[] = {
      {"rate", Arguments('\n', {"--rate", "50", "photos"})},
      {"height_out", Arguments('\n', {"--height", "13", "--out", "thumbs", "-k", "a.jpg", "b.jpg"})},
      {"custom_prefix", Arguments('\n', {"--size", "160x120", "--prefix", "t_", "-r", "--skip-existing", "."})},
      {"fit_jobs_shard", Arguments('\n', {"--fit", "100", "-j", "4", "--shard", "2/3", "--memory-limit", "1500M", "x"})},
      {"files_from_lines", Arguments('\n', {"--files-from", "-", "--auto-orient", "one.jpg\ntwo.jpg\n\nthree"})},
      {"files_from_null", Arguments('\0', {"-0", "--files-from", "list", "one.jpg", "two\nlines.jpg", ""})},
      {"help", Arguments('\n', {"--help"})},
  };
  for (const auto& b : batch) Write(root / "batch" / b.name, b.bytes);
  return 0;
}
