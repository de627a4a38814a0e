/*
 * Builds small JPEG files in memory with libjpeg and reads them back in ways tests can compare
 * against. A FixtureParams goes into MakeJpeg, where the colour-picture helpers also end, and the
 * resulting bytes can then be damaged, have their header read or be decoded whole. Library calls
 * that can fail on bad input run inside jpeg::RunGuarded, with the library state held by an object
 * outside the lambda, and a nonzero code becomes a JpegError or an empty result. Decoded rasters
 * are BGR, while pixel functions for colour input give red first.
 */
#include "JpegFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/Sampling.h"
#include "platform/imaging/JpegBoundary.h"
#include "platform/imaging/JpegError.h"

namespace kelvaro::testing {

// JCS_UNKNOWN would fall into the default of 3, so MakeJpeg takes params.components for that space
// instead of asking here.
int InputComponents(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE: return 1;
    case JCS_CMYK: return 4;
    default: return 3;
  }
}

namespace {

// Holds what must be released or must outlive the guarded lambda, so the destructor frees it
// whether MakeJpeg returns or throws.
struct Compressor {
  jpeg::ErrorManager err{};
  jpeg_compress_struct cinfo{};
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  std::vector<std::uint8_t> row;
  Compressor() {
    jpeg::InitErrorManager(err);
    // The error manager has to be attached before the create call, which already reports errors
    // through it.
    cinfo.err = &err;
    jpeg_create_compress(&cinfo);
  }
  ~Compressor() {
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocates this buffer with malloc and leaves it to the caller; freeing null is
    // harmless when nothing was allocated.
    free(out);
  }
};

}  // namespace

// The caller still has to set pixel: calling an empty std::function throws. Quality, markers and
// restart rows keep their defaults.
FixtureParams LayoutParams(const FixtureLayout& layout, int width, int height) {
  FixtureParams params;
  params.width = width;
  params.height = height;
  params.input = layout.input;
  params.stored = layout.stored;
  params.lumaH = layout.lumaH;
  params.lumaV = layout.lumaV;
  params.progressive = layout.progressive;
  params.factors = layout.factors;
  return params;
}

std::vector<std::uint8_t> MakeJpeg(const FixtureParams& params) {
  Compressor c;
  const int comps = params.input == JCS_UNKNOWN ? params.components : InputComponents(params.input);
  c.row.resize(static_cast<std::size_t>(params.width) * static_cast<std::size_t>(comps));
  std::vector<std::pair<int, int>> factors;
  // "2x2,1x2,1x2" gives (2,2), (1,2), (1,2). sscanf does not count %n in its result, so 2 means
  // both numbers were read, and used says how far to advance. A null or empty string leaves the
  // list empty, and lumaH and lumaV then apply.
  for (const char* f = params.factors; f && *f;) {
    int h = 0, v = 0, used = 0;
    if (std::sscanf(f, "%dx%d%n", &h, &v, &used) != 2)
      throw std::invalid_argument(std::string("sampling factors: ") + params.factors);
    factors.emplace_back(h, v);
    f += used;
    if (*f == ',') ++f;
  }
  const int code = jpeg::RunGuarded(c.err, [&c, &params, &factors, comps] {
    jpeg_compress_struct& ci = c.cinfo;
    jpeg_mem_dest(&ci, &c.out, &c.outSize);
    ci.image_width = static_cast<JDIMENSION>(params.width);
    ci.image_height = static_cast<JDIMENSION>(params.height);
    ci.input_components = comps;
    ci.in_color_space = params.input;
    // The defaults depend on in_color_space, so the input description comes first.
    jpeg_set_defaults(&ci);
    // This call resets sampling factors, component ids and the marker flags, so every override of
    // those has to follow it.
    jpeg_set_colorspace(&ci, params.stored);
    jpeg_set_quality(&ci, params.quality, TRUE);
    if (!factors.empty()) {
      // Components not named are 1x1, as with cjpeg.
      for (int i = 0; i < ci.num_components; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        ci.comp_info[i].h_samp_factor = at < factors.size() ? factors[at].first : 1;
        ci.comp_info[i].v_samp_factor = at < factors.size() ? factors[at].second : 1;
      }
    } else if (params.stored == JCS_YCbCr) {
      // Chroma stays at 1x1, so luma 2x2 means 4:2:0 and luma 1x1 means 4:4:4.
      ci.comp_info[0].h_samp_factor = params.lumaH;
      ci.comp_info[0].v_samp_factor = params.lumaV;
    }
    ci.restart_in_rows = params.restartRows;
    // The flags are only ever cleared; setting one would force a marker the library does not
    // choose for this colour space.
    if (!params.adobeMarker) ci.write_Adobe_marker = FALSE;
    if (!params.jfifMarker) ci.write_JFIF_header = FALSE;
    if (params.componentIdBase >= 0)
      for (int i = 0; i < ci.num_components; ++i) ci.comp_info[i].component_id = params.componentIdBase + i;
    // The scan script is built from the component count and stored colour space, so both must be
    // final here.
    if (params.progressive) jpeg_simple_progression(&ci);
    if (params.arithmetic) ci.arith_code = TRUE;
    jpeg_start_compress(&ci, TRUE);
    // One row buffer serves the whole picture, because the library has consumed the samples when
    // jpeg_write_scanlines returns.
    JSAMPROW rows[1] = {c.row.data()};
    for (int y = 0; y < params.height; ++y) {
      for (int x = 0; x < params.width; ++x) params.pixel(x, y, c.row.data() + x * comps);
      jpeg_write_scanlines(&ci, rows, 1);
    }
    jpeg_finish_compress(&ci);
  });
  if (code != 0) throw JpegError(code);
  // The bytes are copied before c goes out of scope and frees the buffer.
  return std::vector<std::uint8_t>(c.out, c.out + c.outSize);
}

