// Thumbnails compared byte for byte with what libjpeg-turbo's own tools make:
// the source files are made by cjpeg, decoded by djpeg with the settings this
// program decodes with, point-sampled here by a sampler of this file, and
// encoded by cjpeg with the settings this program encodes with. No code of
// the program is on that path, so a changed setting on either end (the DCT,
// upsampling, block smoothing, the grey quantiser) shows. The filtered
// thumbnails are compared with ImageMagick's reductions of djpeg's full decode,
// within a bound.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "JpegFixtures.h"
#include "engine/ThumbnailWriter.h"
#include "platform/imaging/JpegPictureIo.h"

extern char** environ;

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

// Runs the program found on PATH; its exit status, or -1.
int RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// A PPM (3 samples, red first) or PGM (1 sample) picture.
struct Pnm {
  int width = 0, height = 0, channels = 3;
  std::vector<std::uint8_t> samples;
  std::uint8_t* at(int x, int y) {
    return samples.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
};

void WritePnm(const std::string& path, const Pnm& p) {
  std::ofstream out(path, std::ios::binary);
  out << (p.channels == 3 ? "P6" : "P5") << "\n" << p.width << " " << p.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(p.samples.data()),
            static_cast<std::streamsize>(p.samples.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Pnm ReadPnm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Pnm p;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();  // the one blank after the header
  if (!in || (magic != "P6" && magic != "P5") || maxval != 255)
    throw std::runtime_error("not an 8-bit PPM or PGM: " + path);
  p.channels = magic == "P6" ? 3 : 1;
  p.samples.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
  in.read(reinterpret_cast<char*>(p.samples.data()), static_cast<std::streamsize>(p.samples.size()));
  if (!in) throw std::runtime_error("short PNM: " + path);
  return p;
}

// Target pixel i of n shows the source pixel under its centre, (i + 1/2) N / n;
// a centre on the border between two source pixels takes the upper-left one.
int Under(int i, int n, int N) {
  const double centre = (i + 0.5) * N / n;
  return static_cast<int>(std::ceil(centre)) - 1;
}

// Point-samples into a w x h colour picture; grey becomes three equal samples.
Pnm Sample(const Pnm& full, int w, int h) {
  Pnm out;
  out.width = w;
  out.height = h;
  out.samples.resize(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* s = const_cast<Pnm&>(full).at(Under(x, w, full.width), Under(y, h, full.height));
      std::uint8_t* o = out.at(x, y);
      for (int c = 0; c < 3; ++c) o[c] = s[full.channels == 3 ? c : 0];
    }
  return out;
}

// Something like a photograph: smooth shading, fine texture, noise and a few
// hard edges, so that every decoding setting changes some pixel.
Pnm Photo(int width, int height, bool grey) {
  Pnm p;
  p.width = width;
  p.height = height;
  p.channels = grey ? 1 : 3;
  p.samples.resize(static_cast<std::size_t>(width) * height * p.channels);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 27) - 16;
      const bool disc = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                        (height / 4) * (height / 4);
      const bool bar = x > width * 2 / 3 && x < width * 2 / 3 + 9;
      const double texture = 30 * std::sin(x * 0.7) * std::cos(y * 0.45);
      const int v[3] = {static_cast<int>(40 + x * 150 / width + texture) + noise + (disc ? 60 : 0),
                        static_cast<int>(200 - y * 120 / height - texture / 2) + noise - (bar ? 150 : 0),
                        static_cast<int>(90 + (x + y) % 64 + texture) - noise + (disc ? -50 : 40)};
      std::uint8_t* o = p.at(x, y);
      for (int c = 0; c < p.channels; ++c) o[c] = static_cast<std::uint8_t>(std::clamp(v[c], 0, 255));
    }
  return p;
}

