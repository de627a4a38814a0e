#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "JpegBoundary.h"
#include "RowSink.h"
#include "engine/PictureIo.h"
#include "engine/Raster.h"
#include "engine/ThumbnailStyle.h"

namespace kelvaro::jpeg {

// A baseline JFIF 1.01 file of the given quality, 90 unless told (float
// DCT, 4:2:0, standard Huffman tables, no restart interval, nothing else
// written), built in memory from rows given top to bottom. Every method throws JpegError, or std::bad_alloc
// when the output cannot grow; after an error the encoder takes nothing more.
class RowEncoder {
 public:
  RowEncoder(int width, int height, int quality = 90);
  ~RowEncoder();
  RowEncoder(const RowEncoder&) = delete;
  RowEncoder& operator=(const RowEncoder&) = delete;

  // The rows the compressor works on at a time (one row of its MCUs).
  int groupRows() const;
  // Writes the colour profile in APP2 segments, in order, right after the
  // JFIF segment (jpeg_write_icc_profile); before the first row. Nothing for
  // an empty one.
  void writeIccProfile(const std::vector<std::uint8_t>& profile);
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

// The rows of a w x h thumbnail, encoded with RowEncoder at the style's
// quality as they come: collected into one row group of the encoder and
// handed over when full. An encoding error is kept, and the rest of the picture is still drawn
// (into the group, then dropped), so that a decoding error further down is
// raised as it would be without encoding.
class EncoderSink : public RowSink {
 public:
  EncoderSink(int w, int h, const ThumbnailStyle& style = {});
  bool rgb() const override { return true; }
  std::uint8_t* nextRow() override { return rows_[static_cast<std::size_t>(filled_)]; }
  void rowDone() override {
    if (++filled_ == group_) flush();
  }
  void repeatRow() override;
  void keepIccProfile(const std::vector<std::uint8_t>& profile) override;
  // The file, or the first encoding error; once every row was given.
  EncodedThumbnail finish();

 private:
  void flush();

  std::size_t stride_;
  std::optional<RowEncoder> encoder_;
  int group_ = 1;
  int filled_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t*> rows_;
  EncodedThumbnail result_;
};

// The raster encoded with RowEncoder at the style's quality, one row at a
// time, with the colour profile given (none when empty).
std::vector<std::uint8_t> Encode(const Raster& raster, const ThumbnailStyle& style = {},
                                 const std::vector<std::uint8_t>& iccProfile = {});

}  // namespace kelvaro::jpeg
