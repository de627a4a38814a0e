#include "StreamingDraw.h"

#include <algorithm>
#include <cstring>
#include <optional>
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
  for (int ty = 0; ty < h; ty = NextSampleChange(ty, h, H)) {
    const int sy = SampleIndex(ty, h, H);
    readTo(sy);
    std::uint8_t* row = slot();
    decoder.readRows(&row, 1);
    handed(sy);
  }
  readTo(H);
  decoder.finish();
}

// Where the target rows go on the decoding thread when the sink is fed on
// another: into the ring, a repeated row as a mark.
class HandOverSink : public RowSink {
 public:
  HandOverSink(RowRing& ring, bool rgb) : ring_(ring), rgb_(rgb) {}
  bool rgb() const override { return rgb_; }
  std::uint8_t* nextRow() override { return ring_.slot(); }
  void rowDone() override { ring_.handed({HandedRow::Kind::Target}); }
  void repeatRow() override {
    ring_.slot();
    ring_.handed({HandedRow::Kind::Repeat});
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

// Where a draw's second thread takes over, chosen once a draw: nowhere (the
// draw runs alone); at the source rows, which grey hands over whole to be
// dithered there, the dither costing about what the decoding does; or at the
// target rows, which colour samples where it is decoded, so that only they
// go over, to be encoded there.
enum class Split { None, SourceRows, TargetRows };

// What takes the source rows: the point sampler or a filter's resampler.
class SourceStage {
 public:
  SourceStage(const DrawChoice& choice, const RowFormat& format, int W, int H, int w, int h,
              RowSink& sink) {
    if (choice.filter == Filter::Sample)
      sampler_.emplace(format, W, H, w, h, sink);
    else
      resampler_.emplace(choice.filter, format.components, W, H, w, h, sink);
  }
  // A filter takes every row, the sampler those it samples or, grey, all.
  bool everyRow() const { return resampler_ || sampler_->everyRow(); }
  void take(int sy, std::uint8_t* row) {
    if (sampler_)
      sampler_->take(sy, row);
    else
      resampler_->take(sy, row);
  }

 private:
  std::optional<RowSampler> sampler_;
  std::optional<RowResampler> resampler_;
};

// The stages of one draw: the walk through the decoder's rows, the source
// stage and the sink, with a ring between two of them where it splits.
class Pipeline {
 public:
  Pipeline(Decoder& decoder, const RowFormat& format, int w, int h, RowSink& sink,
           const DrawChoice& choice)
      : decoder_(decoder), format_(format), w_(w), h_(h), sink_(sink), choice_(choice),
        W_(static_cast<int>(decoder.info().output_width)),
        H_(static_cast<int>(decoder.info().output_height)),
        row_(static_cast<std::size_t>(W_) * static_cast<std::size_t>(format.components)) {}

  // Runs the draw split there; false, with nothing run, when it splits and
  // no thread is to be had.
  bool run(Split split) {
    if (split == Split::None) {
      SourceStage stage(choice_, format_, W_, H_, w_, h_, sink_);
      walk(stage.everyRow(), [&] { return row_.data(); }, [&](int sy) { stage.take(sy, row_.data()); });
      return true;
    }
    const std::size_t stride = 3 * static_cast<std::size_t>(std::max(w_, 0));
    RowRing ring(split == Split::SourceRows ? row_.size() : stride);
    HandOverSink handOver(ring, sink_.rgb());
    SourceStage stage(choice_, format_, W_, H_, w_, h_, split == Split::TargetRows ? handOver : sink_);
    const auto produce = [&] {
      if (split == Split::SourceRows)
        walk(true, [&] { return ring.slot(); }, [&](int sy) { ring.handed({HandedRow::Kind::Source, sy}); });
      else
        walk(stage.everyRow(), [&] { return row_.data(); }, [&](int sy) { stage.take(sy, row_.data()); });
    };
    return RunSplit(ring, produce, [&](HandedRow what, std::uint8_t* row) {
      switch (what.kind) {
        case HandedRow::Kind::Source:
          stage.take(what.row, row);
          break;
        case HandedRow::Kind::Target:
          std::memcpy(sink_.nextRow(), row, stride);
          sink_.rowDone();
          break;
        case HandedRow::Kind::Repeat:
          sink_.repeatRow();
          break;
      }
    });
  }

 private:
  template <typename Slot, typename Handed>
  void walk(bool everyRow, Slot&& slot, Handed&& handed) {
    // Skipping never reaches the last two iMCU rows: skipping to the bottom
    // would mark the input finished, and what follows the scan (a further
    // scan, a stray frame) must still be read by jpeg_finish_decompress.
    const jpeg_decompress_struct& cinfo = decoder_.info();
    const int rowsPerIMCU = cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size;
    const bool skips = choice_.filter == Filter::Sample && choice_.allowSkip;
    const int skipLimit = skips ? H_ - 2 * rowsPerIMCU : 0;
    WalkRows(decoder_, h_, everyRow, skipLimit, row_.data(), slot, handed);
  }

  Decoder& decoder_;
  const RowFormat format_;
  const int w_, h_;
  RowSink& sink_;
  const DrawChoice choice_;
  const int W_, H_;
  std::vector<std::uint8_t> row_;  // a decoded row, or one read past
};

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

void Draw(Decoder& decoder, int w, int h, RowSink& sink, const DrawChoice& choice) {
  const jpeg_decompress_struct& cinfo = decoder.info();
  const RowFormat format{cinfo.output_components};
  if (format.components != 1 && format.components != 3 && format.components != 4)
    throw JpegError(JERR_CONVERSION_NOTIMPL);
  Pipeline pipeline(decoder, format, w, h, sink, choice);
  const bool sampled = choice.filter == Filter::Sample;
  const Split split = !sampled || !choice.secondThread ? Split::None
                      : format.components == 1         ? Split::SourceRows
                                                       : Split::TargetRows;
  if (!pipeline.run(split)) pipeline.run(Split::None);
}

void Draw(Decoder& decoder, Raster& target, const DrawChoice& choice) {
  RasterSink sink(target);
  Draw(decoder, target.width(), target.height(), sink, choice);
}

}  // namespace kelvaro::jpeg
