#include "JpegDecoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/Files.h"
#include "JpegError.h"
#include "JpegMemoryLimit.h"

namespace kelvaro::jpeg {

namespace {

// Outside the library's message codes: the scan limit was passed, the file
// could not be read, a stop was asked for.
constexpr int kTooManyScansCode = 0x7FFF;
constexpr int kReadErrorCode = 0x7FFE;
constexpr int kStoppedCode = 0x7FFD;

// The bytes of a decoder's input from its start, one at a time; -1 at the end.
// Every piece read from a file first looks at the stop, when there is one,
// and throws Stopped when it is set.
class InputBytes {
 public:
  InputBytes(const std::uint8_t* data, std::size_t size, int fd, const std::atomic<bool>* stop)
      : data_(data), end_(data + size), fd_(fd), stop_(stop) {
    if (fd_ >= 0) {
      buffer_ = std::make_unique<std::uint8_t[]>(kReadBuffer);
      data_ = end_ = buffer_.get();
    }
  }
  int get() {
    if (data_ == end_ && !refill()) return -1;
    return *data_++;
  }
  void skip(std::uint64_t count) {
    while (count > 0) {
      if (data_ == end_ && !refill()) return;
      const std::uint64_t n = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(end_ - data_));
      data_ += n;
      count -= n;
    }
  }
  // Moves to the next 0xFF byte, which is read; false at the end.
  bool toNextFF() {
    for (;;) {
      if (data_ == end_ && !refill()) return false;
      const void* ff = std::memchr(data_, 0xFF, static_cast<std::size_t>(end_ - data_));
      if (ff) {
        data_ = static_cast<const std::uint8_t*>(ff) + 1;
        return true;
      }
      data_ = end_;
    }
  }

 private:
  bool refill() {
    if (fd_ < 0) return false;
    if (stop_ && stop_->load(std::memory_order_relaxed)) throw Stopped();
    const ssize_t n = ReadAt(fd_, buffer_.get(), kReadBuffer, offset_);
    if (n <= 0) return false;
    offset_ += static_cast<std::uint64_t>(n);
    data_ = buffer_.get();
    end_ = data_ + n;
    return true;
  }

  const std::uint8_t* data_;
  const std::uint8_t* end_;
  int fd_;
  const std::atomic<bool>* stop_;
  std::uint64_t offset_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

// The number of scans in a JPEG file, counted up to limit + 1 by its markers
// alone: segments are skipped by their lengths, entropy-coded data up to the
// next marker that is neither a stuffed byte nor a restart marker.
int CountScansUpTo(InputBytes& in, int limit) {
  int scans = 0;
  if (in.get() != 0xFF || in.get() != 0xD8) return 0;
  int marker = -1;
  for (;;) {
    if (marker < 0) {
      if (!in.toNextFF()) return scans;
      marker = 0xFF;
    }
    while (marker == 0xFF) marker = in.get();  // fill bytes
    if (marker < 0 || marker == 0xD9) return scans;
    const int current = marker;
    marker = -1;
    if (current == 0x01 || (current >= 0xD0 && current <= 0xD7) || current == 0x00) continue;
    const int high = in.get(), low = in.get();
    if (high < 0 || low < 0) return scans;
    const int length = (high << 8) | low;
    if (length < 2) return scans;
    in.skip(static_cast<std::uint64_t>(length - 2));
    if (current != 0xDA) continue;
    if (++scans > limit) return scans;
    // The scan's data ends at its first real marker.
    for (;;) {
      if (!in.toNextFF()) return scans;
      int next = in.get();
      while (next == 0xFF) next = in.get();
      if (next < 0) return scans;
      if (next != 0x00 && (next < 0xD0 || next > 0xD7)) {
        marker = next;
        break;
      }
    }
  }
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) {
  return step == 0 ? value : (value + step - 1) / step * step;
}

}  // namespace

int MaxScans(std::uint64_t width, std::uint64_t height) {
  const std::uint64_t pixels = width * height;
  if (pixels == 0) return kMaxScans;
  return static_cast<int>(std::clamp<std::uint64_t>(kScanPixels / pixels, kMinScans, kMaxScans));
}

void Decoder::ExitIfStopped(j_common_ptr cinfo) {
  const auto* monitor = static_cast<const Monitor*>(cinfo->progress);
  if (monitor->stop && monitor->stop->load(std::memory_order_relaxed)) {
    cinfo->err->msg_code = kStoppedCode;
    (*cinfo->err->error_exit)(cinfo);
  }
}

void Decoder::CheckProgress(j_common_ptr cinfo) {
  // Called by the library between its input steps and for every read of
  // rows; leaves like an error exit.
  ExitIfStopped(cinfo);
  const auto* monitor = static_cast<const Monitor*>(cinfo->progress);
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > monitor->maxScans) {
    cinfo->err->msg_code = kTooManyScansCode;
    (*cinfo->err->error_exit)(cinfo);
  }
}