struct ToolCase {
  const char* name;
  bool grey;
  int width, height;
  // cjpeg's options for the source file.
  std::vector<std::string> sourceOptions;
  ThumbnailRequest request;
  int w, h;  // the thumbnail's size under the request
  int quality = 90;  // the thumbnail's
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// A progressive file whose last refinement scan of the AC coefficients is
// missing, as a cut download leaves it: the decoder's block smoothing then
// fills in the low frequencies.
const char* const kProgressiveScript =
    "0,1,2: 0 0 0 0;\n"
    "0: 1 5 0 2;\n"
    "2: 1 63 0 1;\n"
    "1: 1 63 0 1;\n"
    "0: 6 63 0 2;\n"
    "0: 1 63 2 1;\n";

const ToolCase kCases[] = {
    {"progressive_colour", false, 203, 150, {"-quality", "75", "-sample", "2x2", "-scans", "@script"},
     {SizeRule::Custom, 0, 51, 70}, 70, 51},
    {"baseline_colour_at_half", false, 160, 120, {"-quality", "85", "-sample", "2x2"},
     {SizeRule::ByRate, 50, 0, 0}, 80, 60},
    {"grey", true, 190, 141, {"-quality", "80"}, {SizeRule::Custom, 0, 47, 61}, 61, 47},
    // Four pixels wide, the library upsamples 4:2:0 plainly, two rows at a
    // time: skipping rows there once gave a stale row.
    {"narrow_420_by_height", false, 4, 64, {"-quality", "85", "-sample", "2x2"},
     {SizeRule::ByHeight, 0, 13, 0}, 1, 13},
    // A chosen quality reaches the encoder and changes nothing else.
    {"baseline_colour_at_quality_80", false, 160, 120, {"-quality", "85", "-sample", "2x2"},
     {SizeRule::Custom, 0, 45, 67}, 67, 45, 80},
    {"grey_at_quality_80", true, 190, 141, {"-quality", "80"}, {SizeRule::Custom, 0, 47, 61}, 61, 47, 80},
    {"progressive_colour_at_quality_1", false, 203, 150, {"-quality", "75", "-sample", "2x2", "-scans", "@script"},
     {SizeRule::Custom, 0, 51, 70}, 70, 51, 1},
};

class LibraryTools : public ::testing::TestWithParam<ToolCase> {
 protected:
  void SetUp() override {
    for (const char* tool : {"cjpeg", "djpeg"})
      ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/setup.sh installs libjpeg-turbo-progs)";
    dir_ = fs::temp_directory_path() /
           ("kelvaro-tools-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_P(LibraryTools, ThumbnailIsWhatDjpegAndCjpegMake) {
  const ToolCase& c = GetParam();
  WritePnm(path("photo.pnm"), Photo(c.width, c.height, c.grey));
  {
    std::ofstream(path("scans.txt")) << kProgressiveScript;
  }
  std::vector<std::string> makeSource = {"cjpeg"};
  for (const std::string& o : c.sourceOptions) makeSource.push_back(o == "@script" ? path("scans.txt") : o);
  for (const std::string& a : {std::string("-outfile"), path("photo.jpg"), path("photo.pnm")})
    makeSource.push_back(a);
  ASSERT_EQ(RunTool(makeSource), 0);

  // The reference: decoded by djpeg, sampled here, encoded by cjpeg.
  std::vector<std::string> decode = {"djpeg", "-dct", "float"};
  if (c.grey)
    for (const char* o : {"-colors", "236", "-onepass", "-dither", "fs"}) decode.push_back(o);
  for (const std::string& a : {std::string("-outfile"), path("full.pnm"), path("photo.jpg")})
    decode.push_back(a);
  ASSERT_EQ(RunTool(decode), 0);
  const Pnm full = ReadPnm(path("full.pnm"));
  ASSERT_EQ(full.width, c.width);
  ASSERT_EQ(full.channels, c.grey ? 1 : 3);
  const Pnm sampled = Sample(full, c.w, c.h);
  WritePnm(path("thumb.ppm"), sampled);
  ASSERT_EQ(RunTool({"cjpeg", "-quality", std::to_string(c.quality), "-baseline", "-dct", "float", "-sample", "2x2",
                 "-outfile", path("want.jpg"), path("thumb.ppm")}),
            0);

  JpegPictureIo io;
  struct : Log {
    void clear() override {}
    void append(const std::string&) override {}
  } log;
  ThumbnailStyle style;
  style.quality = c.quality;
  MakeThumbnail(io, log, path("photo.jpg"), path("thumb.jpg"), c.request, nullptr, false, style);

  // The decoding end first, for a clearer failure: the drawn pixels.
  Raster drawn(c.w, c.h);
  JpegPictureIo::FromBytes(testing::ReadFile(path("photo.jpg")))->draw(drawn);
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const std::uint8_t* d = drawn.row(y) + 3 * x;  // blue, green, red
      const std::uint8_t* s = const_cast<Pnm&>(sampled).at(x, y);
      if (d[2] != s[0] || d[1] != s[1] || d[0] != s[2]) {
        if (differing++ == 0) firstX = x, firstY = y;
      }
    }
  EXPECT_EQ(differing, 0) << "pixels unlike djpeg's, the first at " << firstX << "," << firstY;