std::vector<std::uint8_t> SolidJpeg(int width, int height, Rgb colour, int quality) {
  FixtureParams params;
  params.width = width;
  params.height = height;
  params.quality = quality;
  params.pixel = [colour](int, int, std::uint8_t* s) {
    s[0] = colour.r;
    s[1] = colour.g;
    s[2] = colour.b;
  };
  return MakeJpeg(params);
}

// Pixel (8, 0) lies in cell (1, 0) and gets (97, 61, 43). For non-negative coordinates each
// channel stays within 30 to 229, clear of both ends of the range.
Rgb CellColour(int x, int y) {
  const int cx = x / 8, cy = y / 8;
  return {static_cast<std::uint8_t>((cx * 67 + cy * 23) % 200 + 30),
          static_cast<std::uint8_t>((cx * 31 + cy * 97) % 200 + 30),
          static_cast<std::uint8_t>((cx * 13 + cy * 41) % 200 + 30)};
}

std::vector<std::uint8_t> CellsJpeg(int width, int height) {
  FixtureParams params;
  params.width = width;
  params.height = height;
  // Without chroma subsampling each 8x8 block covers exactly one cell; at 2x2 a chroma block would
  // mix four.
  params.lumaH = 1;
  params.lumaV = 1;
  params.quality = 100;
  params.pixel = [](int x, int y, std::uint8_t* s) {
    const Rgb c = CellColour(x, y);
    s[0] = c.r;
    s[1] = c.g;
    s[2] = c.b;
  };
  return MakeJpeg(params);
}

