#include "StreamingDraw.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "GreyDither.h"
#include "JpegError.h"
#include "engine/Sampling.h"

namespace kelvaro::jpeg {

namespace {

// (a * b) / 255 rounded, for a, b in 0..255.
inline std::uint8_t Scale255(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// What sampling a decoded row needs to know of the decompressor, taken once
// before the first row: a decoding thread may read further markers meanwhile.
struct RowFormat {
  int components;
  // Adobe files store CMYK inverted (255 = no ink), which the library passes
  // through as it is.
  bool invertedCmyk;
};

// Writes the sampled pixels of one decoded row, red first when Rgb, blue
// first otherwise.
template <bool Rgb>
void SampleRow(const RowFormat& format, const std::uint8_t* src,
               const std::vector<std::size_t>& columns, std::uint8_t* dst) {
  constexpr int R = Rgb ? 0 : 2, B = Rgb ? 2 : 0;
  switch (format.components) {
    case 1: {
      // Greyscale, already dithered to its levels.
      for (std::size_t c : columns) {
        const std::uint8_t v = src[c];
        dst[0] = v;
        dst[1] = v;
        dst[2] = v;
        dst += 3;
      }
      break;
    }
    case 3:
      for (std::size_t c : columns) {
        dst[R] = src[c];
        dst[1] = src[c + 1];
        dst[B] = src[c + 2];
        dst += 3;
      }
      break;
    case 4: {
      const bool inverted = format.invertedCmyk;
      for (std::size_t c : columns) {
        unsigned cyan = src[c], magenta = src[c + 1], yellow = src[c + 2], black = src[c + 3];
        if (!inverted) {
          cyan = 255 - cyan;
          magenta = 255 - magenta;
          yellow = 255 - yellow;
          black = 255 - black;
        }
        dst[B] = Scale255(yellow, black);
        dst[1] = Scale255(magenta, black);
        dst[R] = Scale255(cyan, black);
        dst += 3;
      }
      break;
    }
    default:
      throw JpegError(JERR_CONVERSION_NOTIMPL);
  }
}

// The same for three components at evenly spaced columns (a whole-number
// ratio, such as rate 50): no table of columns to read.
template <bool Rgb>
void SampleRowEvenly(const std::uint8_t* src, std::size_t first, std::size_t step, std::size_t w,
                     std::uint8_t* dst) {
  constexpr int R = Rgb ? 0 : 2, B = Rgb ? 2 : 0;
  const std::uint8_t* s = src + first;
  for (std::size_t x = 0; x < w; ++x, s += step, dst += 3) {
    dst[R] = s[0];
    dst[1] = s[1];
    dst[B] = s[2];
  }
}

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
        decoder.readRows(&scratch, 1);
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

// Dithers the handed-over rows when grey and samples the target's rows out
// of them into the sink, top to bottom.
class RowSampler {
 public:
  RowSampler(const RowFormat& format, int W, int H, int w, int h, RowSink& sink)
      : format_(format), H_(H), h_(h), sink_(sink), rgb_(sink.rgb()),
        columns_(static_cast<std::size_t>(std::max(w, 0))) {
    for (int x = 0; x < w; ++x)
      columns_[static_cast<std::size_t>(x)] = static_cast<std::size_t>(SampleIndex(x, w, W)) *
                                              static_cast<std::size_t>(format.components);
    // Greyscale is dithered here rather than by the library's quantiser, in
    // exactly its way; every row goes through it.
    if (format.components == 1) dither_.emplace(W);
    if (format.components == 3 && w >= 2) {
      step_ = columns_[1] - columns_[0];
      for (std::size_t x = 1; x < columns_.size() && step_ != 0; ++x)
        if (columns_[x] - columns_[x - 1] != step_) step_ = 0;
    }
  }

  bool everyRow() const { return dither_.has_value(); }

  void take(int sy, std::uint8_t* row) {
    if (dither_) dither_->dither(row);
    if (ty_ >= h_ || SampleIndex(ty_, h_, H_) != sy) return;
    if (step_ != 0 && rgb_)
      SampleRowEvenly<true>(row, columns_[0], step_, columns_.size(), sink_.nextRow());
    else if (step_ != 0)
      SampleRowEvenly<false>(row, columns_[0], step_, columns_.size(), sink_.nextRow());
    else if (rgb_)
      SampleRow<true>(format_, row, columns_, sink_.nextRow());
    else
      SampleRow<false>(format_, row, columns_, sink_.nextRow());
    sink_.rowDone();
    for (++ty_; ty_ < h_ && SampleIndex(ty_, h_, H_) == sy; ++ty_) sink_.repeatRow();
  }

 private:
  const RowFormat format_;
  const int H_, h_;
  RowSink& sink_;
  const bool rgb_;
  std::vector<std::size_t> columns_;
  std::optional<GreyDither> dither_;
  std::size_t step_ = 0;  // between the sampled columns when even, else 0
  int ty_ = 0;
};

// Rows handed from the decoding thread to the drawing one, in blocks of a few
// rows so that the two meet only once a block, and at most kBlocks blocks
// ahead. Either side may stop early: the decoding side closes, the drawing
// side cancels.
class RowRing {
 public:
  static constexpr int kBlocks = 4;

  explicit RowRing(std::size_t rowBytes) : rowBytes_(rowBytes), blockRows_(BlockRows(rowBytes)) {
    for (Block& block : blocks_) {
      block.pixels.resize(rowBytes_ * static_cast<std::size_t>(blockRows_));
      block.rows.resize(static_cast<std::size_t>(blockRows_));
    }
  }

  // Rows a block holds: about 256 KiB of them, 1 to 16.
  static int BlockRows(std::size_t rowBytes) {
    return static_cast<int>(
        std::clamp<std::size_t>((std::size_t{256} << 10) / std::max<std::size_t>(rowBytes, 1), 1, 16));
  }

  // Decoding side: the place for the next row. Waits for a free block when
  // one is to be started; throws Cancelled once the drawing side stopped.
  struct Cancelled {};
  std::uint8_t* slot() {
    if (filled_ == 0) {
      std::unique_lock lock(mutex_);
      blockFree_.wait(lock, [&] { return cancelled_ || published_ - taken_ < kBlocks; });
      if (cancelled_) throw Cancelled{};
    }
    return current().pixels.data() + rowBytes_ * static_cast<std::size_t>(filled_);
  }

  void handed(int sy) {
    current().rows[static_cast<std::size_t>(filled_)] = sy;
    if (++filled_ == blockRows_) publish();
  }

  // Decoding side, last, also after an error: hands over the rows of a
  // part-filled block and ends.
  void close() {
    if (filled_ > 0) publish();
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    blockReady_.notify_one();
  }

  // Drawing side: take(sy, row) for every row handed over, in order, until
  // the decoding side closes.
  template <typename Take>
  void drain(Take&& take) {
    for (;;) {
      Block* block;
      {
        std::unique_lock lock(mutex_);
        blockReady_.wait(lock, [&] { return closed_ || taken_ < published_; });
        if (taken_ == published_) return;
        block = &blocks_[taken_ % kBlocks];
      }
      for (int i = 0; i < block->count; ++i)
        take(block->rows[static_cast<std::size_t>(i)],
             block->pixels.data() + rowBytes_ * static_cast<std::size_t>(i));
      {
        std::lock_guard lock(mutex_);
        ++taken_;
      }
      blockFree_.notify_one();
    }
  }

  // Drawing side: stops the decoding side at its next block.
  void cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    blockFree_.notify_one();
  }

 private:
  struct Block {
    std::vector<std::uint8_t> pixels;
    std::vector<int> rows;  // the source row of each
    int count = 0;
  };

  // The block the decoding side fills; only it moves published_.
  Block& current() { return blocks_[published_ % kBlocks]; }

  void publish() {
    current().count = filled_;
    filled_ = 0;
    {
      std::lock_guard lock(mutex_);
      ++published_;
    }
    blockReady_.notify_one();
  }

  const std::size_t rowBytes_;
  const int blockRows_;
  Block blocks_[kBlocks];
  int filled_ = 0;  // rows in the current block; decoding side only

  std::mutex mutex_;
  std::condition_variable blockFree_, blockReady_;
  std::uint64_t published_ = 0;  // written under the lock by the decoding side only
  std::uint64_t taken_ = 0;
  bool closed_ = false, cancelled_ = false;
};

class RasterSink : public RowSink {
 public:
  explicit RasterSink(Raster& target) : target_(target) {}
  bool rgb() const override { return false; }
  std::uint8_t* nextRow() override { return target_.row(y_); }
  void rowDone() override { ++y_; }
  void repeatRow() override {
    std::memcpy(target_.row(y_), target_.row(y_ - 1), target_.stride());
    ++y_;
  }

