#include "JpegPictureIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "Exif.h"
#include "Files.h"
#include "JpegDecoder.h"
#include "JpegEncoder.h"
#include "JpegError.h"
#include "JpegMemoryLimit.h"
#include "OwnThumbnail.h"
#include "StreamingDraw.h"
#include "engine/FileIdentity.h"
#include "engine/Sampling.h"

namespace kelvaro {

namespace {

// A picture's bytes: in memory, or an open file that is read again from its
// start for each decode, never held whole. The file must not change while the
// picture is in use: a decode that sees other headers, or a file whose size or
// modification time moved, is an error rather than a mix of two files.
class JpegPicture : public SourcePicture {
 public:
  explicit JpegPicture(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    if (bytes_.empty()) return;  // 0 x 0; decoding it raises the library's "empty input"
    readHeader();
  }

  // The stop is watched from the first byte read, the headers' too.
  struct FromFile {};
  JpegPicture(FromFile, const std::string& path, const std::atomic<bool>* stop)
      : fd_(OpenForReading(path)), path_(path) {
    setStop(stop);
    if (::fstat(fd_.get(), &stat_) != 0) throw Error(CannotOpen(path_, errno));
    std::uint8_t first;
    ssize_t n;
    do n = ::pread(fd_.get(), &first, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) throw Error(CannotOpen(path_, errno));
    if (n == 0) return;  // 0 x 0, as for no bytes in memory
    readHeader();
    checkUnchanged();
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
    jpeg::Decoder decoder = openDecoder();
    decoder.watchStop(stop());
    const bool fullSize = start(decoder, w, h);
    jpeg::EncoderSink sink(w, h);
    jpeg::DrawStreaming(decoder, w, h, sink, !fullSize && jpeg::CanSkipRows(decoder.info()),
                        useSecondThread(w, h, true));
    warning_ = decoder.firstWarning();
    checkUnchanged();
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
    // A file is read through the decoder's buffer and, for a large picture in
    // several scans, a second one that counts the scans first.
    const std::uint64_t input = fd_.get() >= 0 ? 2 * jpeg::kReadBuffer : bytes_.size();
    return input + decoderNeed_ + columns + handOver + RasterBytes(width, height);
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
    jpeg::Decoder decoder = openDecoder();
    decoder.watchStop(stop());
    // A draw at the picture's own size decodes straight into the target and
    // keeps a copy for later draws, unless it is the only draw; other sizes
    // keep only the sampled rows.
    const bool fullSize = start(decoder, target.width(), target.height());
    jpeg::DrawStreaming(decoder, target, !fullSize && jpeg::CanSkipRows(decoder.info()),
                        useSecondThread(target.width(), target.height(), false));
    warning_ = decoder.firstWarning();
    checkUnchanged();
    if (fullSize && keep) decoded_ = target;
  }

  // Reads the header, refuses what this program does not decode, and starts
  // the decompression. Whether w x h is the picture's own size.
  bool start(jpeg::Decoder& decoder, int w, int h) const {
    checkUnchanged();
    decoder.readHeader();
    jpeg_decompress_struct& cinfo = decoder.info();
    checkSameHeaders(cinfo);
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

  void readHeader() {
    jpeg::Decoder decoder = openDecoder();
    decoder.watchStop(stop());
    // The EXIF block is kept while the headers are read, for its orientation.
    jpeg_save_markers(&decoder.info(), JPEG_APP0 + 1, 0xFFFF);
    decoder.readHeader();
    const jpeg_decompress_struct& cinfo = decoder.info();
    width_ = static_cast<int>(cinfo.image_width);
    height_ = static_cast<int>(cinfo.image_height);
    grey_ = cinfo.num_components == 1;
    components_ = cinfo.num_components;
    progressive_ = cinfo.progressive_mode;
    decoderNeed_ = decoder.memoryNeed();
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
      if (m->marker == JPEG_APP0 + 1 && IsExifBlock(m->data, m->data_length)) {
        orientation_ = ExifBlockOrientation(m->data, m->data_length);
        break;
      }
    }
  }

  // A decoder over the picture's bytes from their start.
  jpeg::Decoder openDecoder() const {
    if (fd_.get() >= 0) return jpeg::Decoder(fd_.get(), path_);
    return jpeg::Decoder(bytes_.data(), bytes_.size());
  }

  // After the headers of a decode are read: they must be those of the load.
  void checkSameHeaders(const jpeg_decompress_struct& cinfo) const {
    if (static_cast<int>(cinfo.image_width) != width_ || static_cast<int>(cinfo.image_height) != height_ ||
        cinfo.num_components != components_ || cinfo.progressive_mode != progressive_)
      throw Error(Changed());
  }

  void checkUnchanged() const {
    if (fd_.get() < 0) return;
    struct stat now {};
    // Its contents, not its names: a removal or a rename over it changes the
    // change time of the file still open, not its bytes.
    if (::fstat(fd_.get(), &now) != 0 || now.st_size != stat_.st_size || now.st_mtim.tv_sec != stat_.st_mtim.tv_sec || now.st_mtim.tv_nsec != stat_.st_mtim.tv_nsec)
      throw Error(Changed());
  }

  std::string Changed() const { return CannotOpen(path_, "The file changed while it was read"); }

  std::vector<std::uint8_t> bytes_;
  FileDescriptor fd_{-1};
  std::string path_;
  struct stat stat_ {};
  int components_ = 0;
  boolean progressive_ = FALSE;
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
  return std::make_unique<JpegPicture>(JpegPicture::FromFile{}, path, nullptr);
}

std::unique_ptr<SourcePicture> JpegPictureIo::loadWatching(const std::string& path,
                                                           const std::atomic<bool>* stop, bool) {
  // A load reads no more than the headers.
  return std::make_unique<JpegPicture>(JpegPicture::FromFile{}, path, stop);
}

void JpegPictureIo::limitMemory(const MemoryLimits& limits) {
  PictureIo::limitMemory(limits);
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
  jpeg::SetMemoryLimit(static_cast<long>(limits.library < kMost ? limits.library : kMost));
}

std::vector<std::uint8_t> JpegPictureIo::encode(const Raster& raster) {
  return jpeg::Encode(raster);
}

std::unique_ptr<OutputFile> JpegPictureIo::create(const std::string& path) {
  return CreateOutputFile(path);
}

std::string JpegPictureIo::identity(const std::string& path) { return FileIdentity(path); }

bool JpegPictureIo::replacedWithoutTrash(const std::string& path) {
  // As the commit decides what goes to the trash.
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || IsOwnThumbnailFile(path);
}

}  // namespace kelvaro
