#include "StreamingDraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "JpegError.h"
#include "RowRing.h"
#include "RowResampler.h"
#include "RowSampler.h"
#include "engine/Sampling.h"

namespace kelvaro::jpeg {

namespace {

// Takes the decoder through every row of the picture for a sampling h rows
// high, handing over each row the draw needs: the sampled ones, or every row
// when everyRow. Rows before skipLimit that nobody needs are skipped, other
// unneeded ones are read into scratch. slot() gives the place for the next
// handed-over row; handed(sy) tells that it now holds row sy. Finishes the
// decompression, so that errors found after the last row are raised too.
template <typename Slot, typename Handed>
void WalkRows(Decoder& decoder, int h, bool everyRow, int skipLimit, std::uint8_t* scratch,
              Slot&& slot, Handed&& handed) {
  const jpeg_decompress_struct& cinfo = decoder.info();
  const int H = static_cast<int>(cinfo.output_height);
  auto readTo = [&](int wanted) {
    int current = static_cast<int>(cinfo.output_scanline);
    const int skipEnd = std::min(wanted, skipLimit);
    if (skipEnd > current) {
      decoder.skipRows(skipEnd - current);
      current = static_cast<int>(cinfo.output_scanline);
    }
    for (; current < wanted; ++current) {
      if (everyRow) {
        std::uint8_t* row = slot();
        decoder.readRows(&row, 1);
        handed(current);
      } else {
        decoder.readRows(&scratch, 1, true);
      }
    }
  };
  for (int ty = 0; ty < h;) {
    const int sy = SampleIndex(ty, h, H);
    readTo(sy);
    std::uint8_t* row = slot();
    decoder.readRows(&row, 1);
    handed(sy);
    // Enlarging samples a source row more than once.
    for (++ty; ty < h && SampleIndex(ty, h, H) == sy; ++ty) {
    }
  }
  readTo(H);
  decoder.finish();
}

// Where the sampled rows go on the decoding thread when the sink is fed on
// another: into the ring, a repeated row as a mark.
class HandOverSink : public RowSink {
 public:
  static constexpr int kRow = 0, kRepeat = 1;
  HandOverSink(RowRing& ring, bool rgb) : ring_(ring), rgb_(rgb) {}
  bool rgb() const override { return rgb_; }
  std::uint8_t* nextRow() override { return ring_.slot(); }
  void rowDone() override { ring_.handed(kRow); }
  void repeatRow() override {
    ring_.slot();
    ring_.handed(kRepeat);
  }

