#include "JpegPictureIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "Exif.h"
#include "platform/files/Files.h"
#include "JpegDecoder.h"
#include "JpegEncoder.h"
#include "JpegError.h"
#include "JpegMemoryLimit.h"
#include "platform/files/OwnThumbnail.h"
#include "StreamingDraw.h"
#include "RowResampler.h"
#include "engine/FileIdentity.h"
#include "engine/Orientation.h"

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
    const ssize_t n = ReadAt(fd_.get(), &first, 1, 0);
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
  EncodedThumbnail drawEncoded(int w, int h, PictureIo&) override {
    if (sampledBefore()) {
      // From the picture decoded before, whole, at the style's quality and
      // with the profile found then.
      Raster raster(w, h);
      SampleTurned(*decoded_, 1, raster);
      return encodeWhole(raster);
    }
    jpeg::EncoderSink sink(w, h, style());
    drawInto(w, h, sink, true);
    return sink.finish();
  }

  // A filtered picture is resampled at the stored picture's orientation into
  // a raster of the thumbnail's size, which is then turned; a sampled one is
  // drawn whole and sampled turned (DrawTurned).
  EncodedThumbnail drawEncodedTurned(int orientation, int w, int h, PictureIo&) override {
    Raster turned(w, h);
    if (style().filter == Filter::Sample) {
      DrawTurned(*this, orientation, turned);
    } else {
      Raster stored(SwapsSides(orientation) ? h : w, SwapsSides(orientation) ? w : h);
      jpeg::RasterSink sink(stored);
      drawInto(stored.width(), stored.height(), sink, false);
      Turn(stored, orientation, turned);
    }
    return encodeWhole(turned);
  }

  std::uint64_t memoryNeedTurned(int orientation, int w, int h) const override {
    if (style().filter == Filter::Sample) return SourcePicture::memoryNeedTurned(orientation, w, h);
    // The resampled raster and the turned one.
    return filteredNeed(w, h) + colourNeed() + 2 * RasterBytes(w, h);
  }

  std::string warning() const override { return warning_; }

  std::uint64_t memoryNeed(int width, int height) const override {
    if (style().filter != Filter::Sample)
      return filteredNeed(width, height) + colourNeed() + RasterBytes(width, height);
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
    return input + decoderNeed_ + columns + handOver + colourNeed() + RasterBytes(width, height);
  }

 private:
  // What a filtered draw at w x h holds beside its target: the file's input,
  // the decoder's buffers, a decoded row and the resampler.
  std::uint64_t filteredNeed(int w, int h) const {
    const int eighths = jpeg::DctEighths(width_, height_, w, h);
    const int W = static_cast<int>((static_cast<std::int64_t>(width_) * eighths + 7) / 8);
    const int H = static_cast<int>((static_cast<std::int64_t>(height_) * eighths + 7) / 8);
    const std::uint64_t input = fd_.get() >= 0 ? 2 * jpeg::kReadBuffer : bytes_.size();
    const std::uint64_t row = static_cast<std::uint64_t>(std::max(W, 0)) * static_cast<std::uint64_t>(components_);
    return input + decoderNeed_ + row +
           jpeg::RowResampler::Bytes(style().filter, components_, W, H, std::max(w, 1), std::max(h, 1));
  }

  // Decodes and draws the picture at w x h into the sink, with the profile
  // found to keep: a filter resamples from the DCT scale the size allows,
  // sampling decodes at full scale and skips the rows it can. Whether w x h
  // is the picture's own size.
  bool drawInto(int w, int h, jpeg::RowSink& sink, bool encoded) {
    jpeg::Decoder decoder = openDecoder();
    decoder.watchStop(stop());
    const Filter filter = style().filter;
    const bool sampled = filter == Filter::Sample;
    const bool fullSize = start(decoder, w, h, sampled ? 8 : jpeg::DctEighths(width_, height_, w, h));
    sink.keepIccProfile(keptProfile_);
    const jpeg::DrawChoice choice{filter, sampled && !fullSize && jpeg::CanSkipRows(decoder.info()),
                                  sampled && useSecondThread(w, h, encoded)};
    jpeg::Draw(decoder, w, h, sink, choice);
    warning_ = decoder.firstWarning();
    checkUnchanged();
    return fullSize;
  }

  // Whether a draw samples the picture decoded before at its own size.
  bool sampledBefore() const { return style().filter == Filter::Sample && decoded_.has_value(); }

  // A whole raster encoded with the style and the profile the draw kept.
  EncodedThumbnail encodeWhole(const Raster& raster) const {
    EncodedThumbnail result;
    try {
      result.bytes = jpeg::Encode(raster, style(), keptProfile_);
    } catch (...) {
      result.error = std::current_exception();
    }
    return result;
  }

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
    if (sampledBefore()) {
      SampleTurned(*decoded_, 1, target);
      return;
    }
    // A sampled draw at the picture's own size decodes straight into the
    // target and keeps a copy for later draws, unless it is the only draw;
    // other sizes keep only the sampled rows.
    jpeg::RasterSink sink(target);
    const bool fullSize = drawInto(target.width(), target.height(), sink, false);
    if (fullSize && keep && style().filter == Filter::Sample) decoded_ = target;
  }

  // Reads the header, refuses what this program does not decode, and starts
  // the decompression. Whether w x h is the picture's own size.
  bool start(jpeg::Decoder& decoder, int w, int h, int eighths = 8) {
    checkUnchanged();
    const bool colourProfile = style().icc != IccMode::Drop;
    if (colourProfile) decoder.collectIccProfile();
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
    decoder.configure(eighths);
    decoder.start();
    if (colourProfile) applyProfile(decoder);
    return w == static_cast<int>(cinfo.output_width) && h == static_cast<int>(cinfo.output_height);
  }

  // Under keep the profile goes into the thumbnail's file when it can
  // describe the file's RGB colours; under srgb the decoder converts every
  // row from it. One that can serve neither is left out with a warning.
  void applyProfile(jpeg::Decoder& decoder) {
    keptProfile_.clear();
    std::vector<std::uint8_t> profile = decoder.takeIccProfile();
    if (profile.empty()) return;
    const jpeg_decompress_struct& cinfo = decoder.info();
    const int components = cinfo.output_components;
    if (style().icc == IccMode::Keep) {
      if (components == 3 && jpeg::IccColourSpace(profile) == "RGB ")
        keptProfile_ = std::move(profile);
      else if (components == 3)
        decoder.warn("ICC profile not kept: not a profile of RGB colours");
      else
        decoder.warn(std::string("ICC profile not kept: the thumbnail of a ") + (components == 1 ? "grey" : "CMYK") +
                     " picture is in RGB");
      return;
    }
    std::string problem;
    std::unique_ptr<jpeg::SrgbConversion> conversion =
        jpeg::SrgbConversion::Make(profile, components, static_cast<int>(cinfo.output_width), problem);
    if (conversion)
      decoder.convertColours(std::move(conversion));
    else
      decoder.warn("ICC profile not applied: " + problem);
  }

  // What the colour profile takes beside a draw: its chunks and the profile
  // put together, and under srgb the conversion.
  std::uint64_t colourNeed() const {
    if (style().icc == IccMode::Drop || iccBytes_ == 0) return 0;
    const std::uint64_t profile = 2 * static_cast<std::uint64_t>(iccBytes_);
    if (style().icc == IccMode::Keep) return profile;
    return profile + jpeg::SrgbConversion::MemoryNeed(iccBytes_, width_);
  }

  void readHeader() {
    jpeg::Decoder decoder = openDecoder();
    decoder.watchStop(stop());
    // The EXIF block is kept while the headers are read, for its orientation.
    jpeg_save_markers(&decoder.info(), JPEG_APP0 + 1, 0xFFFF);
    // The size of the colour profile, for the memory a draw that uses it takes.
    decoder.collectIccProfile(true);
    decoder.readHeader();
    iccBytes_ = decoder.iccProfileBytes();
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
  std::size_t iccBytes_ = 0;
  // The profile the last draw found to keep in the thumbnail.
  std::vector<std::uint8_t> keptProfile_;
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

std::unique_ptr<OutputFile> JpegPictureIo::create(const std::string& path, const CreateOptions& options) {
  return CreateOutputFile(path, options);
}

std::string JpegPictureIo::identity(const std::string& path) { return FileIdentity(path); }

bool JpegPictureIo::replacedWithoutTrash(const std::string& path) {
  // As the commit decides what goes to the trash.
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || IsOwnThumbnailFile(path);
}

}  // namespace kelvaro