  // The encoding end: the whole file.
  EXPECT_TRUE(testing::ReadFile(path("thumb.jpg")) == testing::ReadFile(path("want.jpg")))
      << "the thumbnail file is not the one cjpeg makes from the same pixels";
}

INSTANTIATE_TEST_SUITE_P(Photos, LibraryTools, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The peak signal-to-noise ratio of two pictures of one size over all their
// samples, in dB; 99 for equal pictures.
double Psnr(const Pnm& a, const Pnm& b) {
  double squares = 0.0;
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    const double d = static_cast<double>(a.samples[i]) - b.samples[i];
    squares += d * d;
  }
  if (squares == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.samples.size()) / squares);
}

// A BGR raster as a PPM.
Pnm FromRaster(const Raster& r) {
  Pnm p;
  p.width = r.width();
  p.height = r.height();
  p.samples.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* s = r.row(y) + 3 * x;
      std::uint8_t* o = p.at(x, y);
      o[0] = s[2], o[1] = s[1], o[2] = s[0];
    }
  return p;
}

struct FilterCase {
  const char* name;
  Filter filter;
  bool grey;
  int width, height;  // the source's
  int w, h;           // the thumbnail's, turned
  int orientation;    // the source's EXIF orientation, the thumbnail turned by it
  // The least PSNR against ImageMagick's reduction of the full decode, from
  // what the peers reach on the same files. Lanczos 3: vipsthumbnail's less
  // 0.3 dB (51.1, 38.5, 52.6 and 53.4 dB in the order below; ours 51.7,
  // 47.6, 53.2 and 78.1), or a little under ours where that is far above.
  // Box: Pillow's draft plus BOX less 3 dB (50.5 and 57.9; ours 51.9 and
  // 56.3). Turned, through a file at quality 100: 45 (ours 47.8 and 48.2).
  // Lanczos 3 from a decode at the target's own scale falls to 42.4, 34.7
  // and 45.7 dB; with its support not widened, lower still.
  double least;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

const FilterCase kFilterCases[] = {
    {"box_colour", Filter::Box, false, 1600, 1200, 200, 150, 1, 47.5},
    {"lanczos3_colour", Filter::Lanczos3, false, 1600, 1200, 200, 150, 1, 50.7},
    {"lanczos3_colour_odd_sizes", Filter::Lanczos3, false, 1531, 1003, 97, 64, 1, 45},
    {"box_grey", Filter::Box, true, 1280, 960, 160, 120, 1, 54.9},
    {"lanczos3_grey", Filter::Lanczos3, true, 1280, 960, 160, 120, 1, 52.3},
    // No DCT scaling: the reduction is less than half.
    {"lanczos3_colour_at_rate_90", Filter::Lanczos3, false, 400, 300, 360, 270, 1, 70},
    // Turned a quarter to the right, and upside down.
    {"lanczos3_turned_right", Filter::Lanczos3, false, 1600, 1200, 150, 200, 6, 45},
    {"box_upside_down", Filter::Box, false, 1600, 1200, 200, 150, 3, 45},
};

class FilterReference : public ::testing::TestWithParam<FilterCase> {
 protected:
  void SetUp() override {
    for (const char* tool : {"cjpeg", "djpeg", "convert", "exiftool"})
      ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/setup.sh installs it)";
    dir_ = fs::temp_directory_path() /
           ("kelvaro-filters-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_P(FilterReference, IsNearImageMagicksReductionOfTheFullDecode) {
  const FilterCase& c = GetParam();
  WritePnm(path("photo.pnm"), Photo(c.width, c.height, c.grey));
  ASSERT_EQ(RunTool({"cjpeg", "-quality", "95", "-outfile", path("photo.jpg"), path("photo.pnm")}), 0);
  if (c.orientation != 1)
    ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-Orientation#=" + std::to_string(c.orientation),
                       path("photo.jpg")}),
              0);

  // The reference: the full decode, turned, reduced by ImageMagick.
  ASSERT_EQ(RunTool({"djpeg", "-dct", "float", "-outfile", path("full.pnm"), path("photo.jpg")}), 0);
  std::vector<std::string> reduce = {"convert", path("full.pnm")};
  if (c.orientation == 6) reduce.push_back("-rotate"), reduce.push_back("90");
  if (c.orientation == 3) reduce.push_back("-rotate"), reduce.push_back("180");
  const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h) + "!";
  if (c.filter == Filter::Box) {
    for (const char* o : {"-scale"}) reduce.push_back(o);
  } else {
    for (const char* o : {"-filter", "Lanczos", "-resize"}) reduce.push_back(o);
  }
  for (const std::string& a : {size, std::string("-type"), std::string("TrueColor"), "ppm:" + path("want.ppm")})
    reduce.push_back(a);
  ASSERT_EQ(RunTool(reduce), 0);
  if (c.orientation != 1) {
    // Ours is seen only through a thumbnail file, so the reference goes
    // through cjpeg at the same settings.
    ASSERT_EQ(RunTool({"cjpeg", "-quality", "100", "-baseline", "-dct", "float", "-sample", "2x2", "-outfile",
                       path("want.jpg"), path("want.ppm")}),
              0);
    ASSERT_EQ(RunTool({"djpeg", "-dct", "float", "-pnm", "-outfile", path("want.ppm"), path("want.jpg")}), 0);
  }
  const Pnm want = ReadPnm(path("want.ppm"));
  ASSERT_EQ(want.width, c.w);
  ASSERT_EQ(want.height, c.h);
  ASSERT_EQ(want.channels, 3);

  ThumbnailStyle style;
  style.filter = c.filter;
  Pnm ours;
  if (c.orientation == 1) {
    // The drawn pixels, before any encoding.
    JpegPictureIo io;
    std::unique_ptr<SourcePicture> picture = io.load(path("photo.jpg"));
    picture->setStyle(style);
    Raster drawn(c.w, c.h);
    picture->draw(drawn);
    ours = FromRaster(drawn);
  } else {
    // Turned only on the way to a thumbnail file: at quality 100, decoded
    // again by djpeg.
    style.quality = 100;
    style.autoOrient = true;
    JpegPictureIo io;
    struct : Log {
      void clear() override {}
      void append(const std::string&) override {}
    } log;
    MakeThumbnail(io, log, path("photo.jpg"), path("thumb.jpg"), {SizeRule::Custom, 0, c.h, c.w}, nullptr,
                  false, style);
    ASSERT_EQ(RunTool({"djpeg", "-dct", "float", "-pnm", "-outfile", path("thumb.ppm"), path("thumb.jpg")}), 0);
    ours = ReadPnm(path("thumb.ppm"));
    ASSERT_EQ(ours.width, c.w);
    ASSERT_EQ(ours.height, c.h);
    if (ours.channels == 1) {
      Pnm rgb = ours;
      rgb.channels = 3;
      rgb.samples.clear();
      for (std::uint8_t v : ours.samples) rgb.samples.insert(rgb.samples.end(), 3, v);
      ours = rgb;
    }
  }
  const double psnr = Psnr(ours, want);
  RecordProperty("psnr", std::to_string(psnr));
  std::printf("PSNR %s: %.2f dB\n", c.name, psnr);
  EXPECT_GE(psnr, c.least);
}