namespace {

struct Decompressor {
  jpeg::ErrorManager err{};
  jpeg_decompress_struct cinfo{};
  Decompressor() {
    jpeg::InitErrorManager(err);
    cinfo.err = &err;
    // JPEGMEM is read here, so a LibraryMemoryLimit must exist before the Decompressor does.
    jpeg_create_decompress(&cinfo);
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

}  // namespace

HeaderFacts ReadHeaderFacts(const std::vector<std::uint8_t>& bytes) {
  Decompressor d;
  HeaderFacts facts;
  const int code = jpeg::RunGuarded(d.err, [&d, &bytes] {
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.cinfo, TRUE);
  });
  // Failure is reported by the default facts, with ok false, and not by an exception.
  if (code != 0) return facts;
  facts.ok = true;
  facts.width = static_cast<int>(d.cinfo.image_width);
  facts.height = static_cast<int>(d.cinfo.image_height);
  facts.components = d.cinfo.num_components;
  facts.arithmetic = d.cinfo.arith_code;
  return facts;
}

Raster ReferenceDecode(const std::vector<std::uint8_t>& bytes) {
  Decompressor d;
  jpeg_decompress_struct& ci = d.cinfo;
  int code = jpeg::RunGuarded(d.err, [&ci, &bytes] {
    jpeg_mem_src(&ci, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&ci, TRUE);
    // jpeg_read_header fills in default decoding parameters, so the settings go after it and
    // before jpeg_start_decompress, which acts on them.
    ci.scale_num = 1;
    ci.scale_denom = 1;
    ci.dct_method = JDCT_FLOAT;
    ci.do_fancy_upsampling = TRUE;
    ci.do_block_smoothing = TRUE;
    // Grey is reduced to at most 236 dithered levels, so its output samples are indices into the
    // colour map, not brightness.
    if (ci.num_components == 1) {
      ci.quantize_colors = TRUE;
      ci.desired_number_of_colors = 236;
      ci.dither_mode = JDITHER_FS;
      ci.two_pass_quantize = FALSE;
    } else if (ci.num_components == 4) {
      ci.out_color_space = JCS_CMYK;
    }
    jpeg_start_decompress(&ci);
  });
  if (code != 0) throw JpegError(code);
  const int comps = ci.output_components;
  if (comps != 1 && comps != 3 && comps != 4) throw JpegError(JERR_CONVERSION_NOTIMPL);
  // Arithmetic coding is refused even where the linked library can decode it.
  if (ci.arith_code) throw JpegError(JERR_ARITH_NOTIMPL);
  const int W = static_cast<int>(ci.output_width), H = static_cast<int>(ci.output_height);
  std::vector<std::uint8_t> all(static_cast<std::size_t>(W) * H * comps);
  // The colour map lives in the library's image pool, freed by the finish.
  std::vector<std::uint8_t> levels;
  if (comps == 1) levels.assign(ci.colormap[0], ci.colormap[0] + ci.actual_number_of_colors);
  code = jpeg::RunGuarded(d.err, [&ci, &all, W, comps] {
    while (ci.output_scanline < ci.output_height) {
      JSAMPROW row = all.data() + static_cast<std::size_t>(ci.output_scanline) * W * comps;
      jpeg_read_scanlines(&ci, &row, 1);
    }
    jpeg_finish_decompress(&ci);
  });
  if (code != 0) throw JpegError(code);
  Raster out(W, H);
  for (int y = 0; y < H; ++y) {
    const std::uint8_t* s = all.data() + static_cast<std::size_t>(y) * W * comps;
    std::uint8_t* o = out.row(y);
    for (int x = 0; x < W; ++x, s += comps, o += 3) {
      if (comps == 1) {
        o[0] = o[1] = o[2] = levels[s[0]];
      } else if (comps == 3) {
        o[0] = s[2];
        o[1] = s[1];
        o[2] = s[0];
      } else {
        // Inverted CMYK (255 = no ink), with an Adobe segment or without.
        const int cc = s[0], m = s[1], yy = s[2], k = s[3];
        // Ink and black are both inverted, so their product over 255 is the light left; adding 127
        // rounds to nearest. With yy 200 and k 128 blue is 100, and with k 255 it is yy itself.
        o[0] = static_cast<std::uint8_t>((yy * k + 127) / 255);
        o[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        o[2] = static_cast<std::uint8_t>((cc * k + 127) / 255);
      }
    }
  }
  return out;
}

// Rows and columns are both chosen by SampleIndex, given target index, target size and source
// size; no pixels are blended.
Raster SampleRaster(const Raster& source, int w, int h) {
  Raster out(w, h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = source.row(SampleIndex(y, h, source.height()));
    std::uint8_t* o = out.row(y);
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = s + 3 * SampleIndex(x, w, source.width());
      o[3 * x] = p[0];
      o[3 * x + 1] = p[1];
      o[3 * x + 2] = p[2];
    }
  }
  return out;
}

// Needs a well-formed file that contains an SOS segment and ends exactly with EOI. The last two
// bytes are dropped and everything from the first SOS on is appended, which brings EOI back. In a
// progressive file that repeats all the scans.
std::vector<std::uint8_t> WithExtraScan(const std::vector<std::uint8_t>& f) {
  // Starts after SOI. A segment length counts its own two bytes but not the marker, so a length of
  // 16 moves on by 18.
  std::size_t sos = 2;
  while (!(f[sos] == 0xFF && f[sos + 1] == 0xDA)) sos += 2 + ((f[sos + 2] << 8) | f[sos + 3]);
  std::vector<std::uint8_t> out(f.begin(), f.end() - 2);
  out.insert(out.end(), f.begin() + static_cast<long>(sos), f.end());
  return out;
}

// The fraction should lie between 0 and 1: 0 keeps everything through the SOS header, 1 the whole
// file. With 1000 bytes and scan data from 600, 0.5 keeps 800.
std::vector<std::uint8_t> CutInScan(const std::vector<std::uint8_t>& f, double fraction) {
  std::size_t p = 2;
  while (p + 4 <= f.size() && !(f[p] == 0xFF && f[p + 1] == 0xDA))
    p += 2 + ((std::size_t{f[p + 2]} << 8) | f[p + 3]);
  if (p + 4 > f.size()) throw std::runtime_error("no scan");
  const std::size_t scan = p + 2 + ((std::size_t{f[p + 2]} << 8) | f[p + 3]);
  const auto keep = scan + static_cast<std::size_t>(static_cast<double>(f.size() - scan) * fraction);
  return std::vector<std::uint8_t>(f.begin(), f.begin() + static_cast<long>(keep));
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators skip no whitespace, so binary data arrives unchanged; an empty file
  // gives an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

LibraryMemoryLimit::LibraryMemoryLimit(const std::string& thousands) {
  // The old value is copied because setenv may invalidate the pointer from getenv. An empty
  // optional means the variable was unset, which differs from set but empty.
  if (const char* old = std::getenv("JPEGMEM")) old_ = old;
  setenv("JPEGMEM", thousands.c_str(), 1);
}

// The environment belongs to the whole process, so nested limits must end in reverse order to
// restore the right value.
LibraryMemoryLimit::~LibraryMemoryLimit() {
  if (old_) {
    setenv("JPEGMEM", old_->c_str(), 1);
  } else {
    unsetenv("JPEGMEM");
  }
}

}  // namespace kelvaro::testing