 private:
  RowRing& ring_;
  const bool rgb_;
};

bool UpsamplerUsesContextRows(const jpeg_decompress_struct& cinfo) {
  // The library's choice of upsampler (jinit_upsampler in libjpeg-turbo
  // 2.1): the fancy triangle filters, which read the row groups above and
  // below, are taken for a component with twice the vertical resolution and
  // the same or twice the horizontal one, the latter only when the component
  // is more than two samples wide. Everything else is upsampled plainly.
  const bool fancy = cinfo.do_fancy_upsampling && cinfo.min_DCT_scaled_size > 1;
  if (!fancy) return false;
  for (int ci = 0; ci < cinfo.num_components; ++ci) {
    const jpeg_component_info& c = cinfo.comp_info[ci];
    if (!c.component_needed) continue;
    const int hIn = c.h_samp_factor * c.DCT_scaled_size / cinfo.min_DCT_scaled_size;
    const int vIn = c.v_samp_factor * c.DCT_scaled_size / cinfo.min_DCT_scaled_size;
    const int hOut = cinfo.max_h_samp_factor, vOut = cinfo.max_v_samp_factor;
    if (vIn * 2 != vOut) continue;
    if (hIn == hOut) return true;
    if (hIn * 2 == hOut && c.downsampled_width > 2) return true;
  }
  return false;
}

}  // namespace

bool CanSkipRows(const jpeg_decompress_struct& cinfo) {
  // jpeg_skip_scanlines keeps the pixels of a full decode in two cases only:
  // a vertical factor of 1, where every row group is one row, and a vertical
  // factor of 2 with an upsampler that uses context rows, where the library
  // reads within the row group and restarts the upsampler at the next iMCU
  // row. An upsampler without context rows that makes several rows at a time
  // (4:2:0 only a few pixels wide, vertical factors of 3 and 4 in general)
  // keeps its waiting row over a skip from inside a row group, and the next
  // row read is that stale one. Context rows with a vertical factor of 4
  // give wrong rows too, and with several scans the library then waits for
  // input that never comes. Greyscale is dithered, and the dither must see
  // every row.
  const int v = cinfo.max_v_samp_factor;
  return !cinfo.quantize_colors &&
         (cinfo.output_components == 3 || cinfo.output_components == 4) &&
         (v == 1 || (v == 2 && UpsamplerUsesContextRows(cinfo)));
}

bool SecondThreadPays(int sourceWidth, int sourceHeight, int w, int h, bool grey, bool encoded) {
  const auto pixels = [](int a, int b) { return static_cast<std::int64_t>(a) * b; };
  if (pixels(sourceWidth, sourceHeight) < std::int64_t{1} << 20) return false;
  return grey || (encoded && pixels(w, h) >= std::int64_t{1} << 18);
}

std::uint64_t SecondThreadBytes(int sourceWidth, int targetWidth, bool grey) {
  // The ring holds source rows of grey, to be dithered on the second thread,
  // and sampled rows of colour.
  const std::size_t rowBytes =
      grey ? static_cast<std::size_t>(std::max(sourceWidth, 0)) : 3 * static_cast<std::size_t>(std::max(targetWidth, 0));
  return static_cast<std::uint64_t>(RowRing::kBlocks) *
         static_cast<std::uint64_t>(RowRing::BlockRows(rowBytes)) * rowBytes;
}

void DrawStreaming(Decoder& decoder, int w, int h, RowSink& sink, bool allowSkip,
                   bool secondThread) {
  const jpeg_decompress_struct& cinfo = decoder.info();
  const int W = static_cast<int>(cinfo.output_width);
  const int H = static_cast<int>(cinfo.output_height);
  const RowFormat format{cinfo.output_components};
  if (format.components != 1 && format.components != 3 && format.components != 4)
    throw JpegError(JERR_CONVERSION_NOTIMPL);
  const bool grey = format.components == 1;
  const std::size_t rowBytes = static_cast<std::size_t>(W) * static_cast<std::size_t>(format.components);

  // Skipping never reaches the last two iMCU rows: skipping to the bottom
  // would mark the input finished, and what follows the scan (a further scan,
  // a stray frame) must still be read by jpeg_finish_decompress.
  const int rowsPerIMCU = cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size;
  const int skipLimit = allowSkip ? H - 2 * rowsPerIMCU : 0;

  std::vector<std::uint8_t> row(rowBytes);
  std::uint8_t* rowPtr = row.data();
  // With a second thread this one decodes, the longer part, and the sink is
  // fed on the other.
  if (secondThread && grey) {
    // Grey rows go over whole, and the second thread dithers them: the
    // dither costs about as much as the decoding.
    RowSampler sampler(format, W, H, w, h, sink);
    RowRing ring(rowBytes);
    if (RunSplit(
            ring,
            [&] {
              WalkRows(decoder, h, true, skipLimit, nullptr, [&] { return ring.slot(); },
                       [&](int sy) { ring.handed(sy); });
            },
            [&](int sy, std::uint8_t* source) { sampler.take(sy, source); }))
      return;
  } else if (secondThread) {
    // Colour is sampled where it is decoded, and only the sampled rows go
    // over, to be encoded there.
    const std::size_t stride = 3 * static_cast<std::size_t>(std::max(w, 0));
    RowRing ring(stride);
    HandOverSink handOver(ring, sink.rgb());
    RowSampler sampler(format, W, H, w, h, handOver);
    if (RunSplit(
            ring,
            [&] {
              WalkRows(decoder, h, false, skipLimit, rowPtr, [&] { return rowPtr; },
                       [&](int sy) { sampler.take(sy, rowPtr); });
            },
            [&](int tag, std::uint8_t* sampled) {
              if (tag == HandOverSink::kRepeat) {
                sink.repeatRow();
              } else {
                std::memcpy(sink.nextRow(), sampled, stride);
                sink.rowDone();
              }
            }))
      return;
  }

  RowSampler sampler(format, W, H, w, h, sink);
  WalkRows(decoder, h, sampler.everyRow(), skipLimit, rowPtr, [&] { return rowPtr; },
           [&](int sy) { sampler.take(sy, rowPtr); });
}

int DctEighths(int W, int H, int w, int h, int margin) {
  // The library's scaled size: the side times eighths / 8, rounded up.
  const auto scaled = [](int side, int eighths) {
    return (static_cast<std::int64_t>(side) * eighths + 7) / 8;
  };
  for (int eighths = 1; eighths < 8; ++eighths)
    if (scaled(W, eighths) >= static_cast<std::int64_t>(margin) * w &&
        scaled(H, eighths) >= static_cast<std::int64_t>(margin) * h)
      return eighths;
  return 8;
}

void DrawResampled(Decoder& decoder, Filter filter, int w, int h, RowSink& sink) {
  const jpeg_decompress_struct& cinfo = decoder.info();
  const int W = static_cast<int>(cinfo.output_width);
  const int H = static_cast<int>(cinfo.output_height);
  RowResampler resampler(filter, cinfo.output_components, W, H, w, h, sink);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(W) * static_cast<std::size_t>(cinfo.output_components));
  std::uint8_t* rowPtr = row.data();
  for (int sy = 0; sy < H; ++sy) {
    decoder.readRows(&rowPtr, 1);
    resampler.take(sy, rowPtr);
  }
  decoder.finish();
}

void DrawResampled(Decoder& decoder, Filter filter, Raster& target) {
  RasterSink sink(target);
  DrawResampled(decoder, filter, target.width(), target.height(), sink);
}

void DrawStreaming(Decoder& decoder, Raster& target, bool allowSkip, bool secondThread) {
  RasterSink sink(target);
  DrawStreaming(decoder, target.width(), target.height(), sink, allowSkip, secondThread);
}

}  // namespace kelvaro::jpeg
