#include "JpegDecoder.h"

#include <algorithm>

#include "JpegError.h"
#include "JpegMemoryLimit.h"

namespace kelvaro::jpeg {

namespace {

// Outside the library's message codes: the scan limit was passed, a stop
// was asked for.
constexpr int kTooManyScansCode = 0x7FFF;
constexpr int kStoppedCode = 0x7FFE;

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) {
  return step == 0 ? value : (value + step - 1) / step * step;
}

}  // namespace

void Decoder::CheckProgress(j_common_ptr cinfo) {
  // Called by the library between its input steps and for every read of
  // rows; leaves like an error exit.
  const auto* monitor = static_cast<const Monitor*>(cinfo->progress);
  if (monitor->stop && monitor->stop->load(std::memory_order_relaxed)) {
    cinfo->err->msg_code = kStoppedCode;
    (*cinfo->err->error_exit)(cinfo);
  }
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    cinfo->err->msg_code = kTooManyScansCode;
    (*cinfo->err->error_exit)(cinfo);
  }
}

Decoder::Decoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
  InitErrorManager(err_);
  cinfo_.err = &err_;
  const int code = RunGuarded(err_, [this] { jpeg_create_decompress(&cinfo_); });
  if (code != 0) {
    const std::string words = MessageText(err_);
    jpeg_destroy_decompress(&cinfo_);
    throw JpegError(code, words);
  }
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
    throw Error("Too many scans (more than " + std::to_string(kMaxScans) + ")");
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
    jpeg_mem_src(&cinfo_, data_, static_cast<unsigned long>(size_));
    jpeg_read_header(&cinfo_, TRUE);
  }));
}

void Decoder::configure() {
  cinfo_.scale_num = 1;
  cinfo_.scale_denom = 1;
  cinfo_.dct_method = JDCT_FLOAT;
  cinfo_.do_fancy_upsampling = TRUE;
  cinfo_.do_block_smoothing = TRUE;
  if (cinfo_.num_components == 4) {
    // YCCK is converted to CMYK by the library; CMYK stays as it is.
    cinfo_.out_color_space = JCS_CMYK;
  }
}

void Decoder::start() {
  check(RunGuarded(err_, [this] { jpeg_start_decompress(&cinfo_); }));
}

int Decoder::readRows(std::uint8_t** rows, int count) {
  int done = 0;
  check(RunGuarded(err_, [this, rows, count, &done] {
    while (done < count && cinfo_.output_scanline < cinfo_.output_height)
      done += static_cast<int>(
          jpeg_read_scanlines(&cinfo_, rows + done, static_cast<JDIMENSION>(count - done)));
  }));
  return done;
}

void Decoder::skipRows(int count) {
  // The library reports no progress while it skips.
  if (progress_.stop && progress_.stop->load(std::memory_order_relaxed)) throw Stopped();
  check(RunGuarded(err_, [this, count] {
    jpeg_skip_scanlines(&cinfo_, static_cast<JDIMENSION>(count));
  }));
}

void Decoder::finish() {
  check(RunGuarded(err_, [this] { jpeg_finish_decompress(&cinfo_); }));
}

}  // namespace kelvaro::jpeg
