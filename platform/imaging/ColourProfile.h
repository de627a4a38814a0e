#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "JpegBoundary.h"

namespace kelvaro::jpeg {

// An ICC profile travels in APP2 segments that begin "ICC_PROFILE\0", a
// sequence number (1 to the count) and the count of segments; the profile is
// their data put together in sequence order. A segment holds at most this
// much of it, and a count is one byte.
inline constexpr std::size_t kIccChunkBytes = 65519;
inline constexpr int kMaxIccChunks = 255;

// The ICC chunks of the headers a decompressor reads. Only those chunks are
// kept, one per sequence number, so a file of any number of APP2 segments
// holds at most 255 x 65519 bytes here; the other APP2 segments are skipped
// as the library skips them, and nothing in them is an error. (The library's
// jpeg_save_markers and jpeg_read_icc_profile would keep every APP2 segment
// of the file.) With countOnly the chunks are only counted.
class IccChunks {
 public:
  explicit IccChunks(bool countOnly = false) : countOnly_(countOnly) {}
  IccChunks(const IccChunks&) = delete;
  IccChunks& operator=(const IccChunks&) = delete;

  // Reads cinfo's APP2 segments from now on (through cinfo.client_data);
  // before jpeg_read_header, and this must stay while headers are read.
  void attach(jpeg_decompress_struct& cinfo);

  // The profile's bytes the chunks hold (kept or counted).
  std::size_t bytes() const { return bytes_; }

  struct Profile {
    std::vector<std::uint8_t> bytes;  // empty: none
    // The chunks did not fit together (a sequence number missing, repeated
    // or out of range, counts that differ), or memory ran out: no profile.
    bool broken = false;
  };
  // After the headers were read: the chunks put together in sequence order.
  // Takes the kept chunks.
  Profile take();

 private:
  static boolean ReadSegment(j_decompress_ptr cinfo);
  // Where the data of a chunk with that sequence number and count goes, or
  // null when it is not kept (counted only, or broken).
  std::uint8_t* place(int sequence, int count, std::size_t size);

  const bool countOnly_;
  int count_ = 0;  // of the first chunk
  bool broken_ = false;
  std::size_t bytes_ = 0;
  std::array<bool, kMaxIccChunks + 1> seen_{};
  std::array<std::vector<std::uint8_t>, kMaxIccChunks + 1> chunks_;
};

// The colour space an ICC profile's header names ("RGB ", "GRAY", "CMYK"
// ...), empty when it is too short to have one.
std::string IccColourSpace(const std::vector<std::uint8_t>& profile);

// Converts decoded rows from a picture's embedded profile to sRGB with Little
// CMS (relative colorimetric, no black point compensation), in place, in the
// layout the decoder gives them: grey stays one sample (in sRGB's tone
// curve, which is what sRGB gives for neutral colours), RGB three, and CMYK,
// as stored inverted, becomes red, green, blue and 255 (no black ink), which
// the CMYK sampling passes through unchanged. Each conversion has its own
// Little CMS context: any number of them may run at once, each on one thread.
class SrgbConversion {
 public:
  // A conversion for rows of width pixels of that many components, or null
  // with the reason in problem when the profile cannot be read or is not of
  // the picture's colour space.
  static std::unique_ptr<SrgbConversion> Make(const std::vector<std::uint8_t>& profile, int components,
                                              int width, std::string& problem);
  ~SrgbConversion();
  SrgbConversion(const SrgbConversion&) = delete;
  SrgbConversion& operator=(const SrgbConversion&) = delete;

  void convert(std::uint8_t* row) const;

  // What a conversion of a profile of that size holds at most, for rows of
  // width pixels: the parsed profile and the transform's tables.
  static std::uint64_t MemoryNeed(std::size_t profileBytes, int width);

 private:
  struct Handles;
  SrgbConversion(std::unique_ptr<Handles> handles, int components, int width);

  std::unique_ptr<Handles> handles_;
  const int components_;
  const int width_;
  std::array<std::uint8_t, 256> grey_{};  // the grey levels' sRGB values
  mutable std::vector<std::uint8_t> scratch_;
};

}  // namespace kelvaro::jpeg
