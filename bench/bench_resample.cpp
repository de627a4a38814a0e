// The filtered draw's resampler against libswscale's, on one photo: each
// decodes at the same DCT scale, row by row, and resamples to w x h; the
// result is written as a PPM for bench/run_resample.sh to compare with the
// references, the time of the whole draw to standard error.
//
//   bench_resample own|swscale box|lanczos3 MARGIN SRC W H OUT.ppm
//
// MARGIN is the DCT scale's: the smallest that leaves MARGIN times the
// target (8: the full decode). libswscale is fed the decoded rows as slices
// (sws_scale with srcSliceY), planar RGB in and out, so that it converts no
// colours; its Lanczos is of 3 taps, widened by the reduction, as ours.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/files/Files.h"
#include "platform/imaging/JpegDecoder.h"
#include "platform/imaging/RowResampler.h"
#include "platform/imaging/StreamingDraw.h"

namespace {

using namespace kelvaro;

struct RgbSink : jpeg::RowSink {
  explicit RgbSink(int w, int h) : w(w), pixels(3 * static_cast<std::size_t>(w) * h) {}
  bool rgb() const override { return true; }
  std::uint8_t* nextRow() override { return pixels.data() + 3 * static_cast<std::size_t>(w) * y; }
  void rowDone() override { ++y; }
  void repeatRow() override {
    std::memcpy(nextRow(), nextRow() - 3 * static_cast<std::size_t>(w), 3 * static_cast<std::size_t>(w));
    ++y;
  }
  int w, y = 0;
  std::vector<std::uint8_t> pixels;
};

void Swscale(jpeg::Decoder& decoder, Filter filter, int w, int h, RgbSink& sink) {
  const jpeg_decompress_struct& cinfo = decoder.info();
  const int W = static_cast<int>(cinfo.output_width), H = static_cast<int>(cinfo.output_height);
  SwsContext* sws = sws_getContext(W, H, AV_PIX_FMT_GBRP, w, h, AV_PIX_FMT_GBRP,
                                   (filter == Filter::Box ? SWS_AREA : SWS_LANCZOS) | SWS_ACCURATE_RND,
                                   nullptr, nullptr, nullptr);
  constexpr int kSlice = 16;
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(W));
  std::vector<std::uint8_t> planes(3 * static_cast<std::size_t>(W) * kSlice);
  std::vector<std::uint8_t> out(3 * static_cast<std::size_t>(w) * h);
  std::uint8_t* dst[3] = {out.data(), out.data() + static_cast<std::size_t>(w) * h,
                          out.data() + 2 * static_cast<std::size_t>(w) * h};
  const int dstStride[3] = {w, w, w};
  const int srcStride[3] = {W, W, W};
  std::uint8_t* rowPtr = row.data();
  for (int y0 = 0; y0 < H; y0 += kSlice) {
    const int n = std::min(kSlice, H - y0);
    // G, B, R planes of the slice.
    std::uint8_t* g = planes.data();
    std::uint8_t* b = g + static_cast<std::size_t>(W) * kSlice;
    std::uint8_t* r = b + static_cast<std::size_t>(W) * kSlice;
    for (int i = 0; i < n; ++i) {
      decoder.readRows(&rowPtr, 1);
      for (int x = 0; x < W; ++x) {
        r[i * W + x] = row[3 * x];
        g[i * W + x] = row[3 * x + 1];
        b[i * W + x] = row[3 * x + 2];
      }
    }
    const std::uint8_t* src[3] = {g, b, r};
    sws_scale(sws, src, srcStride, y0, n, dst, dstStride);
  }
  decoder.finish();
  sws_freeContext(sws);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* o = sink.nextRow();
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      o[3 * x] = dst[2][i];
      o[3 * x + 1] = dst[0][i];
      o[3 * x + 2] = dst[1][i];
    }
    sink.rowDone();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::cerr << "usage: bench_resample own|swscale box|lanczos3 MARGIN SRC W H OUT.ppm\n";
    return 2;
  }
  const bool own = std::strcmp(argv[1], "own") == 0;
  const Filter filter = std::strcmp(argv[2], "box") == 0 ? Filter::Box : Filter::Lanczos3;
  const int margin = std::stoi(argv[3]);
  const int w = std::stoi(argv[5]), h = std::stoi(argv[6]);
  const auto start = std::chrono::steady_clock::now();
  FileDescriptor fd(OpenForReading(argv[4]));
  jpeg::Decoder decoder(fd.get(), argv[4]);
  decoder.readHeader();
  const jpeg_decompress_struct& cinfo = decoder.info();
  decoder.configure(margin >= 8 ? 8
                                : jpeg::DctEighths(static_cast<int>(cinfo.image_width),
                                                   static_cast<int>(cinfo.image_height), w, h, margin));
  decoder.start();
  RgbSink sink(w, h);
  if (own)
    jpeg::Draw(decoder, w, h, sink, {filter});
  else
    Swscale(decoder, filter, w, h, sink);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::ofstream out(argv[7], std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char*>(sink.pixels.data()), static_cast<std::streamsize>(sink.pixels.size()));
  std::fprintf(stderr, "%.1f\n", ms);
  return 0;
}
