// Writes the files of the benchmark page into a folder: each kind of JPEG the
// comparison covers, made from the corpus' 4000 x 3000 phone photo, tiled
// where the picture is larger. Files already there are kept. DIR/sizes.tsv
// lists each file with its width and height.
//
//   bench_files DIR

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/imaging/JpegFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvaro;

struct Kind {
  const char* name;
  int width, height;
  J_COLOR_SPACE input, stored;
  int lumaH, lumaV;
  bool progressive;
};

const Kind kKinds[] = {
    {"b420_2mp", 1728, 1152, JCS_RGB, JCS_YCbCr, 2, 2, false},
    {"b420_20mp", 5472, 3648, JCS_RGB, JCS_YCbCr, 2, 2, false},
    {"b420_100mp", 12288, 8192, JCS_RGB, JCS_YCbCr, 2, 2, false},
    {"b422_20mp", 5472, 3648, JCS_RGB, JCS_YCbCr, 2, 1, false},
    {"b444_20mp", 5472, 3648, JCS_RGB, JCS_YCbCr, 1, 1, false},
    {"b411_20mp", 5472, 3648, JCS_RGB, JCS_YCbCr, 4, 1, false},
    {"p420_20mp", 5472, 3648, JCS_RGB, JCS_YCbCr, 2, 2, true},
    {"grey_4mp", 2448, 1632, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false},
    {"grey_20mp", 5472, 3648, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false},
    {"cmyk_20mp", 5472, 3648, JCS_CMYK, JCS_CMYK, 1, 1, false},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_files DIR\n";
    return 2;
  }
  const fs::path dir = argv[1];
  const fs::path source =
      fs::path(KELVARO_CORPUS_DIR) / "photos" / "forensics_IMG_20200124_231153.jpg";
  if (!fs::exists(source)) {
    std::cerr << "bench_files: no corpus photo " << source << "\n";
    return 1;
  }
  fs::create_directories(dir);
  {
    std::ofstream sizes(dir / "sizes.tsv");
    for (const Kind& k : kKinds) sizes << k.name << ".jpg\t" << k.width << "\t" << k.height << "\n";
  }
  Raster photo;
  for (const Kind& k : kKinds) {
    const fs::path out = dir / (std::string(k.name) + ".jpg");
    if (fs::exists(out)) continue;
    if (photo.empty()) photo = testing::ReferenceDecode(testing::ReadFile(source.string()));
    testing::FixtureParams params;
    params.width = k.width;
    params.height = k.height;
    params.input = k.input;
    params.stored = k.stored;
    params.lumaH = k.lumaH;
    params.lumaV = k.lumaV;
    params.progressive = k.progressive;
    params.quality = 92;
    params.pixel = [&photo, &k](int x, int y, std::uint8_t* s) {
      // Tiles mirrored at every other repeat, so no seam adds edges.
      const int W = photo.width(), H = photo.height();
      int tx = x % (2 * W), ty = y % (2 * H);
      if (tx >= W) tx = 2 * W - 1 - tx;
      if (ty >= H) ty = 2 * H - 1 - ty;
      const std::uint8_t* p = photo.row(ty) + 3 * tx;
      const int r = p[2], g = p[1], b = p[0];
      if (k.input == JCS_GRAYSCALE) {
        s[0] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
      } else if (k.input == JCS_CMYK) {
        // Adobe-style inverted CMYK, as the library writes it.
        const int black = std::min({255 - r, 255 - g, 255 - b});
        s[0] = static_cast<std::uint8_t>(r + black);
        s[1] = static_cast<std::uint8_t>(g + black);
        s[2] = static_cast<std::uint8_t>(b + black);
        s[3] = static_cast<std::uint8_t>(255 - black);
      } else {
        s[0] = static_cast<std::uint8_t>(r);
        s[1] = static_cast<std::uint8_t>(g);
        s[2] = static_cast<std::uint8_t>(b);
      }
    };
    testing::WriteFile(out.string(), testing::MakeJpeg(params));
    std::cout << "made " << out.string() << "\n";
  }
  return 0;
}
