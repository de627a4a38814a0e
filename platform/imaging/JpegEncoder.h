#pragma once

#include <cstdint>
#include <vector>

#include "JpegBoundary.h"
#include "engine/Raster.h"

namespace kelvaro::jpeg {

// A baseline JFIF 1.01 file of quality 90 (float DCT, 4:2:0, standard Huffman
// tables, no restart interval, nothing else written), built in memory from
// rows given top to bottom. Every method throws JpegError, or std::bad_alloc
// when the output cannot grow; after an error the encoder takes nothing more.
class RowEncoder {
 public:
  RowEncoder(int width, int height);
  ~RowEncoder();
  RowEncoder(const RowEncoder&) = delete;
  RowEncoder& operator=(const RowEncoder&) = delete;

  // The rows the compressor works on at a time (one row of its MCUs).
  int groupRows() const;
  // Red, green, blue rows of the picture's width.
  void write(std::uint8_t* const* rows, int count);
  // The whole file, once every row was written.
  std::vector<std::uint8_t> finish();

 private:
  struct Destination : jpeg_destination_mgr {
    std::vector<std::uint8_t>* out = nullptr;
    bool outOfMemory = false;
  };
  void check(int code);

  ErrorManager err_{};
  jpeg_compress_struct cinfo_{};
  Destination dest_{};
  std::vector<std::uint8_t> out_;
};

// The raster encoded with RowEncoder, one row at a time.
std::vector<std::uint8_t> Encode(const Raster& raster);

}  // namespace kelvaro::jpeg
