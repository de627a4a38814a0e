#pragma once

// Test-only helpers: JPEG files made with libjpeg, and a reference decoder
// that decodes a whole picture first and point-samples it afterwards.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "engine/Raster.h"

namespace kelvaro::testing {

struct Rgb {
  std::uint8_t r, g, b;
};

// What a fixture file is made of. The pixel function gives the input sample
// values (1, 3 or 4 of them) at (x, y).
struct FixtureParams {
  int width = 16;
  int height = 16;
  J_COLOR_SPACE input = JCS_RGB;      // JCS_RGB, JCS_GRAYSCALE, JCS_CMYK or JCS_UNKNOWN
  int components = 0;                 // for JCS_UNKNOWN input
  J_COLOR_SPACE stored = JCS_YCbCr;   // colour space written to the file
  int lumaH = 2, lumaV = 2;           // sampling factors of component 0 (YCbCr)
  const char* factors = nullptr;      // else every component's, as cjpeg -sample takes them: "2x2,1x2,1x2"
  int restartRows = 0;                // > 0: a restart marker every that many MCU rows
  bool progressive = false;
  bool arithmetic = false;
  bool adobeMarker = true;            // only where the library writes one (RGB, CMYK, YCCK)
  bool jfifMarker = true;             // only where the library writes one (YCbCr, grey)
  int componentIdBase = -1;           // >= 0: component ids base, base+1, ...
  int quality = 95;
  std::function<void(int x, int y, std::uint8_t* sample)> pixel;
};

std::vector<std::uint8_t> MakeJpeg(const FixtureParams& params);

// A colour layout of a fixture, as the layout tables name them.
struct FixtureLayout {
  const char* name;
  J_COLOR_SPACE input, stored;
  int lumaH, lumaV;
  bool progressive;
  const char* factors = nullptr;  // as FixtureParams::factors
};

// Test parameters are named by the layout's name.
inline void PrintTo(const FixtureLayout& layout, std::ostream* os) { *os << layout.name; }

// The parameters of a width x height fixture in that layout (no pixels yet),
// and how many samples its pixel function gives.
FixtureParams LayoutParams(const FixtureLayout& layout, int width, int height);
int InputComponents(J_COLOR_SPACE input);

// Colour picture of one colour.
std::vector<std::uint8_t> SolidJpeg(int width, int height, Rgb colour, int quality = 95);

// Colour picture of 8x8 cells in colours that differ cell by cell.
Rgb CellColour(int x, int y);
std::vector<std::uint8_t> CellsJpeg(int width, int height);

// Header facts as jpeg_read_header gives them, or ok == false.
struct HeaderFacts {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  bool arithmetic = false;
};
HeaderFacts ReadHeaderFacts(const std::vector<std::uint8_t>& bytes);

// The whole picture decoded with the program's settings into a 24-bit BGR
// raster, without streaming or skipping. Throws JpegError.
Raster ReferenceDecode(const std::vector<std::uint8_t>& bytes);

// Point-samples a whole raster into a w x h one.
Raster SampleRaster(const Raster& source, int w, int h);

// The file cut short inside its first scan, keeping that fraction of the
// bytes after the first SOS segment.
std::vector<std::uint8_t> CutInScan(const std::vector<std::uint8_t>& file, double fraction);

// The file with a second copy of its scan before EOI: in a sequential file
// the library finds that only after the last row.
std::vector<std::uint8_t> WithExtraScan(const std::vector<std::uint8_t>& file);

// Sets the library's memory limit (the JPEGMEM variable, in thousands of
// bytes, read when a decompressor is created) for one scope.
class LibraryMemoryLimit {
 public:
  explicit LibraryMemoryLimit(const std::string& thousands);
  ~LibraryMemoryLimit();
  LibraryMemoryLimit(const LibraryMemoryLimit&) = delete;
  LibraryMemoryLimit& operator=(const LibraryMemoryLimit&) = delete;

 private:
  std::optional<std::string> old_;
};

std::vector<std::uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kelvaro::testing