 private:
  Raster& target_;
  int y_ = 0;
};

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

// Runs produce() on this thread, which hands rows through the ring to
// consume(tag, row) on a second one; then throws the first error of either.
// This thread decodes: it is the longer part, and its processor is the one
// already running. False, with nothing run, when no thread is to be had.
template <typename Produce, typename Consume>
bool RunSplit(RowRing& ring, Produce&& produce, Consume&& consume) {
  std::exception_ptr consumeError;
  std::thread consumer;
  try {
    consumer = std::thread([&] {
      try {
        ring.drain(consume);
      } catch (...) {
        consumeError = std::current_exception();
        ring.cancel();
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  std::exception_ptr produceError;
  try {
    produce();
  } catch (const RowRing::Cancelled&) {
  } catch (...) {
    produceError = std::current_exception();
  }
  ring.close();
  consumer.join();
  // The consumer's error concerns a row before any the decoder failed on.
  if (consumeError) std::rethrow_exception(consumeError);
  if (produceError) std::rethrow_exception(produceError);
  return true;
}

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
  const RowFormat format{cinfo.output_components, cinfo.saw_Adobe_marker != 0};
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

void DrawStreaming(Decoder& decoder, Raster& target, bool allowSkip, bool secondThread) {
  RasterSink sink(target);
  DrawStreaming(decoder, target.width(), target.height(), sink, allowSkip, secondThread);
}

}  // namespace kelvaro::jpeg