boolean Decoder::FillFromFile(j_decompress_ptr cinfo) {
  // Also where the library reads on without reporting progress: the skip of
  // a segment, junk before a marker, what follows the last row up to the end.
  ExitIfStopped(reinterpret_cast<j_common_ptr>(cinfo));
  auto* src = static_cast<FileSource*>(cinfo->src);
  ssize_t n = ReadAt(src->fd, src->buffer.get(), kReadBuffer, src->offset);
  if (n < 0) {
    src->readError = errno;
    cinfo->err->msg_code = kReadErrorCode;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  if (n == 0) {
    // As for bytes in memory: nothing at all is an error; a file that ends
    // early is warned about and ends with an EOI marker, the rest decoding grey.
    if (src->offset == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    src->offset += static_cast<std::uint64_t>(n);
  }
  src->next_input_byte = src->buffer.get();
  src->bytes_in_buffer = static_cast<std::size_t>(n);
  return TRUE;
}

void Decoder::SkipInFile(j_decompress_ptr cinfo, long count) {
  // Through the buffer, as the library's memory source skips: segments are
  // at most 64 KB, and past the end it behaves as that source does.
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillFromFile(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

namespace {
void NoSourceAction(j_decompress_ptr) {}
}  // namespace

Decoder::Decoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) { init(); }

Decoder::Decoder(int fd, std::string path) : path_(std::move(path)) {
  file_.fd = fd;
  file_.buffer = std::make_unique<std::uint8_t[]>(kReadBuffer);
  file_.init_source = NoSourceAction;
  file_.fill_input_buffer = FillFromFile;
  file_.skip_input_data = SkipInFile;
  file_.resync_to_restart = jpeg_resync_to_restart;
  file_.term_source = NoSourceAction;
  init();
}

void Decoder::init() {
  InitErrorManager(err_);
  cinfo_.err = &err_;
  CreateGuarded(err_, [this] { jpeg_create_decompress(&cinfo_); },
                [this] { jpeg_destroy_decompress(&cinfo_); });
  // A smaller limit set through the library's JPEGMEM variable stays.
  const long limit = MemoryLimit();
  if (cinfo_.mem->max_memory_to_use <= 0 || cinfo_.mem->max_memory_to_use > limit)
    cinfo_.mem->max_memory_to_use = limit;
  progress_.progress_monitor = CheckProgress;
  cinfo_.progress = &progress_;
}

Decoder::~Decoder() { jpeg_destroy_decompress(&cinfo_); }

void Decoder::check(int code) {
  if (code == kStoppedCode) throw Stopped();
  if (code == kTooManyScansCode)
    throw Error("Too many scans (more than " + std::to_string(progress_.maxScans) + ")");
  if (code == kReadErrorCode)
    throw Error(CannotOpen(path_, file_.readError));
  if (code != 0) throw JpegError(code, MessageText(err_));
}

std::uint64_t Decoder::memoryNeed() const {
  // Valid once the headers are read: the library has then set every
  // component's size in blocks.
  const bool wholePicture = cinfo_.progressive_mode || cinfo_.comps_in_scan < cinfo_.num_components;
  std::uint64_t coefficients = 0, componentRows = 0;
  for (int ci = 0; ci < cinfo_.num_components; ++ci) {
    const jpeg_component_info& c = cinfo_.comp_info[ci];
    const std::uint64_t blocksWide = RoundUp(c.width_in_blocks, static_cast<unsigned>(c.h_samp_factor));
    const std::uint64_t blocksHigh = RoundUp(c.height_in_blocks, static_cast<unsigned>(c.v_samp_factor));
    if (wholePicture) coefficients += blocksWide * blocksHigh * DCTSIZE2 * sizeof(JCOEF);
    // The decoder's sample rows: one row group with the context rows above
    // and below for fancy upsampling, doubled for its two pointer sets.
    componentRows += blocksWide * DCTSIZE * static_cast<unsigned>(c.v_samp_factor) * DCTSIZE * 4;
  }
  // Upsampled and colour-converted output rows, and the row this program reads
  // into; up to four components each.
  const std::uint64_t outputRows = static_cast<std::uint64_t>(cinfo_.image_width) * 4 *
                                   (static_cast<unsigned>(std::max(cinfo_.max_v_samp_factor, 1)) * DCTSIZE + 2);
  // Tables, the colour map and the entropy decoder's state.
  constexpr std::uint64_t kFixed = 1 << 20;
  return coefficients + componentRows + outputRows + kFixed;
}

void Decoder::readHeader() {
  check(RunGuarded(err_, [this] {
    // jpeg_mem_src raises JERR_INPUT_EMPTY for no bytes and, when the data
    // ends early, warns and supplies an EOI marker: the rest decodes grey.
    if (file_.fd >= 0) {
      file_.offset = 0;
      file_.bytes_in_buffer = 0;
      file_.next_input_byte = nullptr;
      cinfo_.src = &file_;
    } else {
      jpeg_mem_src(&cinfo_, data_, static_cast<unsigned long>(size_));
    }
    jpeg_read_header(&cinfo_, TRUE);
  }));
  progress_.maxScans = MaxScans(cinfo_.image_width, cinfo_.image_height);
}

void Decoder::countScans() {
  const bool severalScans = cinfo_.progressive_mode || cinfo_.comps_in_scan < cinfo_.num_components;
  if (!severalScans || progress_.maxScans >= kMaxScans) return;
  InputBytes in(data_, size_, file_.fd, progress_.stop);
  if (CountScansUpTo(in, progress_.maxScans) > progress_.maxScans) check(kTooManyScansCode);
}

void Decoder::configure(int eighths) {
  cinfo_.scale_num = static_cast<unsigned>(eighths);
  cinfo_.scale_denom = 8;
  cinfo_.dct_method = JDCT_FLOAT;
  cinfo_.do_fancy_upsampling = TRUE;
  cinfo_.do_block_smoothing = TRUE;
  if (cinfo_.num_components == 4) {
    // YCCK is converted to CMYK by the library; CMYK stays as it is.
    cinfo_.out_color_space = JCS_CMYK;
  }
}

void Decoder::start() {
  countScans();
  check(RunGuarded(err_, [this] { jpeg_start_decompress(&cinfo_); }));
}

int Decoder::readRows(std::uint8_t** rows, int count, bool unused) {
  int done = 0;
  check(RunGuarded(err_, [this, rows, count, &done] {
    while (done < count && cinfo_.output_scanline < cinfo_.output_height)
      done += static_cast<int>(
          jpeg_read_scanlines(&cinfo_, rows + done, static_cast<JDIMENSION>(count - done)));
  }));
  if (colours_ && !unused)
    for (int i = 0; i < done; ++i) colours_->convert(rows[i]);
  return done;
}

void Decoder::skipRows(int count) {
  // The library reports no progress while it skips.
  if (progress_.stop && progress_.stop->load(std::memory_order_relaxed)) throw Stopped();
  check(RunGuarded(err_, [this, count] {
    jpeg_skip_scanlines(&cinfo_, static_cast<JDIMENSION>(count));
  }));
}

void Decoder::collectIccProfile(bool countOnly) {
  icc_ = std::make_unique<IccChunks>(countOnly);
  icc_->attach(cinfo_);
}

std::vector<std::uint8_t> Decoder::takeIccProfile() {
  if (!icc_) return {};
  IccChunks::Profile profile = icc_->take();
  if (profile.broken) check(RunGuarded(err_, [this] { WARNMS(&cinfo_, JWRN_BOGUS_ICC); }));
  return std::move(profile.bytes);
}

void Decoder::warn(const std::string& words) {
  if (err_.num_warnings++ > 0) return;
  const std::size_t n = std::min(words.size(), sizeof err_.firstWarning - 1);
  std::memcpy(err_.firstWarning, words.data(), n);
  err_.firstWarning[n] = '\0';
}

void Decoder::finish() {
  check(RunGuarded(err_, [this] { jpeg_finish_decompress(&cinfo_); }));
}

}  // namespace kelvaro::jpeg
