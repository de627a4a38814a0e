#include "JpegPictureIo.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "Exif.h"
#include "Files.h"
#include "JpegDecoder.h"
#include "JpegEncoder.h"
#include "JpegError.h"
#include "StreamingDraw.h"
#include "engine/Sampling.h"

namespace kelvaro {

namespace {

class JpegPicture : public SourcePicture {
 public:
  explicit JpegPicture(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    if (bytes_.empty()) return;  // 0 x 0; decoding it raises the library's "empty input"
    jpeg::Decoder decoder(bytes_.data(), bytes_.size());
    decoder.readHeader();
    width_ = static_cast<int>(decoder.info().image_width);
    height_ = static_cast<int>(decoder.info().image_height);
    grey_ = decoder.info().num_components == 1;
    decoderNeed_ = decoder.memoryNeed();
    orientation_ = ExifOrientation(bytes_.data(), bytes_.size());
  }

  int width() const override { return width_; }
  int height() const override { return height_; }
  bool grey() const override { return grey_; }
  int orientation() const override { return orientation_; }

  void draw(Raster& target) override { drawKeeping(target, true); }
  void drawOnce(Raster& target) override { drawKeeping(target, false); }

  // Rows go to the encoder as they are sampled, a row group at a time, so no
  // whole raster of the thumbnail is ever held (the need reserved for it in
  // memoryNeed covers the encoded bytes instead).
  EncodedThumbnail drawEncoded(int w, int h, PictureIo& io) override {
    if (decoded_) return SourcePicture::drawEncoded(w, h, io);
    jpeg::Decoder decoder(bytes_.data(), bytes_.size());
    decoder.watchStop(stop());
    const bool fullSize = start(decoder, w, h);
    jpeg::EncoderSink sink(w, h);
    jpeg::DrawStreaming(decoder, w, h, sink, !fullSize && jpeg::CanSkipRows(decoder.info()),
                        useSecondThread(w, h, true));
    warning_ = decoder.firstWarning();
    return sink.finish();
  }

  std::string warning() const override { return warning_; }

  std::uint64_t memoryNeed(int width, int height) const override {
    // The sampled column offsets, beside the raster, the file and the decoder.
    const std::uint64_t columns = static_cast<std::uint64_t>(std::max(width, 0)) * sizeof(std::size_t);
    // Whichever draw it is for, a thumbnail's or a raster's.
    const std::uint64_t handOver =
        useSecondThread(width, height, true) || useSecondThread(width, height, false)
            ? jpeg::SecondThreadBytes(width_, width, grey_)
            : 0;
    return bytes_.size() + decoderNeed_ + columns + handOver + RasterBytes(width, height);
  }

 private:
  bool useSecondThread(int w, int h, bool encoded) const {
    switch (secondThread()) {
      case SecondThread::Never:
        return false;
      case SecondThread::Always:
        return true;
      case SecondThread::WhenItPays:
        break;
    }
    return jpeg::SecondThreadPays(width_, height_, w, h, grey_, encoded);
  }

  void drawKeeping(Raster& target, bool keep) {
    if (decoded_) {
      SampleFrom(*decoded_, target);
      return;
    }
    jpeg::Decoder decoder(bytes_.data(), bytes_.size());
    decoder.watchStop(stop());
    // A draw at the picture's own size decodes straight into the target and
    // keeps a copy for later draws, unless it is the only draw; other sizes
    // keep only the sampled rows.
    const bool fullSize = start(decoder, target.width(), target.height());
    jpeg::DrawStreaming(decoder, target, !fullSize && jpeg::CanSkipRows(decoder.info()),
                        useSecondThread(target.width(), target.height(), false));
    warning_ = decoder.firstWarning();
    if (fullSize && keep) decoded_ = target;
  }

  // Reads the header, refuses what this program does not decode, and starts
  // the decompression. Whether w x h is the picture's own size.
  static bool start(jpeg::Decoder& decoder, int w, int h) {
    decoder.readHeader();
    jpeg_decompress_struct& cinfo = decoder.info();
    // In the order the library meets them when it starts: the colour
    // conversion is set up before the entropy decoder.
    // One component is grey, three are YCbCr or RGB, four CMYK or YCCK;
    // anything else has no conversion to a colour raster.
    if (cinfo.num_components != 1 && cinfo.num_components != 3 && cinfo.num_components != 4)
      throw JpegError(JERR_CONVERSION_NOTIMPL);
    // This program's decoder has no arithmetic decoding, although the
    // library may have it.
    if (cinfo.arith_code) throw JpegError(JERR_ARITH_NOTIMPL);
    decoder.configure();
    decoder.start();
    return w == static_cast<int>(cinfo.output_width) && h == static_cast<int>(cinfo.output_height);
  }

  static void SampleFrom(const Raster& source, Raster& target) {
    const int W = source.width(), H = source.height();
    const int w = target.width(), h = target.height();
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* src = source.row(SampleIndex(y, h, H));
      std::uint8_t* dst = target.row(y);
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = src + 3 * static_cast<std::size_t>(SampleIndex(x, w, W));
        dst[0] = p[0];
        dst[1] = p[1];
        dst[2] = p[2];
        dst += 3;
      }
    }
  }

  std::vector<std::uint8_t> bytes_;
  int width_ = 0;
  int height_ = 0;
  bool grey_ = false;
  std::uint64_t decoderNeed_ = 0;
  int orientation_ = 1;
  std::optional<Raster> decoded_;
  std::string warning_;
};

}  // namespace

std::unique_ptr<SourcePicture> JpegPictureIo::FromBytes(std::vector<std::uint8_t> bytes) {
  return std::make_unique<JpegPicture>(std::move(bytes));
}

std::unique_ptr<SourcePicture> JpegPictureIo::load(const std::string& path) {
  return FromBytes(ReadWholeFile(path));
}

std::unique_ptr<SourcePicture> JpegPictureIo::loadHeader(const std::string& path) {
  // A growing start of the file, until the headers end within it: the
  // library then reaches the first scan without running out of data.
  for (std::size_t limit = std::size_t{1} << 16;; limit *= 4) {
    std::vector<std::uint8_t> bytes = ReadFileStart(path, limit);
    if (bytes.size() < limit) return FromBytes(std::move(bytes));
    // The header read returns only at the first scan: data that ran out
    // before it shows as an error, caused by the cut, not by the file.
    jpeg::Decoder decoder(bytes.data(), bytes.size());
    try {
      decoder.readHeader();
    } catch (const JpegError&) {
      if (decoder.reachedEnd()) continue;
      throw;
    }
    return FromBytes(std::move(bytes));
  }
}

std::vector<std::uint8_t> JpegPictureIo::encode(const Raster& raster) {
  return jpeg::Encode(raster);
}

std::unique_ptr<OutputFile> JpegPictureIo::create(const std::string& path) {
  return CreateOutputFile(path);
}

std::string JpegPictureIo::identity(const std::string& path) { return FileIdentity(path); }

}  // namespace kelvaro