INSTANTIATE_TEST_SUITE_P(Photos, FilterReference, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// CMYK as djpeg reads it, with an Adobe segment and without one: stored
// inverted (Photoshop's convention), 255 meaning no ink.
TEST(LibraryToolsCmyk, ReadAsDjpegReadsThemWithAndWithoutAnAdobeSegment) {
  ASSERT_TRUE(OnPath("djpeg")) << "djpeg is not installed (scripts/setup.sh installs libjpeg-turbo-progs)";
  const fs::path dir = fs::temp_directory_path() / ("kelvaro-cmyk-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const bool adobe : {true, false}) {
    SCOPED_TRACE(adobe ? "with an Adobe segment" : "without an Adobe segment");
    testing::FixtureParams params;
    params.width = 48;
    params.height = 32;
    params.input = JCS_CMYK;
    params.stored = JCS_CMYK;
    params.adobeMarker = adobe;
    params.quality = 90;
    params.pixel = [](int x, int y, std::uint8_t* s) {
      s[0] = static_cast<std::uint8_t>(x * 5);
      s[1] = static_cast<std::uint8_t>(255 - y * 7);
      s[2] = static_cast<std::uint8_t>((x + y) * 3);
      s[3] = static_cast<std::uint8_t>(x < 24 ? 255 : 160);  // no black ink on the left
    };
    const std::vector<std::uint8_t> bytes = testing::MakeJpeg(params);
    const std::string file = (dir / "cmyk.jpg").string(), ppm = (dir / "cmyk.ppm").string();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(RunTool({"djpeg", "-dct", "float", "-pnm", "-outfile", ppm, file}), 0);
    Pnm theirs = ReadPnm(ppm);
    ASSERT_EQ(theirs.channels, 3);
    ASSERT_EQ(theirs.width, 48);
    Raster ours(48, 32);
    JpegPictureIo::FromBytes(bytes)->draw(ours);
    int differing = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) {
        const std::uint8_t* t = theirs.at(x, y);
        const std::uint8_t* o = ours.row(y) + 3 * x;  // blue, green, red
        differing += t[0] != o[2] || t[1] != o[1] || t[2] != o[0];
      }
    EXPECT_EQ(differing, 0);
    // Not almost black: the left half carries no black ink.
    EXPECT_GT(ours.row(16)[3 * 4 + 1], 100);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvaro
