#pragma once

#include <cstddef>
#include <cstdint>

#include "JpegBoundary.h"

namespace kelvaro::jpeg {

// Owner of one libjpeg decompressor over bytes in memory (which must outlive
// it). Every method throws JpegError; the destructor releases the library's
// state on every path.
class Decoder {
 public:
  Decoder(const std::uint8_t* data, std::size_t size);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // jpeg_read_header; a zero-byte buffer raises JERR_INPUT_EMPTY here.
  void readHeader();
  // The program's decoding settings: full scale, float IDCT, fancy upsampling,
  // block smoothing; greyscale through the one-pass 236-level quantiser with
  // Floyd-Steinberg dithering; four components as CMYK.
  void configure();
  void start();
  // Reads rows into the given row pointers; returns how many.
  int readRows(std::uint8_t** rows, int count);
  void skipRows(int count);
  void finish();

  jpeg_decompress_struct& info() { return cinfo_; }
  const jpeg_decompress_struct& info() const { return cinfo_; }
  ErrorManager& errors() { return err_; }

  // Throws JpegError when a guarded phase returned a code.
  static void Check(int code);

 private:
  ErrorManager err_{};
  jpeg_decompress_struct cinfo_{};
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace kelvaro::jpeg
