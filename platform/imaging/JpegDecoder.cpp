#include "JpegDecoder.h"

#include "JpegError.h"

namespace kelvaro::jpeg {

Decoder::Decoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
  InitErrorManager(err_);
  cinfo_.err = &err_;
  const int code = RunGuarded(err_, [this] { jpeg_create_decompress(&cinfo_); });
  if (code != 0) {
    jpeg_destroy_decompress(&cinfo_);
    throw JpegError(code);
  }
  // A smaller limit set through the library's JPEGMEM variable stays.
  const long limit = MemoryLimit();
  if (cinfo_.mem->max_memory_to_use <= 0 || cinfo_.mem->max_memory_to_use > limit)
    cinfo_.mem->max_memory_to_use = limit;
}

Decoder::~Decoder() { jpeg_destroy_decompress(&cinfo_); }

void Decoder::Check(int code) {
  if (code != 0) throw JpegError(code);
}

void Decoder::readHeader() {
  Check(RunGuarded(err_, [this] {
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
  if (cinfo_.num_components == 1) {
    cinfo_.quantize_colors = TRUE;
    cinfo_.desired_number_of_colors = 236;
    cinfo_.dither_mode = JDITHER_FS;
    cinfo_.two_pass_quantize = FALSE;
  } else if (cinfo_.num_components == 4) {
    // YCCK is converted to CMYK by the library; CMYK stays as it is.
    cinfo_.out_color_space = JCS_CMYK;
  }
}

void Decoder::start() {
  Check(RunGuarded(err_, [this] { jpeg_start_decompress(&cinfo_); }));
}

int Decoder::readRows(std::uint8_t** rows, int count) {
  int done = 0;
  Check(RunGuarded(err_, [this, rows, count, &done] {
    while (done < count && cinfo_.output_scanline < cinfo_.output_height)
      done += static_cast<int>(
          jpeg_read_scanlines(&cinfo_, rows + done, static_cast<JDIMENSION>(count - done)));
  }));
  return done;
}

void Decoder::skipRows(int count) {
  Check(RunGuarded(err_, [this, count] {
    jpeg_skip_scanlines(&cinfo_, static_cast<JDIMENSION>(count));
  }));
}

void Decoder::finish() {
  Check(RunGuarded(err_, [this] { jpeg_finish_decompress(&cinfo_); }));
}

}  // namespace kelvaro::jpeg
